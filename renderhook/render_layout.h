// Renderer record layouts of the build, and the accessors for them.
//
// The column of renderhook/render_layout_fields.def is chosen at compile time
// from HOST_VERSION and the platform. For every record there is a namespace
// render::<Record> holding one host::Field descriptor per field (reached with
// the same host_get / host_set / host_ptr accessors as host records), has_<field>
// and the record's constants. Using a field that the build lacks does not
// compile; branch on has_<field> with if constexpr where builds differ.
//
// Linux has no renderer build for host 3.3. The test-only Python binding of
// that build name defines RENDER_LINUX_330_USES_320 to run over the 3.2
// column (see renderhook/CMakeLists.txt); nothing shipped does.
#pragma once

#include "hostdata/host_layout.h"
#include "renderhook/render_layout_types.h"
#include "renderhook/render_std.h"

#if defined(_WIN32)
#if HOST_VERSION == 293
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (f)
#elif HOST_VERSION == 2934
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (g)
#elif HOST_VERSION == 300
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (h)
#elif HOST_VERSION == 310
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (i)
#elif HOST_VERSION == 320
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (j)
#elif HOST_VERSION == 330
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (k)
#endif
#else
#if HOST_VERSION == 293
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (a)
#elif HOST_VERSION == 2934
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (b)
#elif HOST_VERSION == 300
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (c)
#elif HOST_VERSION == 310
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (d)
#elif HOST_VERSION == 320 || (HOST_VERSION == 330 && defined(RENDER_LINUX_330_USES_320))
#define RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k) (e)
#else
#error "no Linux renderer build for this host version"
#endif
#endif

namespace render {

// Types of the table as the build's renderer has them.
namespace build_types {
using std_mutex = std::mutex;
using std_condvar = std::condition_variable;
using std_function = std::function<void()>;
using std_string = std::string;
#if defined(_WIN32)
using object_map = void*;  // the head node
#else
using object_map = std::_Rb_tree_node_base;  // the header node
#endif
using render_progress = host::embedded<1>;  // reached through host_ptr only
}  // namespace build_types

#define ABSENT ::render::layout_absent
#define RENDER_FIELD(record, name, T, a, b, c, d, e, f, g, h, i, j, k)                    \
  namespace record {                                                                     \
  using namespace ::render::build_types;                                                 \
  inline constexpr ::host::Field<T, RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k)> name{}; \
  inline constexpr bool has_##name = decltype(name)::present;                            \
  }
#define RENDER_CONST(record, name, a, b, c, d, e, f, g, h, i, j, k)                       \
  namespace record {                                                                     \
  inline constexpr long long name = RENDER_LAYOUT_PICK(a, b, c, d, e, f, g, h, i, j, k);  \
  }
#include "renderhook/render_layout_fields.def"
#undef RENDER_CONST
#undef RENDER_FIELD
#undef ABSENT
#undef RENDER_LAYOUT_PICK

}  // namespace render
