// Internals shared by the fake renderer's units (renderer string ABI).
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "renderhook/render_layout.h"
#include "tests/renderhook/fakerender/fake_renderer.h"

namespace fake_renderer {

// The object map's key: 56 bytes, ordered by host object, then particle-hair
// byte, then the bytes the module does not read.
struct alignas(8) Key56 {
  unsigned char bytes[56];
};
static_assert(sizeof(Key56) == render::RenderObjectKey::size);

// Where the fake keeps a tag that tells keys of one object apart: right after
// the object address, in bytes the module does not read.
inline constexpr long long key_tag_offset = render::RenderObjectKey::object.offset + sizeof(void*);
static_assert(key_tag_offset + static_cast<long long>(sizeof(int)) <= render::RenderObjectKey::particle_hair.offset);

struct Key56Less {
  bool operator()(const Key56& a, const Key56& b) const {
    const auto oa = reinterpret_cast<uintptr_t>(host_get(a.bytes, render::RenderObjectKey::object));
    const auto ob = reinterpret_cast<uintptr_t>(host_get(b.bytes, render::RenderObjectKey::object));
    if (oa != ob) return oa < ob;
    return std::memcmp(a.bytes + key_tag_offset, b.bytes + key_tag_offset, sizeof(a.bytes) - key_tag_offset) < 0;
  }
};
using ObjectMap = std::map<Key56, void*, Key56Less>;

// A fake session thread's hand-off: with hold, it ends only once released.
struct ThreadState {
  bool released = false;
};

extern std::atomic<long> g_threads_alive;

}  // namespace fake_renderer

struct FakeRender {
  std::vector<void*> blocks;                     // calloc'd, freed last
  std::vector<std::function<void()>> cleanups;   // member destructors, run in reverse
  std::vector<std::unique_ptr<std::string>> names;
  std::map<void*, std::unique_ptr<fake_renderer::ThreadState>> threads;  // by RenderSession
  std::vector<std::unique_ptr<FakeHairScene>> scenes;
  void* hair_type = nullptr;
  void* object_type = nullptr;
  int last_callback = -1;

  void* block(long long bytes);
  void construct_members(unsigned char* base, std::string_view record);
  void hair_set_arrays(void* hair, int64_t key_count, int64_t curve_count, float radius);
};

namespace fake_renderer {
// Ends the session thread of `rs` (cancelling and releasing it first) and frees
// its object, as far as the module has not already.
void stop_thread(FakeRender* fr, void* rs, ThreadState& state);
}  // namespace fake_renderer
