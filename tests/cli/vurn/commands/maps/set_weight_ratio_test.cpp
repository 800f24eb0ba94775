/*
 * Tests CmdMapsSetWeightRatio, which turns a list of name=ratio items into one ApSetContainer
 * request for a port. ServeWorld logs the platform calls, and each row compares that log with the
 * output and the error. The whole list is parsed before anything is sent, so one bad item means no
 * request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"

namespace vurn {
namespace {

using namespace apskit;
using Calls = std::vector<std::string>;

TEST(CmdMapsSetWeightRatioTest, SendsTheWholeList) {
  struct Case {
    std::vector<std::string> words;
    Calls calls;  // after the suffix read
    std::string out;
    std::string error;
  };
  const std::string kItem = "Bad format of specification of container options: ";
  // Items go out in the given order, with duplicates kept and names unchecked: an empty name and
  // front both pass, as does the ratio -1. A list wins over --clear, which takes effect when there
  // is no list. 1e-3 is sent as 0.001, while 1e999 overflows and is refused. A trailing comma
  // makes an empty last item, so that message ends after the colon.
  const Case cases[] = {
      {{"41:80", "10.77.1.2=0.5,10.77.1.3=1e-3,10.77.1.3=2"},
       {"GetAp 41", R"(ApSetContainer 41 80 [{"ip":"10.77.1.2","ratio":0.5},)"
                    R"({"ip":"10.77.1.3","ratio":0.001},{"ip":"10.77.1.3","ratio":2}])"},
       "Successfully set container options for 41:80\n",
       ""},
      {{"41:80", "--clear"},
       {"GetAp 41", "ApSetContainer 41 80 []"},
       "Successfully cleared container options for 41:80\n",
       ""},
      {{"41:80", "=0.5,front=-1", "--clear"},
       {"GetAp 41", R"(ApSetContainer 41 80 [{"ip":"","ratio":0.5},{"ip":"front","ratio":-1}])"},
       "Successfully set container options for 41:80\n",
       ""},
      {{"d42.gw.kit.test", "10.77.2.5=1"},
       {"SearchAp domain d42", R"(ApSetContainer 42 80 [{"ip":"10.77.2.5","ratio":1}])"},
       "Successfully set container options for d42.gw.kit.test:80\n",
       ""},
      {{"shop/cart:80", "10.77.1.2=1"},
       {"SearchAp host cart.shop", R"(ApSetContainer 41 80 [{"ip":"10.77.1.2","ratio":1}])"},
       "Successfully set container options for shop/cart:80\n",
       ""},
      {{"41:80"},
       {"GetAp 41"},
       "",
       "Container options cannot be empty, use --clear to clear container options"},
      {{"41:80", "10.77.1.2=0.5,10.77.1.3=abc"},
       {"GetAp 41"},
       "",
       "Bad format of ratio specification: abc: parsing \"abc\": invalid syntax"},
      {{"41:80", "10.77.1.2=1e999"},
       {"GetAp 41"},
       "",
       "Bad format of ratio specification: 1e999: parsing \"1e999\": value out of range"},
      {{"41:80", "10.77.1.2"}, {"GetAp 41"}, "", kItem + "10.77.1.2"},
      {{"41:80", "10.77.1.2=1=2"}, {"GetAp 41"}, "", kItem + "10.77.1.2=1=2"},
      {{"41:80", "10.77.1.2=1,"}, {"GetAp 41"}, "", kItem},
      {{"41", "10.77.1.2=1"},
       {"GetAp 41"},
       "",
       "Port cannot be empty for AP types other than domain"},
      {{"41:x", "10.77.1.2=1"}, {}, "", "Bad port number specification - x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    cmdkit::Harness h;
    auto w = ServeWorld(h);
    auto got = h.Run(CmdMapsSetWeightRatio, c.words);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, c.out);
    Calls want = c.calls;
    // The suffix is read before the lookup even for a plain id such as 41, so it leads each log
    // that is not empty. An empty log means the port failed to parse before any call.
    if (!want.empty()) want.insert(want.begin(), "GetRegion r1");
    EXPECT_EQ(w->calls, want);
  }

  cmdkit::Harness h;
  auto w = ServeWorld(h);
  // Clearing uses the same request as setting, so its refusal is reported with the message for
  // setting.
  ON_CALL(*w->mock, ApSetContainer(_, _, _, _))
      .WillByDefault(Return(cmdkit::PlatformError(404, "E30001: no port")));
  EXPECT_EQ(ErrText(h.Run(CmdMapsSetWeightRatio, "41:80 --clear").error),
            "Failed to set container options : E30001: no port");
}

}  // namespace
}  // namespace vurn
