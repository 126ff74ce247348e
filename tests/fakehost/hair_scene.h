// A whole particle-edit hair scene for stroke tests and the stroke benchmark,
// laid out for the build's host version:
//   - an emitter grid of nx x ny unit quads in the z = 0 plane (x from -nx/2 to
//     nx/2, y from 0 to ny; quad i + nx j has corners (i,j), (i+1,j),
//     (i+1,j+1), (i,j+1)), given as tessellated faces with normals (0, 0, 1);
//     it is the object's mesh and the mesh of the particle-system modifier in
//     the object's modifier list;
//   - as on the running host, the edit cache's evaluated modifier is another
//     record (not in the object's list) with its own evaluated mesh, a copy of
//     the grid;
//   - the edit cache's emitter kd-tree and emitter data: one entry per
//     tessellated face, its centre and then its normal (6 floats);
//   - a mesh object (world matrix: translation `object_offset`) with a
//     particle-system modifier, hair settings emitting from faces, and a particle
//     system of `hair_count` hairs of `key_count` keys standing straight up
//     (object +z) with segments of `segment_length`;
//   - the particle edit cache (points and keys pointing into the hair keys, world
//     positions stored, EditKey::flag_use_world set), an evaluated particle system
//     and the particle draw cache (clean);
//   - scene and tool settings with eight particle-edit brush slots (size 50,
//     step 10, strength 0.5, count 10), select mode point, nothing selected;
//   - a region with an orthographic top view (world x from -nx/2 - 1 to nx/2 + 1
//     and y from -1 to ny + 1 fill it, pixels_per_unit pixels per unit; camera on
//     +z looking down), a 3-D view without x-ray, and a depth image holding the
//     window depth of the z = 0 plane in every pixel;
//   - with `x_mirror`: the mesh's X-mirror bit set and hairs placed in mirror
//     pairs (hair 2p + 1 is hair 2p mirrored in x, on the mirror face).
// Hairs are spread over the faces: hair h sits on face h % faces at a
// quasi-random place inside it; with x_mirror, pair h/2 takes the faces of the
// left half (x < 0) in the same way and its second hair the mirror face.
//
// Arrays that the stroke may free, grow or replace (particles, hair keys, edit
// points and keys, the mirror array) and the emitter tree and data are blocks of
// our allocator that the scene owns; fakehost_hair_scene_destroy frees them
// (whatever they are by then). Everything else belongs to the FakeHost.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

extern "C" {

struct HairSceneOptions {
  int32_t hair_count;
  int32_t key_count;
  int32_t grid_nx;
  int32_t grid_ny;
  int32_t x_mirror;
  int32_t pixels_per_unit;
  float segment_length;
  float object_offset[3];
};

struct HairScene {
  FakeHost* host;
  void* mesh;             // emitter: object data and the listed modifier's mesh
  void* object;
  void* settings;         // HostParticleSettings
  void* psys;
  void* modifier;         // HostParticleSystemModifier in the object's list
  void* edit;             // ParticleEditCache
  void* evaluated_psys;
  void* draw_cache;       // BatchCache of psys
  void* scene;
  void* tool_settings;
  void* particle_edit;    // HostParticleEditSettings inside the tool settings
  void* region;
  void* view3d;
  void* depth_buffer;     // BPyGPUBuffer whose data is the depth image
  float* depth;           // its data: width x height floats
  void* paint_brush;      // HostPaintBrush for BrushSettings.brush_data
  int32_t width;          // region pixels
  int32_t height;
  float surface_depth;    // window depth of the z = 0 plane
  int32_t face_count;
  void* evaluated_modifier;  // the edit cache's HostParticleSystemModifier
  void* evaluated_mesh;      // its mesh: the grid again, a record of its own
};

// Defaults: 8 hairs x 5 keys on a 4 x 2 grid, no mirror, 40 pixels per unit,
// segments of 0.25, object at the origin.
FAKEHOST_API void fakehost_hair_scene_default_options(HairSceneOptions* options);
FAKEHOST_API HairScene* fakehost_hair_scene_create(FakeHost* host, const HairSceneOptions* options);
// Frees the scene's own blocks (see above) and the scene record; the FakeHost
// frees the rest.
FAKEHOST_API void fakehost_hair_scene_destroy(HairScene* scene);

// Edit point / edit key / particle / hair-key position of hair i.
FAKEHOST_API void* fakehost_hair_edit_point(HairScene* scene, int32_t i);
FAKEHOST_API void* fakehost_hair_edit_key(HairScene* scene, int32_t i, int32_t k);
FAKEHOST_API void* fakehost_hair_particle(HairScene* scene, int32_t i);
// World position of key k of hair i, from its hair key through the hair matrix.
FAKEHOST_API void fakehost_hair_key_world(HairScene* scene, int32_t i, int32_t k, float out[3]);
// Region pixel (float) of a world point in the scene's view.
FAKEHOST_API void fakehost_hair_scene_project(HairScene* scene, const float world[3], float out[2]);
// World point of a region pixel on the z = 0 plane.
FAKEHOST_API void fakehost_hair_scene_unproject(HairScene* scene, const float pixel[2], float out[3]);
// Sets the flags of every key (e.g. EditKey::flag_selected | EditKey::flag_use_world).
FAKEHOST_API void fakehost_hair_scene_set_key_flags(HairScene* scene, int16_t flags);
// Recomputes every edit key's stored world position from its hair key, as the
// host's update between two samples of a stroke does.
FAKEHOST_API void fakehost_hair_scene_update_world(HairScene* scene);
// A depth-image buffer object (BPyGPUBuffer) of `float_count` floats, all at the
// scene's surface depth; NULL data when float_count < 0.
FAKEHOST_API void* fakehost_hair_scene_depth_buffer(HairScene* scene, int64_t float_count);

}  // extern "C"
