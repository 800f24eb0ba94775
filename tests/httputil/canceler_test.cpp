/*
 * Checks that GetRequestCanceler looks through wrapped transports for one that can cancel
 * requests, and gives null when the chain ends in a plain function or there is no chain.
 */
#include "httputil/canceler.h"

#include <gtest/gtest.h>

#include "http/transport.h"
#include "mac/mac.h"
#include "zarvomac/zarvomac.h"

namespace vurn::httputil {
namespace {

TEST(GetRequestCanceler, FindsTheBottomTransportThroughTheSigners) {
  auto bottom = std::make_shared<http::Transport>();
  auto chain = std::make_shared<zarvomac::Transport>(
      mac::Mac{mac::AccessKey("ak"), mac::SecretKey("sk")},
      std::make_shared<mac::Transport>(mac::Mac{mac::AccessKey("ak"), mac::SecretKey("sk")},
                                       bottom));
  // The result must be the bottom object itself, two signers down, so addresses are compared.
  EXPECT_EQ(GetRequestCanceler(chain).get(), static_cast<http::RequestCanceler*>(bottom.get()));

  auto plain = std::make_shared<http::RoundTripperFunc>(
      [](http::Request&) -> Result<http::Response> { return http::Response{}; });
  EXPECT_EQ(GetRequestCanceler(std::make_shared<mac::Transport>(mac::Mac{}, plain)), nullptr);
  EXPECT_EQ(GetRequestCanceler(nullptr), nullptr);
}

}  // namespace
}  // namespace vurn::httputil
