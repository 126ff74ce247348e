// Degenerate input through the point tools: no NaN reaches a key from a hair of
// zero length or of one key, from zero strengths, or from a 3-D brush of radius
// 0 whose centre sits exactly on the root (its falloff base is 0 / 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "brush/tool_attract.h"
#include "brush/tool_comb.h"
#include "brush/tool_orient.h"
#include "brush/tool_rotate.h"
#include "brush/tool_roughen.h"
#include "brush/tool_sweep.h"
#include "brush/tool_swing.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "support/mem.h"
#include "tests/brush/brush_test_scene.h"

namespace tool_degenerate_input_test {

struct Tool {
  const char* name;
  std::function<void(BrushStrokeContext*)> run;  // on point 0, hit distance 0
};

void roughen(BrushStrokeContext* ctx, int32_t noise_flag) {
  brush_roughen_params.head_strength = 1.0f;
  brush_roughen_params.middle_strength = 1.0f;
  brush_roughen_params.endpoint_strength = 1.0f;
  for (int b = 0; b < 6; b++) brush_roughen_params.noise_bits[b] = (noise_flag >> b) & 1;
  brush_roughen_params.rough_seed = 3;
  brush_roughen_hair(ctx, nullptr, 0, 0.0f);
}

// Attract toward a target on the hair's own keys (keys on their target) and, for
// the second half, right above them.
void attract(BrushStrokeContext* ctx, int32_t method) {
  void* point = brush_edit_point(ctx->edit, 0);
  const int32_t n = host_get(point, EditPoint::key_count);
  attract_target_release();
  brush_attract_target.target_index = -1;
  brush_attract_target.failed = 0;
  const int32_t count = n > 1 ? n - 1 : 0;
  brush_attract_target.position_count = count;
  brush_attract_target.positions =
      static_cast<float(*)[3]>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(float[3])));
  for (int32_t k = 1; k < n; k++) {
    const float* w = host_ptr(brush_edit_key(point, k), EditKey::world_position);
    vec3_copy(brush_attract_target.positions[k - 1], w);
    if (k > n / 2) brush_attract_target.positions[k - 1][2] -= 0.5f;
  }
  const float params[3] = {0.3f, 0.4f, 0.5f};
  brush_attract_hair(ctx, 0, params, method, 0.0f);
  attract_target_release();
}

const std::vector<Tool>& tools() {
  static const std::vector<Tool> list = {
      {"orient 0", [](BrushStrokeContext* c) { c->orient_mode = 0; brush_orient_hair(c, nullptr, 0, 0.0f); }},
      {"orient 1", [](BrushStrokeContext* c) { c->orient_mode = 1; brush_orient_hair(c, nullptr, 0, 0.0f); }},
      {"orient 2", [](BrushStrokeContext* c) { c->orient_mode = 2; brush_orient_hair(c, nullptr, 0, 0.0f); }},
      {"sweep", [](BrushStrokeContext* c) { brush_sweep_hair(c, nullptr, 0, 0.0f); }},
      {"rotate", [](BrushStrokeContext* c) { brush_rotate_hair(c, nullptr, 0, 0.0f); }},
      {"swing", [](BrushStrokeContext* c) { brush_swing_hair(c, nullptr, 0, 0.0f); }},
      {"roughen noise", [](BrushStrokeContext* c) { roughen(c, 0x08); }},
      {"roughen legacy", [](BrushStrokeContext* c) { roughen(c, 0x00); }},
      {"attract 0", [](BrushStrokeContext* c) { attract(c, 0); }},
      {"attract 1", [](BrushStrokeContext* c) { attract(c, 1); }},
  };
  return list;
}

struct Shape {
  const char* name;
  int keys;
  float segment;
};

struct Setting {
  const char* name;
  bool zero_radius_3d;   // 3-D brush, rad_3d 0, centre on the root
  float strength;        // falloff exponent
  float strength_adjust;
};

TEST(ToolDegenerateInput, KeysStayFinite) {
  frand_tables_init();
  const Shape shapes[] = {{"standing hair", 5, 0.05f}, {"zero-length hair", 5, 0.0f}, {"one key", 1, 0.05f}};
  const Setting settings[] = {{"3-D brush of radius 0 on the root", true, 1.0f, 1.0f},
                              {"zero strengths", false, 0.0f, 0.0f},
                              {"plain", false, 1.0f, 1.0f}};
  for (const Shape& shape : shapes) {
    for (const Setting& setting : settings) {
      for (const Tool& tool : tools()) {
        SCOPED_TRACE(testing::Message() << shape.name << ", " << setting.name << ", " << tool.name);
        brush_roughen_reference_length_clear();
        BrushTestScene s(BrushTestSceneOptions::one_hair(shape.keys, shape.segment));
        s.set_xray(true);
        s.mouse_at(s.root(0));
        s.brush_point_on_root(0);
        vec3_set(s.stroke_dir, 0.03f, 0.02f, 0.0f);
        s.ctx.seed = 11;
        s.ctx.direction_random = 0.5f;
        s.ctx.strength_random = 0.5f;
        s.ctx.curving = 1.0f;
        s.ctx.strength = setting.strength;
        s.ctx.strength_adjust = setting.strength_adjust;
        if (setting.zero_radius_3d) {
          s.use_3d_brush(true);
          s.ctx.rad_3d = 0.0f;
        }
        tool.run(&s.ctx);
        for (float v : s.snapshot()) ASSERT_TRUE(std::isfinite(v));
        EXPECT_TRUE(vec3_is_finite(s.co(0, 0)));
      }
    }
  }
  brush_roughen_reference_length_clear();
}

// An edit cache with more points than the particle system has particles (the
// particles array exactly one long): the hair matrices of point 1 have no
// particle to read, so the tools use the identity instead of reading past the
// array (ASan), and the keys stay finite.
TEST(ToolDegenerateInput, PointPastTheParticleCount) {
  frand_tables_init();
  BrushTestSceneOptions o = BrushTestSceneOptions::row(2);
  o.world_space_hair = false;
  BrushTestScene s(o);
  void* full = host_get(s.psys, Psys::particles);
  void* one = mem_calloc(static_cast<uint64_t>(Particle::stride), "ParticleData");
  std::memcpy(one, full, static_cast<size_t>(Particle::stride));
  host_set(s.psys, Psys::particles, one);
  host_set(s.psys, Psys::particle_count, 1);
  s.huge_brush_at(s.root(1));
  s.brush_point_on_root(1);
  vec3_set(s.stroke_dir, 0.03f, 0.02f, 0.0f);
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    brush_roughen_reference_length_clear();
    // The tools run on point 0 in the table; here on point 1 through the range driver.
    BrushPointKernel kernel = nullptr;
    if (std::strncmp(tool.name, "orient", 6) == 0) kernel = brush_orient_hair;
    if (std::strcmp(tool.name, "sweep") == 0) kernel = brush_sweep_hair;
    if (std::strcmp(tool.name, "rotate") == 0) kernel = brush_rotate_hair;
    if (std::strcmp(tool.name, "swing") == 0) kernel = brush_swing_hair;
    if (kernel == nullptr) continue;
    s.run_points(kernel);
    for (float v : s.snapshot()) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(s.point_flag(1) & EditPoint::flag_recalc || kernel == brush_swing_hair);
  }
  roughen(&s.ctx, 0x08);  // sets the parameters; point 0 has its particle
  brush_roughen_hair(&s.ctx, nullptr, 1, 0.0f);
  for (float v : s.snapshot()) ASSERT_TRUE(std::isfinite(v));
  // Per-key kernels with hair matrices (comb) through the same bound.
  s.stroke_dir[0] = 0.01f;
  s.run_keys(brush_comb_key);
  for (float v : s.snapshot()) EXPECT_TRUE(std::isfinite(v));
  host_set(s.psys, Psys::particles, full);
  host_set(s.psys, Psys::particle_count, 2);
  mem_free(one);
  brush_roughen_reference_length_clear();
}

}  // namespace
