// Where the checkout and its build tree are. One unit holds the two paths,
// so that no other test object depends on where the tree is checked out.
#pragma once

#include <string>

namespace vurn::testdirs {

const std::string& Source();
const std::string& Binary();

}  // namespace vurn::testdirs
