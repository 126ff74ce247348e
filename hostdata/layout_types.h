// Types shared by the per-version accessors (host_layout.h) and the all-version
// table (layout_table.h). Header-only and free of project dependencies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Value types of the layout table, named as the host's record notation names them.
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using f32 = float;
using ptr = void*;  // a pointer to a host record

// An N-byte host record held inline in another record (a list head, a key, a
// block of slots). Reached through host_ptr only.
template <std::size_t N>
struct embedded {
  unsigned char bytes[N];
};

// A CustomData record held inline in Mesh; its size is CustomData::size, which
// changes between host versions.
struct embedded_custom_data {};

// Offset of a field that the version's record does not have.
inline constexpr long long layout_absent = INT64_MIN;

// Compile-time descriptor of one field: value type and byte offset in the
// build's host version.
template <class T, long long Offset>
struct Field {
  using type = T;
  static constexpr long long offset = Offset;
  static constexpr bool present = Offset != layout_absent;
};

// Width in bytes that a field occupies in its record; 0 for an inline
// CustomData, whose width is the CustomData::size of the version.
template <class T>
inline constexpr long long layout_width = static_cast<long long>(sizeof(T));
template <>
inline constexpr long long layout_width<embedded_custom_data> = 0;

}  // namespace host
