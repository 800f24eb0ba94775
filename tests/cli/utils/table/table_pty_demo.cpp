// Renders a fixed table to standard output with the real terminal, for the
// pseudo-terminal test. Natural line width 46.
#include <cstdlib>
#include <iostream>

#include "cli/utils/table/table.h"

int main() {
  auto t = vurn::table::NewTable({"name", "image", "ip"});
  t->Append({"web-frontend", "nginx:1.25-alpine", "10.0.0.1"});
  t->Append({"db", "postgres:16", "10.0.0.22"});
  t->Append({"cache-server", "redis:7", "10.0.0.3"});
  std::cout << *t->Render({});
  std::cout.flush();
  std::_Exit(0);
}
