// One stroke through the exported interface on the fake host's hair scene, as
// the add-on drives it: init_brush_edit_data, apply_brush_edit with
// BrushApplyArgs laid out byte for byte, free_brush_edit_data. Mouse positions
// are region pixels; the 3-D position of a sample is the pixel's point on the
// emitter plane, and the view looks down -z, so dir3d = (0, 0, 1) points at the
// viewer. Every export-level brush test drives its strokes through this rig.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <gtest/gtest.h>

#include "brush/edit_data.h"
#include "brush/stroke_context.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/brush/thread_count.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/fakehost/view_fixtures.h"

struct StrokeRig {
  FakeHost* host = nullptr;
  HairScene* s = nullptr;
  BrushSettings settings{};
  void* handle = nullptr;

  explicit StrokeRig(const HairSceneOptions& o) {
    host = fakehost_create();
    s = fakehost_hair_scene_create(host, &o);
    settings.brush_data = s->paint_brush;
    settings.rad_3d = 0.5f;
    settings.strength_adjust = 1.0f;
    settings.widget_unit = 20;
    settings.clip_range[0] = 0.01f;
    settings.clip_range[1] = 100.0f;
  }
  StrokeRig() : StrokeRig(defaults()) {}
  ~StrokeRig() {
    if (handle != nullptr) free_brush_edit_data(handle);
    fakehost_hair_scene_destroy(s);
    fakehost_destroy(host);
  }
  StrokeRig(const StrokeRig&) = delete;
  StrokeRig& operator=(const StrokeRig&) = delete;

  static HairSceneOptions defaults() {
    HairSceneOptions o;
    fakehost_hair_scene_default_options(&o);
    return o;
  }
  // `hairs` hairs of `keys` keys on an nx x ny grid seen at `pixels_per_unit`.
  static HairSceneOptions many_hairs(int hairs, int keys, int nx, int ny, int pixels_per_unit) {
    HairSceneOptions o = defaults();
    o.hair_count = hairs;
    o.key_count = keys;
    o.grid_nx = nx;
    o.grid_ny = ny;
    o.pixels_per_unit = pixels_per_unit;
    return o;
  }
  // 3000 hairs on a 10 x 6 grid at 30 pixels per unit: enough ranges for every
  // thread under one brush.
  static HairSceneOptions big_scene() { return many_hairs(3000, defaults().key_count, 10, 6, 30); }
  static HairSceneOptions with_hairs(int hairs, bool x_mirror = false) {
    HairSceneOptions o = defaults();
    o.hair_count = hairs;
    o.x_mirror = x_mirror;
    return o;
  }
  static HairSceneOptions with_keys(int keys, float segment) {
    HairSceneOptions o = defaults();
    o.key_count = keys;
    o.segment_length = segment;
    return o;
  }

  // ---- the stroke ----
  void* slot() {
    return host_elem(host_ptr(s->particle_edit, EditSettings::brushes),
                     BrushSlot::stride, 0);
  }
  void set_slot(int16_t size, float strength) {
    host_set(slot(), BrushSlot::size, size);
    host_set(slot(), BrushSlot::strength, strength);
  }
  // Roughen's strengths along the hair and its noise bits.
  void set_roughen(float head, float middle, float endpoint, int32_t noise_flag) {
    settings.head_strength = head;
    settings.middle_strength = middle;
    settings.endpoint_strength = endpoint;
    settings.noise_flag = noise_flag;
  }
  // The random amounts of orient and rotate, and orient's curving.
  void set_randomness(float direction, float strength, float curving) {
    settings.direction_random = direction;
    settings.strength_random = strength;
    settings.curving = curving;
  }
  bool begin(BrushType type) {
    settings.brush_type = static_cast<int16_t>(type);
    void* buffers[1] = {s->depth_buffer};
    handle = init_brush_edit_data(nullptr, nullptr, s->scene, s->object, s->psys, s->region, s->view3d, buffers, 1,
                                  &settings);
    return handle != nullptr;
  }
  // Begins a stroke of `type` and gives hair i's root pixel, where most strokes
  // start (see root_pixel for `truncate`).
  bool begin_at_root(BrushType type, int i, float px[2], bool truncate = false) {
    if (!begin(type)) return false;
    root_pixel(i, px, truncate);
    return true;
  }
  int sample(float x, float y, uint8_t mode = 0) { return sample_with(x, y, nullptr, nullptr, mode); }
  // A sample at an explicit 3-D point (the 3-D brush and the orient modes read it).
  int sample_at(float x, float y, const float location[3], uint8_t mode = 0) {
    return sample_with(x, y, location, nullptr, mode);
  }
  // A sample whose 3-D point or direction (when given) replaces the mouse's own.
  // The unused field carries a value the driver must ignore.
  int sample_with(float x, float y, const float* location, const float* direction, uint8_t mode = 0) {
    BrushApplyArgs args{};
    args.handle = handle;
    args.mouse[0] = x;
    args.mouse[1] = y;
    const float pixel[2] = {x, y};
    if (std::isfinite(x) && std::isfinite(y)) fakehost_hair_scene_unproject(s, pixel, args.location);
    args.direction[2] = 1.0f;
    if (location != nullptr) std::memcpy(args.location, location, sizeof(args.location));
    if (direction != nullptr) std::memcpy(args.direction, direction, sizeof(args.direction));
    args.unused = 123.0f;
    args.mode_flag = mode;
    return apply_brush_edit(&args);
  }
  // An argument record (BrushApplyArgs or CloneSourceArgs) of this stroke at a
  // world point: the mouse on its pixel, the 3-D point the world point itself,
  // the direction `direction` or else +z.
  template <typename Args>
  Args args_at(const float world[3], const float* direction = nullptr) {
    Args args{};
    args.handle = handle;
    fakehost_hair_scene_project(s, world, args.mouse);
    std::memcpy(args.location, world, sizeof(args.location));
    args.direction[2] = 1.0f;
    if (direction != nullptr) std::memcpy(args.direction, direction, sizeof(args.direction));
    return args;
  }
  // A sample at a world point (see args_at).
  int sample_world(const float world[3]) {
    BrushApplyArgs args = args_at<BrushApplyArgs>(world);
    return apply_brush_edit(&args);
  }
  // A clone store of this stroke at a world point (see args_at);
  // set_clone_source_wrap's result.
  int store_at_world(const float world[3], const float* direction = nullptr) {
    CloneSourceArgs args = args_at<CloneSourceArgs>(world, direction);
    return set_clone_source_wrap(&args);
  }
  // The clone preview at a world point (direction +z), its strands flattened
  // into one point array; empty when there is none.
  std::vector<float> preview_at(const float world[3], float radius, int16_t mode = 0, float angle = 0.0f) {
    CloneDrawArgs args{};
    args.scene = s->scene;
    args.object = s->object;
    args.psys = s->psys;
    std::memcpy(args.location, world, sizeof(float[3]));
    args.direction[2] = 1.0f;
    args.rad_3d = radius;
    args.coordinate_mode = mode;
    args.rotation_angle = angle;
    get_clone_source_for_draw_wrap(&args);
    std::vector<float> out(args.points, args.points + (args.points != nullptr ? args.point_float_count : 0));
    free_c_memory(args.points);
    free_c_memory(args.edges);
    return out;
  }
  void end() {
    free_brush_edit_data(handle);
    handle = nullptr;
  }
  BrushEditData* data() { return static_cast<BrushEditData*>(handle); }

  // ---- the scene ----
  // A perspective view 10 units from the emitter plane, shifted by `view_y` in
  // y, so that the depth factor depends on the point it is taken at.
  void set_perspective_view(float view_y) {
    float window[4][4] = {}, view[4][4] = {};
    window[0][0] = window[1][1] = 1.0f;
    window[2][2] = -1.02f;
    window[2][3] = -1.0f;
    window[3][2] = -2.02f;
    for (int i = 0; i < 4; i++) view[i][i] = 1.0f;
    view[3][2] = -10.0f;
    view[3][1] = view_y;
    fakehost_view_set_matrices(s->region, window, view, 1);
  }
  // Bends every hair's keys 1.. by amounts that vary with hair and key (up to 5
  // `x_step` in x and 0.09 in y), so that segments point every way above the
  // emitter and keys project to different pixels.
  void bend_hairs(float x_step = 0.05f) {
    for (int i = 0; i < hair_count(); i++) {
      void* hair_keys = host_get(fakehost_hair_particle(s, i), Particle::hair_keys);
      for (int k = 1; k < key_count(i); k++) {
        float* c = host_ptr(host_elem(hair_keys, HairKey::stride, k), HairKey::position);
        c[0] += x_step * float((i * 7 + k * 3) % 11 - 5);
        c[1] += 0.03f * float((i * 5 + k) % 7 - 3);
      }
    }
    fakehost_hair_scene_update_world(s);
  }
  // Replaces hair i's keys by `keys` hair keys (the first ones kept, in a block
  // exactly that long) and its edit point's by `points` edit keys on them (edit
  // keys past the hair's last key sit on that key); 0 hair keys leaves no array.
  void set_keys(int i, int keys, int points) {
    void* pa = fakehost_hair_particle(s, i);
    void* point = fakehost_hair_edit_point(s, i);
    void* old_hair = host_get(pa, Particle::hair_keys);
    void* old_edit = host_get(point, EditPoint::keys);
    void* hair = keys > 0 ? mem_calloc(uint64_t(keys) * HairKey::stride, "BakeKey") : nullptr;
    void* edit = points > 0 ? mem_calloc(uint64_t(points) * EditKey::stride, "PTCacheEditKey") : nullptr;
    if (keys > 0) std::memcpy(hair, old_hair, size_t(keys) * HairKey::stride);
    for (int k = 0; k < points; k++) {
      void* key = host_elem(edit, EditKey::stride, k);
      std::memcpy(key, host_elem(old_edit, EditKey::stride, k), EditKey::stride);
      const int h = k < keys ? k : keys - 1;
      void* hair_key = h >= 0 ? host_elem(hair, HairKey::stride, h) : nullptr;
      host_set(key, EditKey::position,
               hair_key != nullptr ? static_cast<float*>(host_ptr(hair_key, HairKey::position)) : nullptr);
      host_set(key, EditKey::time,
               hair_key != nullptr ? static_cast<float*>(host_ptr(hair_key, HairKey::time)) : nullptr);
    }
    mem_free(old_hair);
    mem_free(old_edit);
    host_set(pa, Particle::hair_keys, hair);
    host_set(pa, Particle::hair_key_count, keys);
    host_set(point, EditPoint::keys, edit);
    host_set(point, EditPoint::key_count, points);
  }
  int hair_count() { return host_get(s->psys, Psys::particle_count); }
  int key_count(int i) { return host_get(fakehost_hair_particle(s, i), Particle::hair_key_count); }
  void* point(int i) { return fakehost_hair_edit_point(s, i); }
  int16_t flag(int i) { return host_get(point(i), EditPoint::flag); }
  bool marked(int i) { return (flag(i) & EditPoint::flag_recalc) != 0; }
  bool any_marked() {
    for (int i = 0; i < hair_count(); i++) {
      if (marked(i)) return true;
    }
    return false;
  }
  float* co(int i, int k) { return host_get(fakehost_hair_edit_key(s, i, k), EditKey::position); }
  float* world_copy(int i, int k) {
    return host_ptr(fakehost_hair_edit_key(s, i, k), EditKey::world_position);
  }
  float length(int i, int k) { return host_get(fakehost_hair_edit_key(s, i, k), EditKey::length); }
  uint8_t dirty() { return host_get(s->draw_cache, host::BatchCache::dirty); }
  void key_world(int i, int k, float out[3]) { fakehost_hair_key_world(s, i, k, out); }
  // Pixel of key k of hair i.
  void key_pixel(int i, int k, float px[2]) {
    float w[3];
    key_world(i, k, w);
    fakehost_hair_scene_project(s, w, px);
  }
  // Root pixel of hair i; `truncate` cuts it to whole pixels, as the driver cuts
  // the mouse.
  void root_pixel(int i, float px[2], bool truncate = false) {
    key_pixel(i, 0, px);
    if (truncate) {
      px[0] = std::floor(px[0]);
      px[1] = std::floor(px[1]);
    }
  }
  // Hair i's key positions (hair space).
  std::vector<float> hair(int i) {
    void* hair_keys = host_get(fakehost_hair_particle(s, i), Particle::hair_keys);
    std::vector<float> out;
    for (int j = 0; j < key_count(i); j++) {
      const float* c = host_ptr(host_elem(hair_keys, HairKey::stride, j), HairKey::position);
      out.insert(out.end(), c, c + 3);
    }
    return out;
  }
  // Every hair key position (hair space), hair by hair.
  std::vector<float> keys() {
    std::vector<float> out;
    for (int i = 0; i < hair_count(); i++) {
      const std::vector<float> h = hair(i);
      out.insert(out.end(), h.begin(), h.end());
    }
    return out;
  }
  // Hair i's keys from a keys() copy of a scene whose hairs have hair 0's key count.
  std::vector<float> hair(const std::vector<float>& all, int i) {
    const size_t per = 3 * static_cast<size_t>(key_count(0));
    return std::vector<float>(all.begin() + static_cast<long>(i * per), all.begin() + static_cast<long>((i + 1) * per));
  }
  bool all_finite() {
    for (float v : keys()) {
      if (!std::isfinite(v)) return false;
    }
    return true;
  }
};

// A stale edit cache for a scope: one side (the particle array or the
// edit-point array) keeps only its first `count` records, its count set to
// match; the other side keeps all its records. The copy is followed by one
// record's worth of memory that ASan keeps poisoned, so that a read of record
// `count` is reported wherever in the record it falls (a field far into a
// record past a block's end can land beyond the allocator's red zone). It
// holds the record that followed in the full array, so that in a plain build
// a stray read finds a record that answers as a live one would. At the
// end of the scope the full array and its count come back, unless the stroke
// replaced the copy meanwhile (the scene then frees what it finds).
class StaleEditCache {
 public:
  enum Side { kFewerParticles, kFewerPoints };
  StaleEditCache(HairScene* s, Side side, int32_t count) : s_(s), side_(side) {
    full_ = array();
    full_count_ = side_ == kFewerParticles ? host_get(s_->psys, Psys::particle_count)
                                           : host_get(s_->edit, EditCache::point_count);
    stride_ = side_ == kFewerParticles ? Particle::stride : EditPoint::stride;
    const size_t bytes = static_cast<size_t>(count) * stride_;
    cut_ = mem_calloc(bytes + stride_, "stale edit cache");
    std::memcpy(cut_, full_, count < full_count_ ? bytes + stride_ : bytes);
    guard_ = static_cast<unsigned char*>(cut_) + bytes;
    ASAN_POISON_MEMORY_REGION(guard_, stride_);
    install(cut_, count);
  }
  ~StaleEditCache() {
    if (array() != cut_) return;
    install(full_, full_count_);
    ASAN_UNPOISON_MEMORY_REGION(guard_, stride_);
    mem_free(cut_);
  }
  StaleEditCache(const StaleEditCache&) = delete;
  StaleEditCache& operator=(const StaleEditCache&) = delete;

 private:
  void* array() const {
    return side_ == kFewerParticles ? host_get(s_->psys, Psys::particles) : host_get(s_->edit, EditCache::points);
  }
  void install(void* records, int32_t count) const {
    if (side_ == kFewerParticles) {
      host_set(s_->psys, Psys::particles, records);
      host_set(s_->psys, Psys::particle_count, count);
    } else {
      host_set(s_->edit, EditCache::points, records);
      host_set(s_->edit, EditCache::point_count, count);
    }
  }
  HairScene* s_;
  Side side_;
  size_t stride_ = 0;
  void* full_ = nullptr;
  void* cut_ = nullptr;
  void* guard_ = nullptr;
  int32_t full_count_ = 0;
};

// While alive, our allocator refuses every block named `name` once `allow` of
// them have been made (plain, zeroed and array forms alike); refused() counts
// the refusals.
class RefusedAllocations {
 public:
  explicit RefusedAllocations(const char* name, int allow = 0) : saved_(mem_entries) {
    real_ = saved_;
    name_ = name;
    allow_ = allow;
    refused_ = 0;
    mem_entries.malloc = [](uint64_t len, const char* n) { return refuse(n) ? nullptr : real_.malloc(len, n); };
    mem_entries.calloc = [](uint64_t len, const char* n) { return refuse(n) ? nullptr : real_.calloc(len, n); };
    mem_entries.malloc_array = [](uint64_t count, uint64_t size, const char* n) {
      return refuse(n) ? nullptr : real_.malloc_array(count, size, n);
    };
    mem_entries.calloc_array = [](uint64_t count, uint64_t size, const char* n) {
      return refuse(n) ? nullptr : real_.calloc_array(count, size, n);
    };
  }
  ~RefusedAllocations() { mem_entries = saved_; }
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;
  static int refused() { return refused_; }

 private:
  static bool refuse(const char* n) {
    if (n == nullptr || std::strcmp(n, name_) != 0) return false;
    if (allow_ > 0) {
      allow_--;
      return false;
    }
    refused_++;
    return true;
  }
  MemEntryTable saved_;
  static inline MemEntryTable real_{};
  static inline const char* name_ = nullptr;
  static inline int allow_ = 0;
  static inline int refused_ = 0;
};

// While alive, a module's replaceable calloc hook (`*hook`) makes the first
// `allowed` blocks asked of it and refuses every later one; the hook it had
// comes back at the end of the scope, also when a test stops part-way.
class ScopedCallocLimit {
 public:
  using Calloc = void* (*)(size_t count, size_t size);
  ScopedCallocLimit(Calloc* hook, int allowed) : hook_(hook), saved_(*hook) {
    real_ = saved_;
    left_ = allowed;
    *hook_ = [](size_t count, size_t size) { return left_-- > 0 ? real_(count, size) : nullptr; };
  }
  ~ScopedCallocLimit() { *hook_ = saved_; }
  ScopedCallocLimit(const ScopedCallocLimit&) = delete;
  ScopedCallocLimit& operator=(const ScopedCallocLimit&) = delete;

 private:
  Calloc* hook_;
  Calloc saved_;
  static inline Calloc real_ = nullptr;
  static inline int left_ = 0;
};

// Where the host's arrays cannot grow soundly, adding and pasting hairs place
// nothing: a stale edit cache (edit points and particles of different counts,
// the shorter array exactly its length, which growing would copy past), or a
// block of the new hairs refused by the allocator (the first of a name, or the
// third hair's keys). GrowthRefusalCase::check runs `place` under one such case
// and expects the host's arrays, their counts and the allocator's block count
// as they were.
struct GrowthRefusalCase {
  enum Stale { kNone, kFewerPoints, kFewerParticles };
  Stale stale;
  const char* refused;  // null: none
  int allow;

  // The stale cache of this case (none for kNone), for the caller's scope.
  std::unique_ptr<StaleEditCache> make_stale(HairScene* s) const {
    if (stale == kNone) return nullptr;
    return std::make_unique<StaleEditCache>(
        s, stale == kFewerPoints ? StaleEditCache::kFewerPoints : StaleEditCache::kFewerParticles, 6);
  }

  template <class F>
  void check(HairScene* s, F&& place) const {
    void* particles = host_get(s->psys, Psys::particles);
    void* points = host_get(s->edit, EditCache::points);
    const int32_t particle_count = host_get(s->psys, Psys::particle_count);
    const int32_t point_count = host_get(s->edit, EditCache::point_count);
    const uint32_t blocks = mem_blocks_in_use();
    {
      std::unique_ptr<RefusedAllocations> refuse;
      if (refused != nullptr) refuse = std::make_unique<RefusedAllocations>(refused, allow);
      place();
      if (refused != nullptr) {
        EXPECT_EQ(RefusedAllocations::refused(), 1);
      }
    }
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    EXPECT_EQ(host_get(s->psys, Psys::particles), particles);
    EXPECT_EQ(host_get(s->edit, EditCache::points), points);
    EXPECT_EQ(host_get(s->psys, Psys::particle_count), particle_count);
    EXPECT_EQ(host_get(s->edit, EditCache::point_count), point_count);
  }
};

inline constexpr GrowthRefusalCase kGrowthRefusalCases[] = {
    {GrowthRefusalCase::kFewerPoints, nullptr, 0},
    {GrowthRefusalCase::kFewerParticles, nullptr, 0},
    {GrowthRefusalCase::kNone, "ParticleData new", 0},
    {GrowthRefusalCase::kNone, "PTCacheEditPoint array new", 0},
    {GrowthRefusalCase::kNone, "BakeKey key add", 0},
    {GrowthRefusalCase::kNone, "PTCacheEditKey add", 0},
    {GrowthRefusalCase::kNone, "BakeKey key add", 2},
    {GrowthRefusalCase::kNone, "PTCacheEditKey add", 2},
};
