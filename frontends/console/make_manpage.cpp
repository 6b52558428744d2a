// SPDX-License-Identifier: MIT
// Writes the manual page zerdix.1 from the console's option table: make_manpage <version> <file>.
#include <fstream>
#include <iostream>

#include "frontends/console/ConsoleOptions.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_manpage <version> <output file>\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  zerdix::frontends::WriteManPage(out, argv[1]);
  out.close();
  if (!out) {
    std::cerr << "make_manpage: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
