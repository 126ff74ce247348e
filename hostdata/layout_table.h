// The whole layout table with all six version columns, for host-free code
// (layout invariant tests, the layout dump). Kernels use host_layout.h, which
// compiles in one column only.
#pragma once

#include <string_view>

#include "hostdata/layout_types.h"

namespace host {

inline constexpr int layout_version_count = 6;

// Host versions in column order, as in build names.
inline constexpr int layout_versions[layout_version_count] = {293, 2934, 300, 310, 320, 330};

// Column of a host version given as in build names (293, 2934, ...), -1 when
// the version is not supported.
constexpr int layout_column(int build_version) {
  for (int c = 0; c < layout_version_count; ++c)
    if (layout_versions[c] == build_version) return c;
  return -1;
}

enum class LayoutRowKind { field, constant };

struct LayoutRow {
  const char* record;
  const char* name;
  LayoutRowKind kind;
  const char* type;   // as written in the table; empty for constants
  long long width;    // bytes the field occupies; 0 for inline CustomData and constants
  long long align;    // natural alignment of the field's values; 1 for inline records
  long long value[layout_version_count];  // offsets (layout_absent: no such field) or constant values
};

#define ABSENT ::host::layout_absent
#define HOST_FIELD(record, name, T, v293, v2934, v300, v310, v320, v330)                           \
  {#record, #name, LayoutRowKind::field, #T, ::host::layout_width<T>, alignof(T),                    \
   {v293, v2934, v300, v310, v320, v330}},
#define HOST_CONST(record, name, v293, v2934, v300, v310, v320, v330) \
  {#record, #name, LayoutRowKind::constant, "", 0, 0, {v293, v2934, v300, v310, v320, v330}},
inline constexpr LayoutRow layout_rows[] = {
#include "hostdata/layout_fields.def"
};
#undef HOST_CONST
#undef HOST_FIELD
#undef ABSENT

inline constexpr int layout_row_count = static_cast<int>(sizeof(layout_rows) / sizeof(layout_rows[0]));

// The row of record.name, or null.
constexpr const LayoutRow* layout_find(std::string_view record, std::string_view name) {
  for (const LayoutRow& row : layout_rows)
    if (record == row.record && name == row.name) return &row;
  return nullptr;
}

}  // namespace host
