/*
 * Builds a complete hair-editing scene on a fake host. It makes an emitter grid mesh (an original
 * and an evaluated copy), an object with a translation-only world matrix, a hair particle system
 * whose keys stand straight up, an edit cache whose keys point into those hair keys, tool
 * settings, and an orthographic top-down view with a depth buffer. Records come from the FakeHost.
 * The particle array, hair keys, edit points and keys, emitter tree and face data come from
 * mem_calloc or kdtree_create and are freed by fakehost_hair_scene_destroy, which reads host
 * records and so must run before fakehost_destroy. The HairScene sits at the start of a calloc'd
 * holder together with its view box.
 */
#include "tests/fakehost/hair_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/view_projection.h"
#include "math/matrix.h"
#include "support/dlist.h"
#include "support/kdtree.h"
#include "support/mem.h"
#include "tests/fakehost/particle_fixtures.h"
#include "tests/fakehost/view_fixtures.h"

namespace {

// The camera sits 50 units above the grid, inside the near-far range [1, 100]. The z = 0 plane
// therefore lands at view z -50 and at NDC depth -2/99*(-50) - 101/99 = -1/99.
constexpr float view_near = 1.0f;
constexpr float view_far = 100.0f;
constexpr float camera_height = 50.0f;

// World x and y range that the orthographic window shows. Unproject maps pixels linearly into it.
struct ViewBox {
  float x0, x1, y0, y1;
};

// Also right for negative x: frac(-0.25) is 0.75.
float frac(float x) { return x - std::floor(x); }

void hair_to_world(HairScene* s, int32_t i, float m[4][4]) {
  psys_hair_to_world_matrix(s->object, s->evaluated_mesh, host::HostParticleSettings::emit_from_faces,
                            fakehost_hair_particle(s, i), m);
}

// The scene record keeps its box in the FakeHost's memory next to it.
struct HairSceneBox {
  // scene must stay the first member, because HairScene pointers are cast back to HairSceneBox in
  // unproject and destroy.
  HairScene scene;
  ViewBox box;
};

}  // namespace

// The defaults give 8 hairs on a 4 x 2 grid of 8 faces, one hair per face. Five keys 0.25 apart
// make each hair 1 unit tall, and 40 pixels per unit make a 240 x 160 view.
void fakehost_hair_scene_default_options(HairSceneOptions* o) {
  o->hair_count = 8;
  o->key_count = 5;
  o->grid_nx = 4;
  o->grid_ny = 2;
  o->x_mirror = 0;
  o->pixels_per_unit = 40;
  o->segment_length = 0.25f;
  o->object_offset[0] = o->object_offset[1] = o->object_offset[2] = 0.0f;
}

HairScene* fakehost_hair_scene_create(FakeHost* host, const HairSceneOptions* o) {
  // The holder is zero-filled, so any HairScene field not set below is zero or null.
  auto* holder = static_cast<HairSceneBox*>(std::calloc(1, sizeof(HairSceneBox)));
  HairScene* s = &holder->scene;
  s->host = host;
  const int nx = o->grid_nx, ny = o->grid_ny;
  const int M = o->hair_count, K = o->key_count;

  // Emitter grid.
  const int vert_count = (nx + 1) * (ny + 1);
  const int face_count = nx * ny;
  auto* positions = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * vert_count));
  auto* normals = static_cast<float(*)[3]>(std::malloc(sizeof(float[3]) * vert_count));
  auto* faces = static_cast<uint32_t(*)[4]>(std::malloc(sizeof(uint32_t[4]) * face_count));
  auto* flags = static_cast<uint8_t*>(std::malloc(face_count));
  for (int j = 0; j <= ny; j++) {
    for (int i = 0; i <= nx; i++) {
      const int v = i + (nx + 1) * j;
      // x is centred on 0 and y runs from 0 to ny; with nx = 4, x spans -2..2.
      positions[v][0] = float(i) - 0.5f * float(nx);
      positions[v][1] = float(j);
      positions[v][2] = 0.0f;
      normals[v][0] = normals[v][1] = 0.0f;
      normals[v][2] = 1.0f;
    }
  }
  for (int j = 0; j < ny; j++) {
    for (int i = 0; i < nx; i++) {
      const int f = i + nx * j;
      const uint32_t v0 = uint32_t(i + (nx + 1) * j);
      // Corners go v0, v0+1, then the same two one row up in reverse. With nx = 4, face 0 is (0,
      // 1, 6, 5).
      faces[f][0] = v0;
      faces[f][1] = v0 + 1;
      faces[f][2] = v0 + 1 + uint32_t(nx + 1);
      faces[f][3] = v0 + uint32_t(nx + 1);
      flags[f] = host::MFace::flag_smooth;
    }
  }
  s->mesh = fakehost_emitter_mesh(host, vert_count, positions, normals, face_count, faces, flags);
  // Both meshes are built from the same arrays, so the evaluated faces keep the original face
  // numbers.
  s->evaluated_mesh = fakehost_emitter_mesh(host, vert_count, positions, normals, face_count, faces, flags);
  s->face_count = face_count;
  for (void* mesh : {s->mesh, s->evaluated_mesh}) {
    host_set(mesh, host::Mesh::mirror_flag, static_cast<uint8_t>(o->x_mirror ? host::Mesh::mirror_flag_x : 0));
    host_set(mesh, host::Mesh::edit_flag, static_cast<uint8_t>(0));
    // The evaluated mesh keeps the original faces, so roots map without an
    // original-space layer.
    host_set(mesh, host::Mesh::deformed_only, static_cast<uint8_t>(1));
  }

  // Object: a translation only, with the grid's bound box.
  s->object = fakehost_particle_object(host, s->mesh);
  float world[4][4], world_inverse[4][4];
  mat4_identity(world);
  for (int a = 0; a < 3; a++) world[3][a] = o->object_offset[a];
  mat4_invert(world_inverse, world);
  std::memcpy(host_ptr(s->object, host::Object::world_matrix), world, sizeof(world));
  std::memcpy(host_ptr(s->object, host::Object::world_matrix_inverse), world_inverse, sizeof(world_inverse));
  // Bit 0 of c picks min or max x and bit 1 picks min or max y; z is 0. With nx = 4 and ny = 2, c
  // = 3 gives (2, 2, 0).
  auto* bound_box = static_cast<float*>(fakehost_array(host, sizeof(float[8][3]) + 8, "BoundBox"));
  for (int c = 0; c < 8; c++) {
    bound_box[3 * c + 0] = (c & 1) ? 0.5f * float(nx) : -0.5f * float(nx);
    bound_box[3 * c + 1] = (c & 2) ? float(ny) : 0.0f;
    bound_box[3 * c + 2] = 0.0f;
  }
  host_set(s->object, host::Object::bound_box, static_cast<void*>(bound_box));

  // Particle settings and systems.
  s->settings = fakehost_particle_settings(host, host::HostParticleSettings::type_hair,
                                           host::HostParticleSettings::emit_from_faces);
  host_set(s->settings, host::HostParticleSettings::id_properties, nullptr);
  host_set(s->settings, host::HostParticleSettings::mirror_source,
           static_cast<int16_t>(host::HostParticleSettings::mirror_source_own_mesh));
  s->psys = fakehost_particle_system(host, s->settings, 0, 0);
  s->evaluated_psys = fakehost_particle_system(host, s->settings, 0, 0);
  s->modifier = fakehost_psys_modifier(host, s->object, s->psys, s->mesh);
  // The evaluated modifier has no object but shares the original system, paired with the evaluated
  // mesh.
  s->evaluated_modifier = fakehost_psys_modifier(host, nullptr, s->psys, s->evaluated_mesh);
  s->draw_cache = fakehost_psys_draw_cache(host);
  host_set(s->psys, host::ParticleSystem::draw_cache, s->draw_cache);

  // With M of zero or less, one particle-sized block is still allocated while the count stays M.
  void* particles = mem_calloc(static_cast<uint64_t>(M > 0 ? M : 1) * Particle::stride, "ParticleData");
  host_set(s->psys, host::ParticleSystem::particles, particles);
  host_set(s->psys, host::ParticleSystem::particle_count, M);
  for (int h = 0; h < M; h++) {
    void* pa = host_elem(particles, Particle::stride, h);
    float* rotation = host_ptr(host_ptr(pa, Particle::state), host::HostParticleKey::rotation);
    rotation[0] = 1.0f;
    // In mirror mode hairs 2s and 2s+1 share slot s; otherwise the slot is the hair index.
    const int slot = o->x_mirror ? h / 2 : h;
    const bool twin = o->x_mirror && (h & 1);
    // Mirror pairs root their first hair on the left half (x < 0) only, so no
    // two pairs share a place.
    const int half = nx / 2 > 0 ? nx / 2 : 1;
    const int faces_used = o->x_mirror ? half * ny : face_count;
    const int place = slot % faces_used;
    // Mirror slots run over the left-half faces row by row. With nx = 4 and ny = 2, half is 2 and
    // faces_used is 4, so slot 3 goes to face 1 + 4*1 = 5.
    int f = o->x_mirror ? place % half + nx * (place / half) : place;
    const int j = slot / faces_used;
    // Round j gives a fresh point inside [0.05, 0.95]. j = 0 gives u = v = 0.5; j = 1 gives u ≈
    // 0.156 and v ≈ 0.279.
    float u = 0.05f + 0.9f * frac(0.5f + 0.6180339887f * float(j));
    const float v = 0.05f + 0.9f * frac(0.5f + 0.7548776662f * float(j));
    if (twin) {
      // The twin is reflected within its row and in u. For nx = 4, face 5 becomes (3 - 1) + 4 = 6.
      f = (nx - 1 - f % nx) + nx * (f / nx);
      u = 1.0f - u;
    }
    // Bilinear weights in face-corner order that sum to 1; u = v = 0.5 gives 0.25 each.
    const float w[4] = {(1.0f - u) * (1.0f - v), u * (1.0f - v), u * v, (1.0f - u) * v};
    std::memcpy(host_ptr(pa, Particle::face_weights), w, sizeof(w));
    host_set(pa, Particle::emitter_index, f);
    host_set(pa, Particle::final_index, f);
    host_set(pa, Particle::hair_key_count, K);
    // The lifetime and death time match the key times, which span 0 to 100.
    host_set(pa, Particle::lifetime, 100.0f);
    host_set(pa, Particle::death_time, 100.0f);
    host_set(pa, Particle::size, 1.0f);
    host_set(pa, Particle::alive, static_cast<int16_t>(Particle::alive_alive));
    // Keys stand straight up in object space; the host keeps them in hair space.
    float to_object[4][4], to_hair[4][4];
    // The translation of to_object is the root in object space. Each key rises from it along +z by
    // segment_length*k and is then mapped into hair space by the inverse. With the defaults, z =
    // 0, 0.25 ... 1.0.
    psys_hair_to_object_matrix(s->object, s->evaluated_mesh, host::HostParticleSettings::emit_from_faces, pa, to_object);
    mat4_invert(to_hair, to_object);
    void* keys = K > 0 ? mem_calloc(static_cast<uint64_t>(K) * host::BakeKey::stride, "BakeKey") : nullptr;
    for (int k = 0; k < K; k++) {
      void* key = host_elem(keys, host::BakeKey::stride, k);
      const float co[3] = {to_object[3][0], to_object[3][1], to_object[3][2] + o->segment_length * float(k)};
      mat4_transform_point(host_ptr(key, host::BakeKey::position), to_hair, co);
      // Times are spread evenly, so K = 5 gives 0, 25, 50, 75, 100; a single key gets 0.
      host_set(key, host::BakeKey::time, K > 1 ? 100.0f * float(k) / float(K - 1) : 0.0f);
      host_set(key, host::BakeKey::weight, 1.0f);
    }
    host_set(pa, Particle::hair_keys, keys);
  }

  // Edit cache over the hair keys.
  s->edit = fakehost_record(host, "ParticleEditCache");
  host_set(s->edit, EditCache::particle_system, s->psys);
  host_set(s->edit, EditCache::evaluated_particle_system, s->evaluated_psys);
  host_set(s->edit, EditCache::modifier, s->evaluated_modifier);
  host_set(s->edit, EditCache::mirror_index, nullptr);
  host_set(s->edit, EditCache::path_cache, nullptr);
  // Zeroing the list header leaves the path-cache buffer list empty.
  std::memset(host_ptr(s->edit, EditCache::path_cache_buffers), 0, sizeof(DList));
  host_set(s->edit, EditCache::path_cache_count, 0);
  host_set(s->edit, EditCache::changed, 0);
  host_set(s->edit, EditCache::point_count, M);
  // Same rule as the particles: at least one point-sized block.
  void* points = mem_calloc(static_cast<uint64_t>(M > 0 ? M : 1) * EditPoint::stride, "PTCacheEditPoint");
  host_set(s->edit, EditCache::points, points);
  for (int h = 0; h < M; h++) {
    void* point = host_elem(points, EditPoint::stride, h);
    void* edit_keys = K > 0 ? mem_calloc(static_cast<uint64_t>(K) * EditKey::stride, "PTCacheEditKey") : nullptr;
    host_set(point, EditPoint::keys, edit_keys);
    host_set(point, EditPoint::key_count, K);
    host_set(point, EditPoint::flag, static_cast<int16_t>(0));
    void* hair_keys = host_get(host_elem(particles, Particle::stride, h), Particle::hair_keys);
    for (int k = 0; k < K; k++) {
      void* key = host_elem(edit_keys, EditKey::stride, k);
      void* hair_key = host_elem(hair_keys, host::BakeKey::stride, k);
      // The edit key stores pointers into the hair key's position and time, so edits through it
      // change the hair keys directly. The hair keys must stay alive as long as the edit keys.
      host_set(key, EditKey::position, host_ptr(hair_key, host::BakeKey::position));
      host_set(key, EditKey::time, host_ptr(hair_key, host::BakeKey::time));
      // The length is the segment to the next key, so the last key gets 0.
      host_set(key, EditKey::length, k + 1 < K ? o->segment_length : 0.0f);
      host_set(key, EditKey::flag,
               static_cast<int16_t>(EditKey::flag_use_world));  // the host's hair edit keys carry it
    }
  }
  host_set(s->psys, host::ParticleSystem::edit_cache, s->edit);

  // Emitter tree and data: per tessellated face, its centre and normal.
  KDTree* tree = kdtree_create(static_cast<uint32_t>(face_count));
  auto* data = static_cast<float*>(mem_calloc(sizeof(float[6]) * static_cast<uint64_t>(face_count), "emitter data"));
  for (int f = 0; f < face_count; f++) {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 4; c++) {
      for (int a = 0; a < 3; a++) centre[a] += 0.25f * positions[faces[f][c]][a];
    }
    std::memcpy(data + 6 * f, centre, sizeof(centre));
    data[6 * f + 5] = 1.0f;
    kdtree_insert(tree, f, centre);
  }
  kdtree_balance(tree);
  host_set(s->edit, EditCache::emitter_kdtree, static_cast<void*>(tree));
  host_set(s->edit, EditCache::emitter_face_data, data);
  // These temporary grid arrays are freed only after the centres above have been read from them.
  std::free(positions);
  std::free(normals);
  std::free(faces);
  std::free(flags);

  // Scene and tool settings.
  s->scene = fakehost_record(host, "HostScene");
  s->tool_settings = fakehost_record(host, "HostToolSettings");
  host_set(s->scene, host::HostScene::tool_settings, s->tool_settings);
  // particle_edit points inside the tool-settings record; it is not a separate allocation.
  s->particle_edit = host_ptr(s->tool_settings, host::HostToolSettings::particle_edit);
  host_set(s->particle_edit, EditSettings::flag, static_cast<int16_t>(0));
  host_set(s->particle_edit, EditSettings::new_hair_key_count, static_cast<int16_t>(K));
  host_set(s->particle_edit, EditSettings::active_brush, static_cast<int16_t>(0));
  host_set(s->particle_edit, EditSettings::select_mode, static_cast<int32_t>(EditSettings::select_point));
  // All eight brush slots get identical values.
  for (int b = 0; b < 8; b++) {
    void* slot = host_elem(host_ptr(s->particle_edit, EditSettings::brushes), host::HostParticleBrush::stride, b);
    host_set(slot, host::HostParticleBrush::size, static_cast<int16_t>(50));
    host_set(slot, host::HostParticleBrush::step, static_cast<int16_t>(10));
    host_set(slot, host::HostParticleBrush::invert, static_cast<int16_t>(0));
    host_set(slot, host::HostParticleBrush::count, static_cast<int16_t>(10));
    host_set(slot, host::HostParticleBrush::flag, 0u);
    host_set(slot, host::HostParticleBrush::strength, 0.5f);
  }
  s->paint_brush = fakehost_record(host, "HostPaintBrush");
  host_set(s->paint_brush, host::HostPaintBrush::falloff_preset, 5);
  host_set(s->paint_brush, host::HostPaintBrush::falloff_curve, nullptr);

  // View: orthographic, from above.
  ViewBox& box = holder->box;
  // The box adds a one-unit margin around the grid; the defaults give x -3..3 and y -1..3.
  box = ViewBox{-0.5f * float(nx) - 1.0f, 0.5f * float(nx) + 1.0f, -1.0f, float(ny) + 1.0f};
  // The box is nx+2 by ny+2 units, so one unit covers pixels_per_unit pixels on both axes.
  s->width = (nx + 2) * o->pixels_per_unit;
  s->height = (ny + 2) * o->pixels_per_unit;
  s->region = fakehost_view_region(host, FAKEHOST_VIEW_ORTHO_IDENTITY, s->width, s->height);
  float window[4][4], view[4][4];
  mat4_identity(window);
  mat4_identity(view);
  view[3][2] = -camera_height;
  // Maps the box to [-1, 1]. For the default box, x gets scale 1/3 and offset 0, and y gets scale
  // 0.5 and offset -0.5, so y = 1 maps to 0.
  window[0][0] = 2.0f / (box.x1 - box.x0);
  window[1][1] = 2.0f / (box.y1 - box.y0);
  window[2][2] = -2.0f / (view_far - view_near);
  window[3][0] = -(box.x1 + box.x0) / (box.x1 - box.x0);
  window[3][1] = -(box.y1 + box.y0) / (box.y1 - box.y0);
  window[3][2] = -(view_far + view_near) / (view_far - view_near);
  fakehost_view_set_matrices(s->region, window, view, 0);
  s->view3d = fakehost_view3d(host, view_far, nullptr);
  host_set(s->view3d, host::Host3DView::shading_type, static_cast<uint8_t>(3));
  host_set(s->view3d, host::Host3DView::shading_flag, static_cast<int16_t>(0));
  host_set(s->view3d, host::Host3DView::xray_alpha, 1.0f);
  host_set(s->view3d, host::Host3DView::xray_alpha_wire, 1.0f);
  float surface[3];
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The projected depth of the origin is the depth of the emitter plane. Every depth-buffer pixel
  // is filled with it, so the whole view reads as surface.
  view3d_project_with_depth(s->region, origin, surface);
  s->surface_depth = surface[2];
  // The width is widened to 64 bits before the multiplication.
  s->depth_buffer = fakehost_hair_scene_depth_buffer(s, int64_t(s->width) * s->height);
  s->depth = static_cast<float*>(host_get(s->depth_buffer, host::BPyGPUBuffer::data));
  // Runs last, because the edit keys' world positions need the object matrix, the evaluated mesh
  // and the hair keys all set.
  fakehost_hair_scene_update_world(s);
  return s;
}

// Frees only the separately allocated arrays and the holder; the host records stay for
// fakehost_destroy. It reads the counts from records, so the host must still exist.
void fakehost_hair_scene_destroy(HairScene* s) {
  if (s == nullptr) return;
  const int32_t particles = host_get(s->psys, host::ParticleSystem::particle_count);
  for (int32_t i = 0; i < particles; i++) {
    if (void* keys = host_get(fakehost_hair_particle(s, i), Particle::hair_keys)) mem_free(keys);
  }
  mem_free(host_get(s->psys, host::ParticleSystem::particles));
  const int32_t points = host_get(s->edit, EditCache::point_count);
  for (int32_t i = 0; i < points; i++) {
    if (void* keys = host_get(fakehost_hair_edit_point(s, i), EditPoint::keys)) mem_free(keys);
  }
  mem_free(host_get(s->edit, EditCache::points));
  // mirror_index starts null and is freed only if something later set it.
  if (int32_t* mirror = host_get(s->edit, EditCache::mirror_index)) mem_free(mirror);
  kdtree_destroy(static_cast<KDTree*>(host_get(s->edit, EditCache::emitter_kdtree)));
  if (float* data = host_get(s->edit, EditCache::emitter_face_data)) mem_free(data);
  std::free(reinterpret_cast<HairSceneBox*>(s));
}

// Neither lookup checks bounds, so i and k must be below the point and key counts.
void* fakehost_hair_edit_point(HairScene* s, int32_t i) {
  return host_elem(host_get(s->edit, host::ParticleEditCache::points), EditPoint::stride, i);
}

void* fakehost_hair_edit_key(HairScene* s, int32_t i, int32_t k) {
  return host_elem(host_get(fakehost_hair_edit_point(s, i), EditPoint::keys), EditKey::stride, k);
}

void* fakehost_hair_particle(HairScene* s, int32_t i) {
  return host_elem(host_get(s->psys, host::ParticleSystem::particles), Particle::stride, i);
}

// The hair-to-world matrix is rebuilt from the evaluated mesh on each call, so later mesh or
// object changes are picked up.
void fakehost_hair_key_world(HairScene* s, int32_t i, int32_t k, float out[3]) {
  float m[4][4];
  hair_to_world(s, i, m);
  void* key = host_elem(host_get(fakehost_hair_particle(s, i), Particle::hair_keys), host::BakeKey::stride, k);
  mat4_transform_point(out, m, host_ptr(key, host::BakeKey::position));
}

// The depth component of the projection is dropped.
void fakehost_hair_scene_project(HairScene* s, const float world[3], float out[2]) {
  float p[3];
  view3d_project_with_depth(s->region, world, p);
  out[0] = p[0];
  out[1] = p[1];
}

void fakehost_hair_scene_unproject(HairScene* s, const float pixel[2], float out[3]) {
  const ViewBox& box = reinterpret_cast<HairSceneBox*>(s)->box;
  // This is the linear inverse of the box mapping, with z fixed on the grid plane. With the
  // defaults, pixel (120, 80) gives (0, 1, 0).
  out[0] = box.x0 + pixel[0] / float(s->width) * (box.x1 - box.x0);
  out[1] = box.y0 + pixel[1] / float(s->height) * (box.y1 - box.y0);
  out[2] = 0.0f;
}

// Replaces each key's whole flag word, so EditKey::flag_use_world from creation is lost unless it
// is in flags.
void fakehost_hair_scene_set_key_flags(HairScene* s, int16_t flags) {
  const int32_t points = host_get(s->edit, host::ParticleEditCache::point_count);
  for (int32_t i = 0; i < points; i++) {
    const int32_t keys = host_get(fakehost_hair_edit_point(s, i), EditPoint::key_count);
    for (int32_t k = 0; k < keys; k++) host_set(fakehost_hair_edit_key(s, i, k), EditKey::flag, flags);
  }
}

// Must be called again after hair keys, the object or the mesh change, because world positions are
// stored copies.
void fakehost_hair_scene_update_world(HairScene* s) {
  const int32_t points = host_get(s->edit, host::ParticleEditCache::point_count);
  for (int32_t i = 0; i < points; i++) {
    const int32_t keys = host_get(fakehost_hair_edit_point(s, i), EditPoint::key_count);
    for (int32_t k = 0; k < keys; k++) {
      fakehost_hair_key_world(s, i, k, host_ptr(fakehost_hair_edit_key(s, i, k), EditKey::world_position));
    }
  }
}

void* fakehost_hair_scene_depth_buffer(HairScene* s, int64_t float_count) {
  // A count of 0 gives one float left as poison, since the fill is skipped. A negative count gives
  // a one-element shape with a null data pointer.
  const int64_t shape[1] = {float_count > 0 ? float_count : 1};
  void* buffer = fakehost_gpu_buffer(s->host, 1, shape, float_count >= 0);
  if (float_count > 0) {
    auto* data = static_cast<float*>(host_get(buffer, host::BPyGPUBuffer::data));
    for (int64_t i = 0; i < float_count; i++) data[i] = s->surface_depth;
  }
  return buffer;
}
