// SPDX-License-Identifier: MIT
// The exit code table against the document deployment tools read.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/ExitCodes.h"

namespace zerdix::app {
namespace {

// The codes of the table under "## The codes" in docs/EXIT-CODES.md: each row "| 259 | ...".
std::set<int> DocumentedCodes(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::set<int> codes;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) {
      inTable = line == "## The codes";
      continue;
    }
    if (!inTable || !line.starts_with("|")) continue;
    std::istringstream cells(line.substr(1));
    int code = -1;
    if (cells >> code) codes.insert(code);
  }
  return codes;
}

TEST(ExitCodes, EveryCodeHasItsRowInTheDocument) {
  const std::set<int> documented = DocumentedCodes(ZERDIX_SOURCE_DIR "/docs/EXIT-CODES.md");
  std::set<int> table;
  for (const ExitCodeRow& row : ExitCodeTable()) {
    table.insert(row.code);
    EXPECT_EQ(documented.count(row.code), 1u) << "no row for exit code " << row.code;
    EXPECT_NE(ExitCodeMeaning(row.code), ExitCodeMeaning(-1)) << row.code;
  }
  // And the document lists no code the program does not have.
  for (const int code : documented) EXPECT_EQ(table.count(code), 1u) << "stray row " << code;
}

}  // namespace
}  // namespace zerdix::app
