// The whole renderer layout table with all eleven build columns, for code that
// works on every build at once (the layout tests). The module's own code uses
// render_layout.h, which compiles in its build's column only.
//
// The renderer's standard-library members have the width of the platform's
// library: libstdc++ with the pre-C++11 string on Linux, the Microsoft library
// on Windows. Here they are plain numbers so that any translation unit can use
// the table; render_layout_check.cc compares the Linux numbers with the real
// types, compiled as the renderer is.
#pragma once

#include <string_view>

#include "renderhook/render_layout_types.h"

namespace render {

enum class RowKind { field, constant };

// Standard-library members of renderer records.
enum class StdKind { none, mutex, condvar, function, string, object_map, progress };

struct Row {
  const char* record;
  const char* name;
  RowKind kind;
  const char* type;
  long long width;  // bytes for plain types; see std_kind otherwise
  StdKind std_kind;
  long long value[build_count];
};

namespace table_types {
template <StdKind K>
struct std_member {};
using std_mutex = std_member<StdKind::mutex>;
using std_condvar = std_member<StdKind::condvar>;
using std_function = std_member<StdKind::function>;
using std_string = std_member<StdKind::string>;
using object_map = std_member<StdKind::object_map>;
using render_progress = std_member<StdKind::progress>;
template <class T>
inline constexpr StdKind kind_of = StdKind::none;
template <StdKind K>
inline constexpr StdKind kind_of<std_member<K>> = K;
template <class T>
inline constexpr long long width_of = static_cast<long long>(sizeof(T));
template <StdKind K>
inline constexpr long long width_of<std_member<K>> = 0;
}  // namespace table_types

// Widths of the standard-library members per platform. Linux: libstdc++ of
// GCC with _GLIBCXX_USE_CXX11_ABI=0; the object map is its header node (32
// bytes) and node count. Windows: the Microsoft library of the host's
// compiler; the object map is its head pointer and element count.
struct StdWidths {
  long long mutex, condvar, function, string, object_map;
};
inline constexpr StdWidths linux_std_widths{40, 48, 32, 8, 40};
inline constexpr StdWidths windows_std_widths{80, 72, 64, 32, 16};

#define ABSENT ::render::layout_absent
#define RENDER_FIELD(record, name, T, a, b, c, d, e, f, g, h, i, j, k)                              \
  {#record, #name, RowKind::field, #T, table_types::width_of<T>, table_types::kind_of<T>,            \
   {a, b, c, d, e, f, g, h, i, j, k}},
#define RENDER_CONST(record, name, a, b, c, d, e, f, g, h, i, j, k) \
  {#record, #name, RowKind::constant, "", 0, StdKind::none, {a, b, c, d, e, f, g, h, i, j, k}},
namespace table_types {
inline constexpr Row rows[] = {
#include "renderhook/render_layout_fields.def"
};
}  // namespace table_types
#undef RENDER_CONST
#undef RENDER_FIELD
#undef ABSENT

inline constexpr const Row* rows_begin = table_types::rows;
inline constexpr int row_count = static_cast<int>(sizeof(table_types::rows) / sizeof(Row));

constexpr const Row* find_row(std::string_view record, std::string_view name) {
  for (int i = 0; i < row_count; ++i)
    if (record == rows_begin[i].record && name == rows_begin[i].name) return &rows_begin[i];
  return nullptr;
}

// Bytes an inline RenderProgress occupies in a column: up to its furthest field.
constexpr long long progress_extent(int column);

// Bytes a field occupies in a column.
constexpr long long field_width(const Row& row, int column) {
  const StdWidths& w = column_is_windows(column) ? windows_std_widths : linux_std_widths;
  switch (row.std_kind) {
    case StdKind::none: return row.width;
    case StdKind::mutex: return w.mutex;
    case StdKind::condvar: return w.condvar;
    case StdKind::function: return w.function;
    case StdKind::string: return w.string;
    case StdKind::object_map: return w.object_map;
    case StdKind::progress: return progress_extent(column);
  }
  return 0;
}

constexpr long long progress_extent(int column) {
  long long end = 0;
  for (int i = 0; i < row_count; ++i) {
    const Row& r = rows_begin[i];
    if (r.kind != RowKind::field || std::string_view(r.record) != "RenderProgress") continue;
    if (r.value[column] == layout_absent) continue;
    const long long e = r.value[column] + field_width(r, column);
    if (e > end) end = e;
  }
  return end;
}

// First pair of fields of one record that overlap in a column when the
// record's present fields are taken in offset order; null when none do.
struct Overlap {
  bool found;
  const Row* first;
  const Row* second;
};
constexpr Overlap find_overlap(int column) {
  // Indices, not pointers: comparing pointers is not a constant expression
  // under the sanitizers' instrumentation.
  for (int i = 0; i < row_count; ++i) {
    const Row& a = rows_begin[i];
    if (a.kind != RowKind::field || a.value[column] == layout_absent) continue;
    // The field that starts next after a in the same record.
    int next = -1;
    for (int j = 0; j < row_count; ++j) {
      const Row& b = rows_begin[j];
      if (j == i || b.kind != RowKind::field || b.value[column] == layout_absent) continue;
      if (std::string_view(a.record) != b.record) continue;
      if (b.value[column] < a.value[column]) continue;
      if (b.value[column] == a.value[column] && j < i) continue;
      if (next < 0 || b.value[column] < rows_begin[next].value[column]) next = j;
    }
    if (next >= 0 && a.value[column] + field_width(a, column) > rows_begin[next].value[column])
      return {true, &a, &rows_begin[next]};
  }
  return {false, nullptr, nullptr};
}

constexpr bool no_overlap_in_any_column() {
  for (int c = 0; c < build_count; ++c)
    if (find_overlap(c).found) return false;
  return true;
}

}  // namespace render
