/*
 * MakeTestCa builds a CA and two certificates signed by it, one for a server and one for a client,
 * all in memory, and hands them back as PEM text; the two Write functions lay that text out as a
 * certificate directory. The CA comes first because its certificate and key sign the other two.
 * OpenSSL objects sit in owning pointers while raw pointers are passed between the helpers, so an
 * early return frees what was made. Failures travel up as error values carrying OpenSSL's or the
 * system's text.
 */
#include "fake/test_ca.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vurn::fake {

namespace {

// Turns a free function into a stateless deleter type, so each unique_ptr below stays the size of
// a raw pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Takes the oldest error from OpenSSL's per-thread queue, which is usually the root cause, and
// empties the rest so that a later failure does not report a leftover.
Err SslError(const char* step) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return MakeError(std::string("fail to make test ca: ") + step + ": " + text);
}

// For a self-signed certificate pass cert as its own issuer. The key identifier values are
// computed through this context from the subject's public key and the issuer's identifier, so both
// must already be in place.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, at the end because of -1, so ext is still ours to free whether or
  // not this worked.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

struct ExtensionRow {
  int nid;
  const char* value;
};

// The subject key identifier is needed here: "keyid:always" in the server and client rows copies
// it from the CA and fails when the CA has none.
const ExtensionRow kCaExtensions[] = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

const ExtensionRow kServerExtensions[] = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "serverAuth"},
    {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

const ExtensionRow kClientExtensions[] = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature"},
    {NID_ext_key_usage, "clientAuth"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

// issuer == nullptr makes a self-signed certificate.
Result<CertPtr> MakeCert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                         const ExtensionRow* rows, size_t row_count) {
  CertPtr cert(X509_new());
  if (!cert) return Fail(SslError("new certificate"));
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return Fail(SslError("serial"));
  // It also keeps the DER form at 16 bytes: a first byte of 0x80 or more would need a zero byte in
  // front.
  serial[0] &= 0x7f;  // a positive serial
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Writes into the serial number the certificate already owns, so nothing has to be set
  // afterwards.
  bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  if (!ok) return Fail(SslError("serial"));
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  // This points into the certificate, so the entries added below change its subject directly. They
  // must come before the issuer name is copied, or a self-signed certificate would get an empty
  // issuer.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vurn fake platform"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1 ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return Fail(SslError("certificate names"));
  }
  for (size_t i = 0; i < row_count; ++i) {
    if (!AddExtension(cert.get(), signer, rows[i].nid, rows[i].value)) {
      return Fail(SslError("certificate extension"));
    }
  }
  // Signing comes last because the signature covers all the fields set above. The issuer's
  // certificate and key belong together: pass both or neither.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    return Fail(SslError("sign certificate"));
  }
  return cert;
}

// Copies the bytes out, since data points into memory that goes away with the BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

Result<std::string> CertPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return Fail(SslError("write certificate"));
  return BioText(bio.get());
}

// The null cipher leaves the key unencrypted, so a reader needs no passphrase.
Result<std::string> KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return Fail(SslError("write key"));
  }
  return BioText(bio.get());
}

// The temporary file is made beside the target because rename is atomic only within one
// filesystem. A reader of path sees the old content or the whole new one.
Err WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return MakeError("fail to write " + path + ": " + std::strerror(errno));
  bool ok = fchmod(fd, 0600) == 0;
  // A write may take less than asked: of 1000 bytes, 600 may go first and the next round sends 400
  // from offset 600.
  for (size_t done = 0; ok && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the new name does not stand for a
  // file with missing content.
  ok = ok && fsync(fd) == 0;
  int saved = errno;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return nullptr;
  saved = errno != 0 ? errno : saved;
  unlink(tmp.c_str());
  return MakeError("fail to write " + path + ": " + std::strerror(saved));
}

}  // namespace

Result<TestCa> MakeTestCa() {
  KeyPtr ca_key(EVP_EC_gen("P-256"));
  KeyPtr server_key(EVP_EC_gen("P-256"));
  KeyPtr client_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key || !client_key) return Fail(SslError("generate key"));
  auto ca = MakeCert("vurn fake test CA", ca_key.get(), nullptr, nullptr, kCaExtensions,
                     std::size(kCaExtensions));
  if (!ca) return Fail(ca.error());
  auto server = MakeCert("localhost", server_key.get(), ca->get(), ca_key.get(), kServerExtensions,
                         std::size(kServerExtensions));
  if (!server) return Fail(server.error());
  auto client = MakeCert("vurn test client", client_key.get(), ca->get(), ca_key.get(),
                         kClientExtensions, std::size(kClientExtensions));
  if (!client) return Fail(client.error());

  TestCa out;
  // The raw pointers are borrowed from the results above, which outlive the loop.
  for (auto [cert, pem] :
       {std::pair{ca->get(), &out.ca_pem}, std::pair{server->get(), &out.cert_pem},
        std::pair{client->get(), &out.client_cert_pem}}) {
    auto text = CertPem(cert);
    if (!text) return Fail(text.error());
    *pem = std::move(*text);
  }
  for (auto [key, pem] : {std::pair{server_key.get(), &out.key_pem},
                          std::pair{client_key.get(), &out.client_key_pem}}) {
    auto text = KeyPem(key);
    if (!text) return Fail(text.error());
    *pem = std::move(*text);
  }
  return out;
}

namespace {

Err WriteCertDir(const std::string& dir, const std::string& ca, const std::string& cert,
                 const std::string& key) {
  // Makes one level only, so the parent must exist. An existing directory is accepted and keeps
  // its mode.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return MakeError("fail to make " + dir + ": " + std::strerror(errno));
  }
  const std::pair<const char*, const std::string*> files[] = {
      {"ca.pem", &ca}, {"cert.pem", &cert}, {"key.pem", &key}};
  for (const auto& [name, data] : files) {
    if (Err e = WriteFileAtomic(dir + "/" + name, *data)) return e;
  }
  return nullptr;
}

}  // namespace

Err WriteTestCa(const TestCa& ca, const std::string& dir) {
  return WriteCertDir(dir, ca.ca_pem, ca.cert_pem, ca.key_pem);
}

// Uses the same three file names as WriteTestCa, so give it another directory or the server's pair
// is overwritten.
Err WriteClientCerts(const TestCa& ca, const std::string& dir) {
  return WriteCertDir(dir, ca.ca_pem, ca.client_cert_pem, ca.client_key_pem);
}

}  // namespace vurn::fake
