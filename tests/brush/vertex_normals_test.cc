// Vertex normals as the strokes read them, through the exports: the array the
// host version number picks (3.1 and later keep normals apart from the
// vertices), and meshes without a normal array.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brush/clone_source.h"
#include "brush/stroke_context.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "hostdata/vertex_normals.h"
#include "support/mem.h"
#include "tests/brush/stale_normals.h"
#include "tests/brush/stroke_rig.h"
#include "tests/fakehost/hair_scene.h"
#include "tests/support/fresh_process.h"

namespace vertex_normals_test {

// The default hair scene (smooth faces, normals +z) with the 3-D brush; the
// clone store counts the roots that pass the brush's facing test.
struct NormalsRig : StrokeRig {
  NormalsRig() {
    settings.flag = BRUSH_FLAG_3D;
    settings.rad_3d = 1.1f;
  }
  ~NormalsRig() {
    reset_clone_source_wrap(0);
    set_blender_version_number(-1);
  }
  void begin() { StrokeRig::begin(static_cast<BrushType>(settings.brush_type)); }
  // Hairs facing the brush within 1.1 of (0.5, 0.5): 4 of the 8.
  int facing_hairs() {
    begin();
    const float world[3] = {0.5f, 0.5f, 0.0f};
    const int stored = store_at_world(world);
    end();
    return stored;
  }
  // A 3-D comb stroke of two samples along +x through (0.5, 0.5).
  void comb_stroke() {
    settings.brush_type = static_cast<int16_t>(BrushType::comb);
    begin();
    for (float x : {0.5f, 0.9f}) {
      const float world[3] = {x, 0.5f, 0.0f};
      sample_world(world);
    }
    end();
  }
};

// 3.1 and 3.2 read the array named for releases from 3201 on, else the older
// one (also while the number is unset); 3.3 has one field; up to 3.0 the
// normals sit in the vertex records. The older array here faces away.
TEST(VertexNormals, TheVersionNumberPicksTheArray) {
  for (int version : {-1, 3100, 3200, 3201, 3300}) {
    NormalsRig r;
    bool newer_read = true;
    if constexpr (host::Mesh::has_vertex_normals) {
      for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) {
        const int n = host_get(mesh, host::Mesh::vert_count);
        auto* away = static_cast<float*>(fakehost_array(r.host, sizeof(float[3]) * uint64_t(n), "vertex normals"));
        for (int v = 0; v < n; v++) away[3 * v] = 0.0f, away[3 * v + 1] = 0.0f, away[3 * v + 2] = -1.0f;
        float* toward = host_get(mesh, host::Mesh::vertex_normals);
        host_set(mesh, host::Mesh::vertex_normals_before_split, away);
        host_set(mesh, host::Mesh::vertex_normals, toward);
      }
      const bool one_field =
          host_offset(host::Mesh::vertex_normals) == host_offset(host::Mesh::vertex_normals_before_split);
      newer_read = one_field || version >= 3201;
    }
    set_blender_version_number(version);
    EXPECT_EQ(r.facing_hairs(), newer_read ? 4 : 0) << version;
  }
}

// Without a normal array nothing reads one: smooth faces take their flat
// normal (the grid's +z: the roots face the brush), vertices the zero vector
// (no root faces it). An add stroke places its hairs on the flat faces; with
// interpolation they follow their neighbours, without it they grow along the
// flat normal at the root (new hairs start along the normal here). ASan checks
// that no null array is read.
TEST(VertexNormals, MissingNormalArray) {
  if constexpr (!host::Mesh::has_vertex_normals) {
    GTEST_SKIP() << "the vertex records hold the normals in this layout";
  } else {
    for (int version : {3200, 3201}) {
      NormalsRig r;
      for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) {
        host_set(mesh, host::Mesh::vertex_normals, nullptr);
        host_set(mesh, host::Mesh::vertex_normals_before_split, nullptr);
      }
      set_blender_version_number(version);
      EXPECT_EQ(r.facing_hairs(), 4) << version;

      host_set(r.s->settings, ParticleSettings::normal_factor, 1.0f);
      r.settings.brush_type = static_cast<int16_t>(BrushType::add);
      for (bool interpolate : {true, false}) {
        SCOPED_TRACE(testing::Message() << version << (interpolate ? " interpolated" : " along the normal"));
        host_set(r.s->particle_edit, EditSettings::flag,
                 static_cast<int16_t>(interpolate ? EditSettings::flag_interpolate_added : 0));
        const int before = host_get(r.s->psys, Psys::particle_count);
        r.begin();
        const float world[3] = {0.3f, 1.4f, 0.0f};
        EXPECT_EQ(r.sample_world(world), 1);
        r.end();
        const int count = host_get(r.s->psys, Psys::particle_count);
        EXPECT_GT(count, before);
        for (int i = before; i < count; i++) {
          float root[3], tip[3];
          fakehost_hair_key_world(r.s, i, 0, root);
          fakehost_hair_key_world(r.s, i, r.key_count(i) - 1, tip);
          EXPECT_NEAR(root[2], 0.0f, 1e-4f) << i;
          if (interpolate) continue;
          EXPECT_NEAR(tip[0], root[0], 1e-5f) << i;
          EXPECT_NEAR(tip[1], root[1], 1e-5f) << i;
          EXPECT_GT(tip[2], root[2] + 0.1f) << i;
        }
      }
    }
  }
}

// Vertex emission: a 3-D comb stroke moves the hairs whose root vertex faces
// the brush; without a normal array no vertex does, and nothing moves.
TEST(VertexNormals, MissingNormalArrayWithVertexEmission) {
  if constexpr (!host::Mesh::has_vertex_normals) {
    GTEST_SKIP() << "the vertex records hold the normals in this layout";
  } else {
    for (bool with_array : {true, false}) {
      NormalsRig r;
      host_set(r.s->settings, ParticleSettings::emit_from, static_cast<int16_t>(ParticleSettings::emit_from_vertices));
      if (!with_array) {
        for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) {
          host_set(mesh, host::Mesh::vertex_normals, nullptr);
          host_set(mesh, host::Mesh::vertex_normals_before_split, nullptr);
        }
      }
      float before[3];
      fakehost_hair_key_world(r.s, 2, 4, before);
      r.comb_stroke();
      float after[3];
      fakehost_hair_key_world(r.s, 2, 4, after);
      if (with_array) {
        EXPECT_GT(after[0], before[0] + 0.01f);
      } else {
        EXPECT_EQ(std::memcmp(after, before, sizeof(after)), 0);
      }
    }
  }
}

// 3.1+: whoever reads vertex normals first has the host recompute them through
// the function the add-on handed over. Over normals that face away until then,
// each caller gives what it gives over fresh normals; without the function it
// gives something else (the stale normals are read). A 3-D comb stroke reads
// the roots' normals in its hit test, a clone preview the new hairs' normals
// that their strands grow along.
TEST(VertexNormals, RecomputedBeforeTheyAreRead) {
  if constexpr (!host::Mesh::has_vertex_normals) {
    GTEST_SKIP() << "the vertex records hold the normals in this layout";
  } else {
    struct Row {
      const char* caller;
      std::vector<float> (*run)(bool stale);
    } rows[] = {
        {"stroke driver",
         [](bool stale) {
           NormalsRig r;
           if (stale) {
             for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) stale_normals::make_stale(mesh);
           }
           r.comb_stroke();
           return r.keys();
         }},
        {"clone preview",
         [](bool stale) {
           NormalsRig r;
           host_set(r.s->settings, ParticleSettings::normal_factor, 1.0f);  // new hairs grow along the normal
           const int stored = r.facing_hairs();
           EXPECT_EQ(stored, 4);
           if (stale) {
             for (void* mesh : {r.s->mesh, r.s->evaluated_mesh}) stale_normals::make_stale(mesh);
           }
           const float there[3] = {0.5f, 0.5f, 0.0f};
           return r.preview_at(there, 1.1f);
         }},
    };
    std::vector<std::vector<float>> fresh;
    for (const Row& row : rows) {
      fresh.push_back(row.run(false));
      EXPECT_FALSE(fresh.back().empty()) << row.caller;
      EXPECT_NE(row.run(true), fresh.back()) << row.caller;
    }
    in_fresh_process([&] {
      FakeHost* host = fakehost_create();
      stale_normals::hand_over(host);
      fakehost_destroy(host);
      for (size_t i = 0; i < fresh.size(); i++) EXPECT_EQ(rows[i].run(true), fresh[i]) << rows[i].caller;
    });
  }
}

}  // namespace
