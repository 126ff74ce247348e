// The clone paste and preview when the placement frame or the grown arrays
// cannot be had: they place nothing instead of dropping hairs through a missing
// frame or copying past a short array.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "brush/clone_source.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"

namespace clone_paste_test {

void* no_memory(size_t, size_t) { return nullptr; }

// Eight hairs born along +z under the 3-D clone brush of radius 1.1; a store
// at (0.5, 0.5) takes four of them.
struct PasteRig : StrokeRig {
  const float there[3] = {0.5f, 0.5f, 0.0f};

  PasteRig() : StrokeRig(with_hairs(8)) {
    clear_clone_source(0);
    for (int i = 0; i < 8; i++) {
      void* state = host_ptr(fakehost_hair_particle(s, i), Particle::state);
      float* velocity = host_ptr(state, host::HostParticleKey::velocity);
      velocity[0] = 0.0f, velocity[1] = 0.0f, velocity[2] = 1.0f;
    }
    fakehost_hair_scene_update_world(s);
    settings.flag = BRUSH_FLAG_3D;
    settings.rad_3d = 1.1f;
  }
  ~PasteRig() {
    clone_store_calloc = std::calloc;
    clear_clone_source(0);
  }
  int store() {
    if (!begin(BrushType::clone)) return -1;
    CloneSourceArgs args = args_at<CloneSourceArgs>(there);
    const int stored = set_clone_source_wrap(&args);
    end();
    return stored;
  }
  void paste() {
    if (!begin(BrushType::clone)) return;
    sample_world(there);
    end();
  }
  int preview_floats() {
    CloneDrawArgs args{};
    args.scene = s->scene;
    args.object = s->object;
    args.psys = s->psys;
    std::memcpy(args.location, there, sizeof(there));
    args.direction[2] = 1.0f;
    args.rad_3d = settings.rad_3d;
    get_clone_source_for_draw_wrap(&args);
    free_c_memory(args.points);
    free_c_memory(args.edges);
    return args.points != nullptr ? args.point_float_count : 0;
  }
};

TEST(ClonePaste, NoPlacementFrameNoHairs) {
  PasteRig r;
  ASSERT_EQ(r.store(), 4);
  clone_store_calloc = no_memory;
  EXPECT_EQ(r.preview_floats(), 0);
  r.paste();
  EXPECT_EQ(r.hair_count(), 8);
  EXPECT_EQ(clone_source.placement_frame, nullptr);
  // With memory again the same store previews and pastes its four hairs.
  clone_store_calloc = std::calloc;
  EXPECT_GT(r.preview_floats(), 0);
  r.paste();
  EXPECT_EQ(r.hair_count(), 12);
  EXPECT_EQ(clone_source.count, 4);
}

// Where the arrays cannot grow soundly nothing is pasted: a stale edit cache
// (edit points and particles of different counts, the shorter array exactly
// its length, which growing would copy past), or a block of the four new
// hairs refused by the allocator (the first of a name, or the third hair's
// keys). The host's arrays and counts stay, and every block taken is given
// back; the store keeps its hairs.
TEST(ClonePaste, NothingPastedWhereTheArraysCannotGrow) {
  enum Stale { kNone, kFewerPoints, kFewerParticles };
  struct Case {
    Stale stale;
    const char* refused;  // null: none
    int allow;
  };
  const Case cases[] = {
      {kFewerPoints, nullptr, 0},
      {kFewerParticles, nullptr, 0},
      {kNone, "ParticleData new", 0},
      {kNone, "PTCacheEditPoint array new", 0},
      {kNone, "BakeKey key add", 0},
      {kNone, "PTCacheEditKey add", 0},
      {kNone, "BakeKey key add", 2},
      {kNone, "PTCacheEditKey add", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stale << " " << (c.refused ? c.refused : "") << " " << c.allow);
    PasteRig r;
    ASSERT_EQ(r.store(), 4);
    std::unique_ptr<StaleEditCache> stale;
    if (c.stale != kNone) {
      stale = std::make_unique<StaleEditCache>(
          r.s, c.stale == kFewerPoints ? StaleEditCache::kFewerPoints : StaleEditCache::kFewerParticles, 6);
    }
    void* particles = host_get(r.s->psys, Psys::particles);
    void* points = host_get(r.s->edit, EditCache::points);
    const int32_t particle_count = host_get(r.s->psys, Psys::particle_count);
    const int32_t point_count = host_get(r.s->edit, EditCache::point_count);
    const uint32_t blocks = mem_blocks_in_use();
    {
      std::unique_ptr<RefusedAllocations> refuse;
      if (c.refused != nullptr) refuse = std::make_unique<RefusedAllocations>(c.refused, c.allow);
      r.paste();
      if (c.refused != nullptr) {
        EXPECT_EQ(RefusedAllocations::refused(), 1);
      }
    }
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    EXPECT_EQ(host_get(r.s->psys, Psys::particles), particles);
    EXPECT_EQ(host_get(r.s->edit, EditCache::points), points);
    EXPECT_EQ(host_get(r.s->psys, Psys::particle_count), particle_count);
    EXPECT_EQ(host_get(r.s->edit, EditCache::point_count), point_count);
    EXPECT_EQ(clone_source.count, 4);
  }
}

}  // namespace clone_paste_test
