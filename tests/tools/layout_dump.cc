// Prints the host layout table for one host version as sorted
// "record.field offset" lines (constants as "record.name value"), so that the
// table can be checked against its source without reading code.
//
//   layout_dump 293 | 2934 | 300 | 310 | 320 | 330
//   layout_dump 2.93 | 2.93.4 | 3.0 | 3.1 | 3.2 | 3.3
// Fields that the version lacks are not printed. Exit status 2 on a bad argument.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hostdata/layout_table.h"

namespace {

int column_of(std::string_view arg) {
  const struct {
    const char* dotted;
    int build;
  } names[] = {{"2.93", 293}, {"2.93.4", 2934}, {"3.0", 300}, {"3.1", 310}, {"3.2", 320}, {"3.3", 330}};
  for (const auto& n : names)
    if (arg == n.dotted || arg == std::to_string(n.build)) return host::layout_column(n.build);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int column = argc == 2 ? column_of(argv[1]) : -1;
  if (column < 0) {
    std::fprintf(stderr, "usage: layout_dump VERSION (293, 2934, 300, 310, 320, 330 or 2.93, 2.93.4, 3.0, 3.1, 3.2, 3.3)\n");
    return 2;
  }
  std::vector<std::string> lines;
  for (const host::LayoutRow& row : host::layout_rows) {
    const long long value = row.value[column];
    if (value == host::layout_absent) continue;
    lines.push_back(std::string(row.record) + "." + row.name + " " + std::to_string(value));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
