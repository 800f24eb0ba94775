// Records of the container file operations: the stat depth and the multistatus entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/body.h"

namespace vurn::vurnsdk {

struct StatContainerFileArgs {
  int64_t Depth = 0;  // -1: the whole tree below the path ("infinity"); 0: the path alone
};

// One "response" of a WebDAV multistatus document.
struct ResourceProp {
  std::string Path;           // the href's text, as the server wrote it
  std::string Name;           // propstat/prop/displayname
  bool IsCollection = false;  // propstat/prop/resourcetype/collection present: a directory
};

// The document: the requested path first, then (depth infinity) everything below it.
struct ResourceStat {
  std::vector<ResourceProp> Resources;  // in document order
};

// Reads the whole body as a multistatus document, matching elements by their
// local names in any namespace; the body is left for the caller to close.
// A body that cannot be read gives its error; text that is not XML, or
// whose root is not "multistatus", gives an error naming the fault; a body
// beyond kMaxListingBytes gives "the listing is larger than 64 MiB", read no
// further; one of more than kMaxListingEntries tags and attributes (each
// "<" and "=" of the text, counted before the tree is built: pugixml takes
// some 25 bytes a node, 6 a byte of "<a/>") gives "the listing has more than
// 2097152 tags and attributes".
inline constexpr size_t kMaxListingBytes = size_t{64} << 20;
inline constexpr size_t kMaxListingEntries = size_t{2} << 20;
Result<ResourceStat> ReadResourceStat(http::Body& body);

}  // namespace vurn::vurnsdk
