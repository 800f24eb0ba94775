// The fake's route table: method and path template to a route index.
//
// A template is a path of "/"-separated segments. A segment "{name}" matches
// any one non-empty segment and binds it to name, "{name?}" any one segment,
// the empty one included (the "" between two slashes); a segment "{name...}" matches
// any number of segments, none included, anywhere in the path, and binds them
// joined by "/" (so "" when it matches none, and a decoded "%2F" reads as a
// separator there); every other segment must be equal. The method "*"
// matches every method. Not thread-safe: the server guards it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::fake {

// Decodes every valid %XX; a "%" not followed by two hex digits stays as is.
std::string PercentDecode(std::string_view text);

// Splits a raw path ("/a/b%2Fc") into decoded segments ({"a", "b/c"}), so that
// an encoded "/" stays inside its segment.
std::vector<std::string> PathSegments(std::string_view raw_path);

class RouteTable {
 public:
  struct Match {
    std::optional<size_t> index;  // absent: no route for this method and path
    std::map<std::string, std::string> params;
    bool other_method = false;  // the path matches a route of another method
  };

  // Adds a route, or finds the one with the same method and template, and
  // returns its index; indexes never change.
  size_t Add(std::string_view method, std::string_view path_template);

  // The best route: at the first path segment where two matching routes
  // differ, a literal wins over a parameter and "{name}" over "{name...}";
  // then fewer "{name...}" win, then an exact method over "*"; then the route
  // added first. A template that matches in several ways binds by its best way.
  Match Find(std::string_view method, const std::vector<std::string>& segments) const;

  size_t size() const { return routes_.size(); }
  // "METHOD template", as given to Add.
  std::string Name(size_t index) const;

 private:
  struct Entry {
    std::string method;
    std::string path_template;
    std::vector<std::string> segments;  // "{name}" and "{name...}" kept as written
    int spans = 0;                      // how many "{name...}"
  };
  std::vector<Entry> routes_;
};

}  // namespace vurn::fake
