// Host record layouts of the build's host version, and the accessors that
// kernels use to read and write host records in place.
//
// The version is chosen at compile time by HOST_VERSION (293, 2934, 300, 310,
// 320, 330), which selects one column of hostdata/layout_fields.def. For every
// record of the table there is a namespace host::<Record> holding
//   - one constexpr Field descriptor per field:      host::Mesh::vert_count
//   - has_<field>, whether this version has it:      host::MVert::has_normal
//   - the record's constants (strides, flag values): host::MVert::stride
//
// Host records are untyped memory (void*). Access them with
//   host_get(rec, F)        value of field F (copied, so no alignment or aliasing trap)
//   host_set(rec, F, v)     store v into field F
//   host_ptr(rec, F)        pointer into the record: T* for a scalar, element
//                           pointer for an array, void* for an inline record
//   host_elem(base, stride, i)  element i of a host array
//   host_offset(F)          byte offset of F (for laying records out)
// e.g.  void* pa = host_elem(host_get(psys, host::ParticleSystem::particles),
//                            host::ParticleData::stride, i);
//       const int keys = host_get(pa, host::ParticleData::hair_key_count);
//
// Using a field that the build's version lacks does not compile. Where versions
// differ, branch on has_<field> with if constexpr; the discarded branch may name
// the absent field (also in an ordinary function):
//   if constexpr (host::MVert::has_normal) { ... host_ptr(v, host::MVert::normal) ... }
// Code that needs every version's column at once (tests, tools) includes
// hostdata/layout_table.h instead, which needs no HOST_VERSION.
#pragma once

#include <cstring>
#include <type_traits>

#include "hostdata/layout_types.h"

#if !defined(HOST_VERSION)
#error "HOST_VERSION must name the host version of the build (293, 2934, 300, 310, 320 or 330)"
#elif HOST_VERSION == 293
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v293)
#elif HOST_VERSION == 2934
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v2934)
#elif HOST_VERSION == 300
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v300)
#elif HOST_VERSION == 310
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v310)
#elif HOST_VERSION == 320
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v320)
#elif HOST_VERSION == 330
#define HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330) (v330)
#else
#error "unsupported HOST_VERSION (expected 293, 2934, 300, 310, 320 or 330)"
#endif

namespace host {

// The build's host version, as in build names.
inline constexpr int version = HOST_VERSION;

#define ABSENT ::host::layout_absent
#define HOST_FIELD(record, name, T, v293, v2934, v300, v310, v320, v330)                      \
  namespace record {                                                                          \
  inline constexpr ::host::Field<T, HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330)> name{}; \
  inline constexpr bool has_##name = decltype(name)::present;                                  \
  }
#define HOST_CONST(record, name, v293, v2934, v300, v310, v320, v330)                         \
  namespace record {                                                                          \
  inline constexpr long long name = HOST_LAYOUT_PICK(v293, v2934, v300, v310, v320, v330);    \
  static_assert(name != ::host::layout_absent, "constants exist in every version");           \
  }
#include "hostdata/layout_fields.def"
#undef HOST_CONST
#undef HOST_FIELD
#undef ABSENT
#undef HOST_LAYOUT_PICK

namespace detail {
template <class T>
struct field_pointer {
  using type = T*;
  using const_type = const T*;
};
template <class T, std::size_t N>
struct field_pointer<T[N]> {
  using type = T*;
  using const_type = const T*;
};
template <std::size_t N>
struct field_pointer<embedded<N>> {
  using type = void*;
  using const_type = const void*;
};
template <>
struct field_pointer<embedded_custom_data> {
  using type = void*;
  using const_type = const void*;
};
template <class T>
inline constexpr bool is_inline_record = false;
template <std::size_t N>
inline constexpr bool is_inline_record<embedded<N>> = true;
template <>
inline constexpr bool is_inline_record<embedded_custom_data> = true;
}  // namespace detail
}  // namespace host

// Accessors live in the global namespace, so that calls need no qualification
// whatever the argument types.

// Byte offset of F in the build's version. Not constexpr on purpose: a use of an
// absent field inside a discarded if-constexpr branch must not be instantiated
// (F.offset is the constant, unchecked).
template <class T, long long O>
inline long long host_offset(host::Field<T, O>) {
  static_assert(O != host::layout_absent, "this host version's record has no such field");
  return O;
}

template <class T, long long O>
inline T host_get(const void* rec, host::Field<T, O>) {
  static_assert(O != host::layout_absent, "this host version's record has no such field");
  static_assert(!std::is_array_v<T> && !host::detail::is_inline_record<T>,
                "arrays and inline records are reached through host_ptr");
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(rec) + O, sizeof(T));
  return value;
}

template <class T, long long O>
inline void host_set(void* rec, host::Field<T, O>, std::type_identity_t<T> value) {
  static_assert(O != host::layout_absent, "this host version's record has no such field");
  static_assert(!std::is_array_v<T> && !host::detail::is_inline_record<T>,
                "arrays and inline records are reached through host_ptr");
  std::memcpy(static_cast<unsigned char*>(rec) + O, &value, sizeof(T));
}

template <class T, long long O>
inline typename host::detail::field_pointer<T>::type host_ptr(void* rec, host::Field<T, O>) {
  static_assert(O != host::layout_absent, "this host version's record has no such field");
  return reinterpret_cast<typename host::detail::field_pointer<T>::type>(static_cast<unsigned char*>(rec) + O);
}

template <class T, long long O>
inline typename host::detail::field_pointer<T>::const_type host_ptr(const void* rec, host::Field<T, O>) {
  static_assert(O != host::layout_absent, "this host version's record has no such field");
  return reinterpret_cast<typename host::detail::field_pointer<T>::const_type>(static_cast<const unsigned char*>(rec) + O);
}

// Element i of a host array whose records lie stride bytes apart.
inline void* host_elem(void* base, long long stride, std::ptrdiff_t i) {
  return static_cast<unsigned char*>(base) + stride * i;
}
inline const void* host_elem(const void* base, long long stride, std::ptrdiff_t i) {
  return static_cast<const unsigned char*>(base) + stride * i;
}
