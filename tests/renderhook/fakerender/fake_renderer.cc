// Records of the fake renderer. Built with the renderer's string ABI: the
// members constructed here are the very types the module's units see.
#include "tests/renderhook/fakerender/fake_renderer.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "renderhook/render_layout.h"
#include "renderhook/render_layout_table.h"
#include "renderhook/render_thread.h"
#include "tests/renderhook/fakerender/fake_renderer_internal.h"

namespace fake_renderer {

// This is the layout-table column for this build's host version; host 330 uses the 320 column. The
// static_assert stops the build when there is no such column.
constexpr int kColumn = render::build_column(HOST_VERSION == 330 ? 320 : HOST_VERSION, false);
static_assert(kColumn >= 0, "fake renderer built for a host version without a Linux renderer");

// Counts fake session threads that have started and not yet ended. It is incremented before a
// thread is created and decremented as that thread's last step.
std::atomic<long> g_threads_alive{0};

// The name is split at its first dot. For example, "RenderHair.curve_keys" is looked up as record
// "RenderHair", name "curve_keys". A null name or a name without a dot yields null.
const render::Row* find(const char* dotted) {
  if (dotted == nullptr) return nullptr;
  std::string_view all(dotted);
  const size_t dot = all.find('.');
  if (dot == std::string_view::npos) return nullptr;
  return render::find_row(all.substr(0, dot), all.substr(dot + 1));
}

// The result is the largest offset + width over the record's fields present in this column. For
// example, fields at 0 (width 8) and 16 (width 4) give 20. A record with no present field gives 0.
long long extent_of(std::string_view record) {
  long long end = 0;
  for (int i = 0; i < render::row_count; ++i) {
    const render::Row& r = render::rows_begin[i];
    if (r.kind != render::RowKind::field || record != r.record || r.value[kColumn] == render::layout_absent) continue;
    const long long e = r.value[kColumn] + render::field_width(r, kColumn);
    if (e > end) end = e;
  }
  return end;
}

// Where libstdc++ keeps the header node inside a map object.
long long map_header_offset() {
  // A default-constructed map's end() node is its header, so the header's distance from the map
  // object is its offset inside the map.
  ObjectMap probe;
  return reinterpret_cast<const char*>(probe.end()._M_node) - reinterpret_cast<const char*>(&probe);
}

}  // namespace fake_renderer

using namespace fake_renderer;

// The memory comes back zeroed, and a size of 0 or less becomes 1 byte. Every block is recorded
// and is freed only by fakerender_destroy.
void* FakeRender::block(long long bytes) {
  void* p = std::calloc(1, static_cast<size_t>(bytes > 0 ? bytes : 1));
  blocks.push_back(p);
  return p;
}

// Constructs the standard-library members of `record` at base, and remembers
// to destroy them.
void FakeRender::construct_members(unsigned char* base, std::string_view record) {
  // Only field rows of this record that are present in this column are visited. Each
  // standard-library member is placement-constructed at base + offset into memory block() already
  // zeroed. Its destructor is queued in construction order so that fakerender_destroy can run the
  // queue in reverse.
  for (int i = 0; i < render::row_count; ++i) {
    const render::Row& r = render::rows_begin[i];
    if (r.kind != render::RowKind::field || record != r.record || r.value[kColumn] == render::layout_absent) continue;
    unsigned char* at = base + r.value[kColumn];
    switch (r.std_kind) {
      case render::StdKind::none:
        break;
      case render::StdKind::mutex: {
        auto* m = new (at) std::mutex();
        cleanups.push_back([m] { m->~mutex(); });
        break;
      }
      case render::StdKind::condvar: {
        auto* c = new (at) std::condition_variable();
        cleanups.push_back([c] { c->~condition_variable(); });
        break;
      }
      case render::StdKind::function: {
        auto* f = new (at) std::function<void()>();
        cleanups.push_back([f] { f->~function(); });
        break;
      }
      case render::StdKind::string: {
        auto* s = new (at) std::string();
        cleanups.push_back([s] { s->~basic_string(); });
        break;
      }
      case render::StdKind::object_map: {
        // The header node lies at the table's offset, so the map starts before it.
        auto* m = new (at - map_header_offset()) ObjectMap();
        // The cleanup destroys the map at its adjusted start, not at the table offset.
        cleanups.push_back([m] { m->~ObjectMap(); });
        break;
      }
      // A progress field is a nested RenderProgress record, so its own members are constructed at
      // offsets relative to this field.
      case render::StdKind::progress:
        construct_members(at, "RenderProgress");
        break;
    }
  }
}

FakeRender* fakerender_create(void) { return new FakeRender(); }

// Threads are stopped first because they wait on mutexes and condition variables living in the
// blocks. Destructors then run in reverse order of construction, and the blocks, which hold those
// members, are freed last.
void fakerender_destroy(FakeRender* fr) {
  if (fr == nullptr) return;
  for (auto& [rs, state] : fr->threads) stop_thread(fr, rs, *state);
  for (auto it = fr->cleanups.rbegin(); it != fr->cleanups.rend(); ++it) (*it)();
  for (void* p : fr->blocks) std::free(p);
  delete fr;
}

int fakerender_host_version(void) { return HOST_VERSION; }

int64_t fakerender_field_offset(const char* record_dot_field) {
  const render::Row* r = find(record_dot_field);
  // Null, dotless and unknown names, constant rows, and fields absent from this column all give
  // -1.
  if (r == nullptr || r->kind != render::RowKind::field || r->value[kColumn] == render::layout_absent) return -1;
  return r->value[kColumn];
}

int64_t fakerender_constant(const char* record_dot_name) {
  const render::Row* r = find(record_dot_name);
  // Null, dotless and unknown names, and rows that are not constants, give INT64_MIN, so -1 can
  // still be returned as a real constant's value.
  if (r == nullptr || r->kind != render::RowKind::constant) return INT64_MIN;
  return r->value[kColumn];
}

// ---- Nodes ---------------------------------------------------------------------

void* fakerender_node_type(FakeRender* fr, int count, const char* const* names, const int* bits,
                           const int32_t* value_offsets) {
  // The type record and its socket array are separate blocks, each socket taking stride bytes.
  void* type = fr->block(extent_of("RenderNodeType"));
  unsigned char* sockets = static_cast<unsigned char*>(fr->block(render::RenderSocketType::stride * count));
  for (int i = 0; i < count; ++i) {
    unsigned char* s = sockets + render::RenderSocketType::stride * i;
    const char* name = nullptr;
    // Names are copied into fr->names so the socket's pointer stays valid after the caller's
    // string is gone. A null name stays null.
    if (names[i] != nullptr) {
      fr->names.push_back(std::make_unique<std::string>(names[i]));
      name = fr->names.back()->c_str();
    }
    host_set(s, render::RenderSocketType::name, const_cast<char*>(name));
    // When no value offsets are given, every socket's offset is 0.
    host_set(s, render::RenderSocketType::value_offset, value_offsets != nullptr ? value_offsets[i] : 0);
    // Each socket's modified flag has a single bit set; for example, bit 3 gives 8.
    host_set(s, render::RenderSocketType::modified_flag, uint64_t{1} << bits[i]);
  }
  // inputs_end lies count × stride bytes past inputs_begin, so count 0 gives an empty range.
  host_set(type, render::RenderNodeType::inputs_begin, sockets);
  host_set(type, render::RenderNodeType::inputs_end, sockets + render::RenderSocketType::stride * count);
  return type;
}

namespace fake_renderer {
// Past every node header field and the geometry/hair fields of any build.
constexpr int32_t kObjectGeometryOffset = 64;
}  // namespace fake_renderer

int32_t fakerender_object_geometry_offset(void) { return kObjectGeometryOffset; }

// The hair type is built once per FakeRender and cached. For example, "curve_keys" gets bit 3, so
// flag 8.
void* fakerender_hair_type(FakeRender* fr) {
  if (fr->hair_type == nullptr) {
    const char* names[] = {"used_shaders", "curve_keys", "curve_radius", "curve_first_key", "curve_shader"};
    const int bits[] = {1, 3, 4, 5, 6};
    fr->hair_type = fakerender_node_type(fr, 5, names, bits, nullptr);
  }
  return fr->hair_type;
}

void* fakerender_object_type(FakeRender* fr) {
  if (fr->object_type == nullptr) {
    const char* names[] = {"tfm", "geometry", "color"};
    const int bits[] = {0, 1, 2};
    // Only the "geometry" socket has a non-zero value offset, pointing at the slot where
    // fakerender_object stores the geometry address.
    const int32_t offsets[] = {0, kObjectGeometryOffset, 0};
    fr->object_type = fakerender_node_type(fr, 3, names, bits, offsets);
  }
  return fr->object_type;
}

void* fakerender_hair(FakeRender* fr, void* type, int64_t key_count, int64_t curve_count, float radius) {
  // The same block is read as a RenderNode, a RenderGeometry and a RenderHair, so it must cover
  // the largest of the three.
  const long long size = std::max({extent_of("RenderNode"), extent_of("RenderGeometry"), extent_of("RenderHair")});
  void* hair = fr->block(size);
  host_set(hair, render::RenderNode::node_type, type);
  fr->hair_set_arrays(hair, key_count, curve_count, radius);
  return hair;
}

// Three new blocks are made each call; earlier arrays are not freed here and stay until
// fakerender_destroy. Keys start zeroed (at the origin) and every first key starts at 0.
void FakeRender::hair_set_arrays(void* hair, int64_t key_count, int64_t curve_count, float radius) {
  float* keys = static_cast<float*>(block(static_cast<long long>(render::RenderHair::key_stride) * key_count));
  float* radii = static_cast<float*>(block(static_cast<long long>(sizeof(float)) * key_count));
  int32_t* first = static_cast<int32_t*>(block(static_cast<long long>(sizeof(int32_t)) * curve_count));
  // Every radius entry, including those of new keys, starts at the given radius.
  for (int64_t k = 0; k < key_count; ++k) radii[k] = radius;
  host_set(hair, render::RenderHair::curve_keys, keys);
  host_set(hair, render::RenderHair::curve_keys_length, key_count);
  host_set(hair, render::RenderHair::curve_radius, radii);
  host_set(hair, render::RenderHair::curve_first_key, first);
  host_set(hair, render::RenderHair::curve_first_key_length, curve_count);
}

float* fakerender_hair_keys(void* hair) { return host_get(hair, render::RenderHair::curve_keys); }
float* fakerender_hair_radius(void* hair) { return host_get(hair, render::RenderHair::curve_radius); }
int32_t* fakerender_hair_first_keys(void* hair) { return host_get(hair, render::RenderHair::curve_first_key); }

void* fakerender_object(FakeRender* fr, void* type, void* geometry) {
  // The block is at least kObjectGeometryOffset + 8 bytes so that the stored address fits even
  // when the RenderNode extent is smaller.
  void* object = fr->block(std::max<long long>(extent_of("RenderNode"), kObjectGeometryOffset + 8));
  host_set(object, render::RenderNode::node_type, type);
  // The geometry address is stored as raw pointer bytes; a null geometry leaves the slot zero.
  std::memcpy(static_cast<unsigned char*>(object) + kObjectGeometryOffset, &geometry, sizeof(geometry));
  return object;
}

void* fakerender_shader(FakeRender* fr, uint8_t pending0, uint8_t pending1, uint8_t pending2) {
  void* shader = fr->block(extent_of("RenderShader"));
  // pending_updates is read as three consecutive bytes.
  uint8_t* pending = host_ptr(shader, render::RenderShader::pending_updates);
  pending[0] = pending0;
  pending[1] = pending1;
  pending[2] = pending2;
  return shader;
}

void fakerender_geometry_shaders(FakeRender* fr, void* geometry, void* const* shaders, int count) {
  // The array is a new block of exactly count pointers, so the geometry's earlier array is not
  // reused.
  void** array = static_cast<void**>(fr->block(static_cast<long long>(sizeof(void*)) * count));
  for (int i = 0; i < count; ++i) array[i] = shaders[i];
  host_set(geometry, render::RenderGeometry::used_shaders, array);
  host_set(geometry, render::RenderGeometry::used_shader_count, static_cast<int64_t>(count));
}

// ---- Sessions -------------------------------------------------------------------

void* fakerender_session(FakeRender* fr, int preview) {
  // Session only holds pointers, so it gets no constructed members. RenderSession, RenderScene and
  // SceneSync get their standard-library members built in place.
  void* session = fr->block(extent_of("Session"));
  auto* rs = static_cast<unsigned char*>(fr->block(extent_of("RenderSession")));
  fr->construct_members(rs, "RenderSession");
  auto* scene = static_cast<unsigned char*>(fr->block(extent_of("RenderScene")));
  fr->construct_members(scene, "RenderScene");
  // The tag targets and the tag node are fresh zeroed blocks of their record sizes.
  host_set(scene, render::RenderScene::tag_target_1, fr->block(extent_of("RenderTagTarget1")));
  host_set(scene, render::RenderScene::tag_target_2, fr->block(extent_of("RenderTagTarget2")));
  host_set(scene, render::RenderScene::tag_target_3, fr->block(extent_of("RenderTagTarget3")));
  host_set(scene, render::RenderScene::tag_node, fr->block(extent_of("RenderNode")));
  auto* sync = static_cast<unsigned char*>(fr->block(extent_of("SceneSync")));
  fr->construct_members(sync, "SceneSync");
  // Any non-zero preview is stored as byte 1.
  host_set(sync, render::SceneSync::preview, static_cast<uint8_t>(preview != 0));
  host_set(session, render::Session::render_session, static_cast<void*>(rs));
  host_set(session, render::Session::render_scene, static_cast<void*>(scene));
  host_set(session, render::Session::scene_sync, static_cast<void*>(sync));
  // status is assigned only after construct_members has built the nested progress string.
  host_ptr(host_ptr(rs, render::RenderSession::progress), render::RenderProgress::status)->assign("Initializing");
  return session;
}

void* fakerender_session_render_session(void* session) { return host_get(session, render::Session::render_session); }
void* fakerender_session_render_scene(void* session) { return host_get(session, render::Session::render_scene); }
void* fakerender_session_scene_sync(void* session) { return host_get(session, render::Session::scene_sync); }

namespace fake_renderer {
ObjectMap& object_map(void* sync) {
  // SceneSync::object_map is the header node's offset, so the map object itself begins
  // map_header_offset() bytes earlier, the same adjustment construct_members makes.
  unsigned char* header = reinterpret_cast<unsigned char*>(host_ptr(sync, render::SceneSync::object_map));
  return *reinterpret_cast<ObjectMap*>(header - map_header_offset());
}
}  // namespace fake_renderer

void fakerender_map_insert(FakeRender*, void* scene_sync, void* host_object, int particle_hair, int tag,
                           void* render_object) {
  // The zeroed key makes every byte past the tag equal except the particle-hair byte, so keys
  // order by object, then tag, then particle-hair byte.
  Key56 key{};
  host_set(key.bytes, render::RenderObjectKey::object, host_object);
  host_set(key.bytes, render::RenderObjectKey::particle_hair, static_cast<uint8_t>(particle_hair));
  // Any byte the module does not read tells keys of one object apart.
  std::memcpy(key.bytes + key_tag_offset, &tag, sizeof(tag));
  // operator[] inserts a key or overwrites its value, so reinserting the same object, tag and
  // particle-hair byte replaces the earlier render object.
  object_map(scene_sync)[key] = render_object;
}

int64_t fakerender_map_size(void* scene_sync) { return static_cast<int64_t>(object_map(scene_sync).size()); }

void fakerender_set_callbacks(FakeRender* fr, void* rs, int id1, int id2) {
  void* p = host_ptr(rs, render::RenderSession::progress);
  // Both callbacks write into this FakeRender's last_callback, so they must not be called after
  // fakerender_destroy.
  int* out = &fr->last_callback;
  *host_ptr(p, render::RenderProgress::callback_1) = [out, id1] { *out = id1; };
  *host_ptr(p, render::RenderProgress::callback_2) = [out, id2] { *out = id2; };
}

int fakerender_call_callback(FakeRender* fr, void* rs, int which) {
  void* p = host_ptr(rs, render::RenderSession::progress);
  // which == 1 picks callback 1; any other value picks callback 2.
  std::function<void()>& f =
      which == 1 ? *host_ptr(p, render::RenderProgress::callback_1) : *host_ptr(p, render::RenderProgress::callback_2);
  // An empty callback is not called and gives -1.
  if (!f) return -1;
  // The reset means the result is whatever the callback writes during this call.
  fr->last_callback = -1;
  f();
  return fr->last_callback;
}

namespace fake_renderer {
std::string* progress_string(void* rs, const char* field) {
  if (field == nullptr) return nullptr;
  // For example, "status" is looked up as "RenderProgress.status".
  const std::string name = std::string("RenderProgress.") + field;
  const render::Row* r = find(name.c_str());
  // Only string fields present in this column qualify; anything else gives null.
  if (r == nullptr || r->std_kind != render::StdKind::string || r->value[kColumn] == render::layout_absent)
    return nullptr;
  // The string's address is the progress record's base inside the render session plus the field's
  // offset.
  return reinterpret_cast<std::string*>(static_cast<unsigned char*>(host_ptr(rs, render::RenderSession::progress)) +
                                        r->value[kColumn]);
}
}  // namespace fake_renderer

const char* fakerender_progress_text(void* rs, const char* field) {
  std::string* s = progress_string(rs, field);
  return s != nullptr ? s->c_str() : nullptr;
}

void fakerender_progress_set_text(void* rs, const char* field, const char* text) {
  // A null text stores the empty string, and an unknown field is ignored.
  if (std::string* s = progress_string(rs, field)) s->assign(text != nullptr ? text : "");
}

void fakerender_mutex_lock(void* mutex) { static_cast<std::mutex*>(mutex)->lock(); }
void fakerender_mutex_unlock(void* mutex) { static_cast<std::mutex*>(mutex)->unlock(); }
int fakerender_mutex_try_lock(void* mutex) { return static_cast<std::mutex*>(mutex)->try_lock() ? 1 : 0; }

void fakerender_mutex_set_error_checking(void* mutex, int on) {
  // The pthread mutex inside the std::mutex is destroyed and re-initialized with the chosen type,
  // so the mutex has to be unlocked at this point.
  pthread_mutex_t* m = static_cast<std::mutex*>(mutex)->native_handle();
  pthread_mutex_destroy(m);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, on ? PTHREAD_MUTEX_ERRORCHECK : PTHREAD_MUTEX_DEFAULT);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}
