// The clone store: the hairs under the 3-D brush taken with their frames, the
// handle's context around the call, rescaling, reset and release, and a store
// that runs out of memory, on the shared clone scene.
#include "brush/clone_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "tests/brush/clone_rig.h"

namespace clone_store_test {

using clone_rig::all_finite;
using clone_rig::CloneRig;
using clone_rig::expect_hair;
using clone_rig::Keys;

TEST(CloneStore, StoreEdgeCases) {
  CloneRig r;
  r.begin();
  auto* edit_data = static_cast<BrushEditData*>(r.handle);
  edit_data->clone_rotation_angle = 30.0f;
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  // The handle's context keeps the call's scalars but none of its pointers.
  BrushStrokeContext* ctx = edit_data->context;
  EXPECT_EQ(ctx->mouse, nullptr);
  EXPECT_EQ(ctx->pos3d, nullptr);
  EXPECT_EQ(ctx->dir3d, nullptr);
  EXPECT_FLOAT_EQ(ctx->rad_3d, 1.1f);
  EXPECT_FLOAT_EQ(ctx->radius_px, 50.0f);
  EXPECT_FLOAT_EQ(edit_data->clone_rotation_angle, 0.0f);

  // Settings that do not emit from faces: the previous store stays.
  host_set(r.s->settings, ParticleSettings::emit_from, static_cast<int16_t>(ParticleSettings::emit_from_vertices));
  EXPECT_EQ(r.store_at(-2.5f, 2.5f), 4);
  EXPECT_EQ(clone_source.count, 4);
  host_set(r.s->settings, ParticleSettings::emit_from, static_cast<int16_t>(ParticleSettings::emit_from_faces));

  // A reset with a non-zero flag keeps the store.
  reset_clone_source_wrap(1);
  reset_clone_source_wrap(-1);
  EXPECT_EQ(clone_source.count, 4);

  // Over no hair: the store empties and a later paste adds nothing.
  EXPECT_EQ(r.store_at(-2.5f, 2.5f), 0);
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.store_frame, nullptr);
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 8);

  r.begin();
  edit_data = static_cast<BrushEditData*>(r.handle);
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  reset_clone_source_wrap(0x10000);  // only the low 16 bits are read
  EXPECT_EQ(clone_source.count, 0);
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.radius, 0.0f);

  // A handle whose hair type is not 0 stores nothing.
  edit_data->hair_type = 1;
  EXPECT_EQ(r.store_at(0.5f, 0.5f), 0);
  edit_data->hair_type = 0;
}

// Root offsets follow the brush radius; offsets stored at radius 0 carry no
// scale and are pasted as they are.
TEST(CloneStore, Rescale) {
  CloneRig r;
  r.settings.rad_3d = 0.5f;
  r.begin();
  ASSERT_EQ(r.store_at(0.6f, 0.5f), 1);  // hair 2, 0.1 from the brush
  const float before = clone_source.hairs[0].keys[0].root_offset[0];
  EXPECT_NEAR(before, -0.1f, 1e-5f);
  clone_source_rescale(0.5f + 5e-6f);
  EXPECT_EQ(clone_source.hairs[0].keys[0].root_offset[0], before);
  EXPECT_EQ(clone_source.radius, 0.5f);
  clone_source_rescale(1.0f);
  EXPECT_FLOAT_EQ(clone_source.hairs[0].keys[0].root_offset[0], 2.0f * before);
  EXPECT_EQ(clone_source.radius, 1.0f);
  r.end();

  r.settings.rad_3d = 0.0f;
  r.begin();
  ASSERT_EQ(r.store_at_root(2), 1);
  EXPECT_EQ(clone_source.radius, 0.0f);
  r.end();
  r.settings.rad_3d = 1.0f;
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 9);
  EXPECT_EQ(clone_source.radius, 1.0f);
  for (float v : r.hair(8)) EXPECT_TRUE(std::isfinite(v));
  expect_hair(r.hair(8), r.hair(2), 0.0f, 0.0f, 0, "pasted from radius 0");
}

// The store takes as many keys as both the edit point and its particle hold
// (ASan checks nothing is read past the shorter), and passes over hairs with
// no key to store; what it stores pastes and previews in full.
TEST(CloneStore, StoredKeysAreBoundedByTheHair) {
  CloneRig r;
  r.set_keys(2, 3, 4);  // a 4-key edit point over a 3-key particle
  r.set_keys(3, 0, 5);  // a keyed edit point over a particle without keys
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 3);
  r.end();
  EXPECT_EQ(clone_source.hairs[0].key_count, 5);  // hair 1
  EXPECT_EQ(clone_source.hairs[1].key_count, 3);  // hair 2
  EXPECT_EQ(clone_source.hairs[2].key_count, 5);  // hair 6
  const float there[3] = {0.5f, 0.5f, 0.0f};
  const std::vector<float> preview = r.preview_at(there, 1.1f);
  EXPECT_EQ(preview.size(), 3u * 13u);
  EXPECT_TRUE(all_finite(preview));
  // The stroke's post-step walks edit keys over hair keys: give it
  // consistent hairs before pasting.
  r.set_keys(2, 3, 3);
  r.set_keys(3, 0, 0);
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  ASSERT_EQ(r.hair_count(), 11);
  EXPECT_EQ(host_get(fakehost_hair_particle(r.s, 9), Particle::hair_key_count), 3);
  EXPECT_TRUE(all_finite(r.hair(9)));
}

// A stale edit-point count above the particle count: only points with a
// particle are tested (ASan checks the shrunk particle array).
TEST(CloneStore, StaleEditPointCount) {
  CloneRig r;
  StaleEditCache stale(r.s, StaleEditCache::kFewerParticles, 7);
  float root7[3];
  std::memcpy(root7, host_ptr(fakehost_hair_edit_key(r.s, 7, 0), EditKey::world_position),
              sizeof(root7));
  r.settings.rad_3d = 0.2f;
  r.begin();
  EXPECT_EQ(r.store_at_world(root7), 0);
  r.end();
}

// The handle's context points at the call's values only while it runs: its
// pointers are as they were afterwards, and a stroke sample after the
// argument record is gone reads none of it (ASan).
TEST(CloneStore, ContextPointersAreRestored) {
  CloneRig r;
  r.begin();
  auto* edit_data = static_cast<BrushEditData*>(r.handle);
  BrushStrokeContext* ctx = edit_data->context;
  int32_t mouse[2] = {1, 2};
  float pos[3] = {0, 0, 0}, dir[3] = {0, 0, 1};
  ctx->mouse = mouse;
  ctx->pos3d = pos;
  ctx->dir3d = dir;
  auto* args = new CloneSourceArgs{};
  args->handle = r.handle;
  const float world[3] = {0.5f, 0.5f, 0.0f};
  fakehost_hair_scene_project(r.s, world, args->mouse);
  std::memcpy(args->location, world, sizeof(world));
  args->direction[2] = 1.0f;
  EXPECT_EQ(set_clone_source_wrap(args), 4);
  delete args;
  EXPECT_EQ(ctx->mouse, mouse);
  EXPECT_EQ(ctx->pos3d, pos);
  EXPECT_EQ(ctx->dir3d, dir);
  BrushApplyArgs apply{};
  apply.handle = r.handle;
  fakehost_hair_scene_project(r.s, world, apply.mouse);
  std::memcpy(apply.location, world, sizeof(world));
  apply.direction[2] = 1.0f;
  EXPECT_EQ(apply_brush_edit(&apply), 1);
  EXPECT_EQ(r.hair_count(), 12);
  r.end();
}

// A preview or rescale radius that is 0, negative or not finite leaves the
// stored offsets and radius as they are: later previews still show the store.
TEST(CloneStore, BadRadiusKeepsTheStore) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  r.end();
  const float there[3] = {0.5f, 0.5f, 0.0f};
  const std::vector<float> before = r.preview_at(there, 1.1f);
  ASSERT_EQ(before.size(), 4u * 15u);
  const float offset = clone_source.hairs[0].keys[0].root_offset[0];
  for (float radius : {0.0f, -1.0f, std::nanf(""), INFINITY, -INFINITY}) {
    r.preview_at(there, radius);
    clone_source_rescale(radius);
    EXPECT_EQ(clone_source.radius, 1.1f) << radius;
    EXPECT_EQ(clone_source.hairs[0].keys[0].root_offset[0], offset) << radius;
    EXPECT_EQ(r.preview_at(there, 1.1f), before) << radius;
  }
}

// The spare release leaves a count without an array: every later walk
// treats it as empty (ASan).
TEST(CloneStore, FreeLeavesAnEmptyStore) {
  CloneRig r;
  r.begin();
  ASSERT_EQ(r.store_at(0.5f, 0.5f), 4);
  clone_source_free();
  EXPECT_EQ(clone_source.hairs, nullptr);
  EXPECT_EQ(clone_source.count, 4);
  const float there[3] = {0.5f, 0.5f, 0.0f};
  EXPECT_TRUE(r.preview_at(there, 2.0f).empty());
  EXPECT_EQ(clone_source.radius, 2.0f);
  clone_source_free();
  EXPECT_EQ(r.store_at(0.5f, 0.5f), 4);
  clone_source_free();
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  EXPECT_EQ(r.hair_count(), 8);
  reset_clone_source_wrap(0);
  EXPECT_EQ(clone_source.count, 0);
}

// A stored hair's own frame follows its birth velocity, whose x the store puts
// on the side the root's normal leans to. On an object turned 30 degrees about
// y (every normal leans toward +x), hairs born leaning toward +x or toward -x
// by the same amount paste alike; born upright they paste otherwise.
TEST(CloneStore, BirthVelocityXTakesTheNormalsSide) {
  const float c = std::cos(0.5235988f), sn = std::sin(0.5235988f);
  // Column-major: object z goes to (sn, 0, c).
  const float turn[4][4] = {{c, 0, -sn, 0}, {0, 1, 0, 0}, {sn, 0, c, 0}, {0, 0, 0, 1}};
  const float back[4][4] = {{c, 0, sn, 0}, {0, 1, 0, 0}, {-sn, 0, c, 0}, {0, 0, 0, 1}};
  const float normal[3] = {sn, 0.0f, c};
  auto paste = [&](float velocity_x) {
    CloneRig r;
    std::memcpy(host_ptr(r.s->object, host::Object::world_matrix), turn, sizeof(turn));
    std::memcpy(host_ptr(r.s->object, host::Object::world_matrix_inverse), back, sizeof(back));
    fakehost_hair_scene_update_world(r.s);
    // X-ray: the depth image holds the level plane's depth only.
    host_set(r.s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(host::Host3DView::shading_flag_xray));
    host_set(r.s->view3d, host::Host3DView::xray_alpha, 0.5f);
    for (int i = 0; i < 8; i++) {
      host_ptr(host_ptr(fakehost_hair_particle(r.s, i), Particle::state), host::HostParticleKey::velocity)[0] =
          velocity_x;
    }
    Keys out;
    float source[3], target[3];
    r.key_world(2, 0, source);
    r.key_world(5, 0, target);
    r.begin();
    EXPECT_EQ(r.store_at_world(source, normal), 4) << velocity_x;
    r.end();
    r.begin();
    BrushApplyArgs args = r.args_at<BrushApplyArgs>(target, normal);
    EXPECT_EQ(apply_brush_edit(&args), 1);
    r.end();
    for (int i = 8; i < r.hair_count(); i++) {
      const Keys h = r.hair(i);
      out.insert(out.end(), h.begin(), h.end());
    }
    return out;
  };
  const Keys toward_normal = paste(0.4f);
  ASSERT_FALSE(toward_normal.empty());
  EXPECT_EQ(paste(-0.4f), toward_normal);
  EXPECT_NE(paste(0.0f), toward_normal);
}

// A store that runs out of memory part-way (its frame, its hair array, or one
// hair's keys) is left empty and reports no hairs: nothing half-written, and
// the blocks it took are given back (LeakSanitizer checks the last part).
TEST(CloneStore, StoreOutOfMemoryKeepsNothing) {
  // Calls in order: the frame, the hair array, then one key block per hair.
  for (int succeeding : {0, 1, 2, 4}) {
    CloneRig r;
    r.begin();
    int stored;
    {
      ScopedCallocLimit limit(&clone_store_calloc, succeeding);
      stored = r.store_at(0.5f, 0.5f);
    }
    r.end();
    EXPECT_EQ(stored, 0) << succeeding;
    EXPECT_EQ(clone_source.count, 0) << succeeding;
    EXPECT_EQ(clone_source.hairs, nullptr) << succeeding;
    EXPECT_EQ(clone_source.store_frame, nullptr) << succeeding;
    // The same store with memory to spare takes the four hairs under the brush.
    r.begin();
    EXPECT_EQ(r.store_at(0.5f, 0.5f), 4) << succeeding;
    r.end();
  }
}

}  // namespace clone_store_test
