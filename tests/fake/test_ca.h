// A throw-away certificate authority for the fake's TLS mode.
//
// MakeTestCa makes, with fresh P-256 keys, a CA certificate, a server
// certificate signed by it for the names localhost and 127.0.0.1 and a
// client certificate signed by it, valid from an hour ago for two days.
// Safe to call from several threads.
#pragma once

#include <string>

#include "base/error.h"

namespace vurn::fake {

struct TestCa {
  std::string ca_pem;           // the CA certificate: what clients trust
  std::string cert_pem;         // the server certificate
  std::string key_pem;          // the server's private key (PKCS#8)
  std::string client_cert_pem;  // for clients that must show a certificate
  std::string client_key_pem;
};

// Fails only when OpenSSL does (its error text, after "fail to make test ca: ").
Result<TestCa> MakeTestCa();

// Writes ca.pem, cert.pem and key.pem into dir (made when missing), each
// atomically with mode 0600. Returns the error of the first step that fails;
// files written before it stay.
Err WriteTestCa(const TestCa& ca, const std::string& dir);
// As WriteTestCa with the client's certificate and key as cert.pem and
// key.pem: the layout of a Docker client's certificate directory.
Err WriteClientCerts(const TestCa& ca, const std::string& dir);

}  // namespace vurn::fake
