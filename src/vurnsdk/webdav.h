// What both generations' file transfers share: the form of a file's path
// below a WebDAV prefix, and the answer's header as the debug lines show it.
#pragma once

#include <string>
#include <string_view>

#include "http/header.h"

namespace vurn::vurnsdk {

// `path` as a rooted, clean path to append to a prefix without "/" at its
// end: "/" in front, runs of "/" collapsed, "." dropped, ".." removing the
// element before it (never above the root), no trailing "/", each byte but
// letters, digits and "-_.~$&+,/:;=@" percent-encoded. The root is "".
std::string WebdavPath(std::string_view path);

// "Name: value; Name: value" in the header's order.
std::string HeaderText(const http::Header& header);

}  // namespace vurn::vurnsdk
