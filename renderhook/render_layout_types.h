// Value types of the renderer layout table, shared by the per-build accessors
// (render_layout.h) and the all-build table (render_layout_table.h).
#pragma once

#include <cstdint>

#include "hostdata/layout_types.h"

namespace render {

using host::embedded;
using host::i32;
using host::i64;
using host::layout_absent;
using host::ptr;
using host::u8;
using f32 = float;
using f64 = double;
using u64 = std::uint64_t;

// Columns of the table, in order.
inline constexpr int build_count = 11;
inline constexpr int linux_build_count = 5;

// Column of a host version (as in build names) on a platform; -1 when the
// platform has no renderer build for it (Linux 3.3).
constexpr int build_column(int host_version, bool windows) {
  constexpr int versions[6] = {293, 2934, 300, 310, 320, 330};
  for (int i = 0; i < 6; ++i) {
    if (versions[i] != host_version) continue;
    if (!windows) return i < linux_build_count ? i : -1;
    return linux_build_count + i;
  }
  return -1;
}

constexpr bool column_is_windows(int column) { return column >= linux_build_count; }

}  // namespace render
