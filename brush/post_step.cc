/*
 * Finishes each brush step on the particle edit cache. Unless the scene keeps lengths, it first
 * recomputes key segment lengths, for all points or only those a stroke index tracks. An add or
 * clone step that grew hairs gives each visible MIRROR-marked hair a reflected copy on the mirror
 * face, then refreshes edit-key world positions and frees cached paths. Other brushes, except
 * weight and color, use the mirror index from edit_mirror_cache_build to rewrite the partner of
 * each RECALC-marked point through mirror_particle_hair. The mirror index lives in the edit cache
 * and is freed whenever the particle arrays are replaced.
 */
#include "brush/post_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/key_lengths.h"
#include "brush/stroke_index.h"
#include "hostdata/mesh_mirror.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/particle_state.h"
#include "hostdata/tessellation.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/kdtree.h"
#include "support/mem.h"

namespace {

// The largest kd-tree distance, in original coordinates, at which a reflected root still pairs
// with its nearest root.
constexpr float mirror_root_tolerance = 0.0002f;

// Clears `bits` on every edit point, hidden ones included.
void point_clear_flag(void* edit, int16_t bits) {
  const int32_t count = host_get(edit, EditCache::point_count);
  for (int32_t i = 0; i < count; i++) {
    void* point = brush_edit_point(edit, i);
    host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) & ~bits));
  }
}

// Points the edit keys of `point` at the hair keys of `particle`, key for key.
void repoint_edit_keys(void* point, void* particle, bool clear_selection) {
  void* hair_keys = host_get(particle, Particle::hair_keys);
  // The loop runs on the edit point's key count, so the particle must hold at least that many hair
  // keys.
  const int32_t key_count = host_get(point, EditPoint::key_count);
  for (int32_t k = 0; k < key_count; k++) {
    void* key = brush_edit_key(point, k);
    void* hair_key = host_elem(hair_keys, HairKey::stride, k);
    host_set(key, EditKey::position, host_ptr(hair_key, HairKey::position));
    host_set(key, EditKey::time, host_ptr(hair_key, HairKey::time));
    if (clear_selection) {
      host_set(key, EditKey::flag, static_cast<int16_t>(host_get(key, EditKey::flag) & ~EditKey::flag_selected));
    }
  }
}

}  // namespace

// Gives each edit key its hair key's position in world space. For global hair the position is
// copied as is; otherwise it goes through that particle's hair-to-world matrix.
void edit_keys_update_world_positions(void* object, void* edit) {
  void* psys = host_get(edit, EditCache::particle_system);
  void* mesh = edit_final_mesh(edit);
  if (psys == nullptr || mesh == nullptr) return;
  const bool global_hair = (host_get(psys, Psys::flag) & Psys::flag_global_hair) != 0;
  const int emit_from = psys_emit_from(psys);
  // An edit point past the particle count has no particle, and one may hold
  // more keys than its hair: only keys both have are refreshed.
  const int32_t count = std::min(host_get(edit, EditCache::point_count), host_get(psys, Psys::particle_count));
  for (int32_t i = 0; i < count; i++) {
    void* point = brush_edit_point(edit, i);
    void* particle = psys_particle(psys, i);
    void* hair_keys = host_get(particle, Particle::hair_keys);
    // A particle without hair keys keeps the world positions its edit keys already had.
    if (hair_keys == nullptr) continue;
    const int32_t key_count =
        std::min(host_get(point, EditPoint::key_count), host_get(particle, Particle::hair_key_count));
    float hair_to_world[4][4];
    // The matrix is only built, and only read, for non-global hair.
    if (!global_hair) psys_hair_to_world_matrix(object, mesh, emit_from, particle, hair_to_world);
    for (int32_t k = 0; k < key_count; k++) {
      const float* co = host_ptr(host_elem(hair_keys, HairKey::stride, k), HairKey::position);
      float* world = host_ptr(brush_edit_key(point, k), EditKey::world_position);
      if (global_hair) {
        vec3_copy(world, co);
      } else {
        mat4_transform_point(world, hair_to_world, co);
      }
    }
  }
}

// Pairs particles whose roots reflect onto each other across x. An existing index is returned as
// is, so callers free and clear it whenever the particles change.
void edit_mirror_cache_build(void* object, void* mesh, void* psys, void* edit) {
  if (host_get(edit, EditCache::mirror_index) != nullptr) return;
  const int32_t count = host_get(psys, Psys::particle_count);
  const int emit_from = psys_emit_from(psys);
  // A negative count is treated as 0, and each allocation below takes at least one element.
  KDTree* tree = kdtree_create(static_cast<uint32_t>(count > 0 ? count : 0));
  // Roots in original coordinates, kept for the lookups; keyless particles have none.
  float(*roots)[3] = static_cast<float(*)[3]>(
      mem_malloc_array(static_cast<uint64_t>(count > 0 ? count : 1), sizeof(float[3]), "mirror roots"));
  for (int32_t i = 0; i < count; i++) {
    void* particle = psys_particle(psys, i);
    // Keyless particles get no root and no tree entry; their slot in roots stays unwritten and is
    // never read.
    if (host_get(particle, Particle::hair_key_count) <= 0) continue;
    float hair_to_orco[4][4];
    psys_hair_to_orco_matrix(object, mesh, emit_from, particle, hair_to_orco);
    // The root is the first hair key carried into original coordinates.
    mat4_transform_point(roots[i], hair_to_orco, host_ptr(host_get(particle, Particle::hair_keys), HairKey::position));
    kdtree_insert(tree, i, roots[i]);
  }
  kdtree_balance(tree);
  int32_t* mirror = static_cast<int32_t*>(
      mem_calloc(sizeof(int32_t) * static_cast<uint64_t>(count > 0 ? count : 1), "PE mirror cache"));
  for (int32_t i = 0; i < count; i++) {
    mirror[i] = -1;
    if (host_get(psys_particle(psys, i), Particle::hair_key_count) <= 0) continue;
    // The query is the root reflected in x: a root at (0.1, 2, 3) looks for a partner near (-0.1,
    // 2, 3).
    const float query[3] = {-roots[i][0], roots[i][1], roots[i][2]};
    KDTreeResult nearest;
    const int found = kdtree_find_nearest(tree, query, &nearest);
    // found != i keeps a root lying on x = 0 from pairing with itself; a nearest root beyond the
    // tolerance leaves -1.
    if (found >= 0 && found != i && nearest.dist <= mirror_root_tolerance) mirror[i] = found;
  }
  // Only mutual pairs stay (a link to particle 0 is kept as the host keeps it).
  for (int32_t i = 0; i < count; i++) {
    const int32_t m = mirror[i];
    // If 3 finds 5 but 5 finds 7, mirror[3] becomes -1. The pass works in place, so later checks
    // see earlier resets.
    if (m != -1 && m != 0 && mirror[m] != i) mirror[i] = -1;
  }
  mem_free(roots);
  kdtree_destroy(tree);
  // The edit cache now owns the index array.
  host_set(edit, EditCache::mirror_index, mirror);
}

// Writes hair `source` onto `target` reflected in x through original coordinates. A negative
// target takes the source's partner from the mirror index, and the call does nothing when there is
// no index or no partner.
void mirror_particle_hair(void* object, void* mesh, void* psys, int32_t source, int32_t target) {
  void* edit = host_get(psys, Psys::edit_cache);
  if (target < 0) {
    const int32_t* mirror = host_get(edit, EditCache::mirror_index);
    if (mirror == nullptr || mirror[source] == -1) return;
    target = mirror[source];
  }
  void* src = psys_particle(psys, source);
  void* dst = psys_particle(psys, target);
  void* src_point = brush_edit_point(edit, source);
  void* dst_point = brush_edit_point(edit, target);
  const int32_t key_count = host_get(src, Particle::hair_key_count);
  // When key counts differ, the target's key blocks are replaced by duplicates of the source's,
  // and its edit keys are relinked to its own new hair keys with selection cleared.
  if (host_get(dst, Particle::hair_key_count) != key_count) {
    if (void* old = host_get(dst, Particle::hair_keys)) mem_free(old);
    if (void* old = host_get(dst_point, EditPoint::keys)) mem_free(old);
    void* src_hair = host_get(src, Particle::hair_keys);
    void* src_keys = host_get(src_point, EditPoint::keys);
    host_set(dst, Particle::hair_keys, src_hair != nullptr ? mem_duplicate(src_hair) : nullptr);
    host_set(dst_point, EditPoint::keys, src_keys != nullptr ? mem_duplicate(src_keys) : nullptr);
    host_set(dst, Particle::hair_key_count, key_count);
    host_set(dst_point, EditPoint::key_count, host_get(src_point, EditPoint::key_count));
    repoint_edit_keys(dst_point, dst, true);
  }
  const int emit_from = psys_emit_from(psys);
  float src_to_orco[4][4], dst_to_orco[4][4], orco_to_dst[4][4];
  psys_hair_to_orco_matrix(object, mesh, emit_from, src, src_to_orco);
  psys_hair_to_orco_matrix(object, mesh, emit_from, dst, dst_to_orco);
  // Each key goes from source hair space to original coordinates, is reflected, then goes into
  // target hair space, so it lands mirrored relative to the target's own root frame.
  mat4_invert(orco_to_dst, dst_to_orco);
  void* src_hair = host_get(src, Particle::hair_keys);
  void* dst_hair = host_get(dst, Particle::hair_keys);
  const int32_t edit_keys = host_get(dst_point, EditPoint::key_count);
  for (int32_t k = 0; k < key_count; k++) {
    float co[3];
    mat4_transform_point(co, src_to_orco, host_ptr(host_elem(src_hair, HairKey::stride, k), HairKey::position));
    // An original-space point (0.3, 1, 2) becomes (-0.3, 1, 2).
    co[0] = -co[0];
    mat4_transform_point(host_ptr(host_elem(dst_hair, HairKey::stride, k), HairKey::position), orco_to_dst, co);
    // Only keys the target edit point has receive length and TAG; hair keys past that are still
    // moved.
    if (k < edit_keys) {
      void* src_key = brush_edit_key(src_point, k);
      void* dst_key = brush_edit_key(dst_point, k);
      host_set(dst_key, EditKey::length, host_get(src_key, EditKey::length));
      // TAG is only ever added to the target's keys, never cleared.
      if (host_get(src_key, EditKey::flag) & EditKey::flag_tag) {
        host_set(dst_key, EditKey::flag, static_cast<int16_t>(host_get(dst_key, EditKey::flag) | EditKey::flag_tag));
      }
    }
  }
  // The source's MIRROR and RECALC are added to the target's flag and never removed.
  const int16_t carried = host_get(src_point, EditPoint::flag) & (EditPoint::flag_mirror | EditPoint::flag_recalc);
  host_set(dst_point, EditPoint::flag, static_cast<int16_t>(host_get(dst_point, EditPoint::flag) | carried));
}

// Appends one reflected copy for each visible MIRROR-marked particle whose emitter face has a
// mirror face, and returns how many were added. MIRROR is then cleared on every point.
int32_t mirror_new_hairs(void* object, void* mesh, void* psys, void* edit) {
  void* object_mesh = host_get(object, host::Object::data);
  BKE_mesh_tessface_calc_if_missing(object_mesh);
  void* settings = host_get(psys, Psys::settings);
  // The face mirror table is built on the object's own mesh (null is passed) when the selector
  // asks for it or the evaluated mesh is deformed-only; otherwise it is built on the evaluated
  // mesh.
  const bool own_mesh =
      host_get(settings, ParticleSettings::mirror_source) == ParticleSettings::mirror_source_own_mesh ||
      host_get(mesh, host::Mesh::deformed_only) != 0;
  void* table_mesh = own_mesh ? nullptr : mesh;
  MirrorFaces* faces = mesh_build_x_mirror_faces(object, table_mesh);
  // Bounds face indices by the face count of the mesh the table was built on.
  const int32_t table_count = host_get(own_mesh ? object_mesh : mesh, host::Mesh::face_count);
  const int32_t eval_face_count = host_get(mesh, host::Mesh::face_count);
  void* eval_faces = host_get(mesh, host::Mesh::faces);

  edit_mirror_cache_build(object, mesh, psys, edit);

  // A face index outside either face array counts as a face without a mirror.
  auto mirror_face_of = [&](void* particle) -> int32_t {
    const int32_t f = host_get(particle, Particle::emitter_index);
    if (faces == nullptr || f < 0 || f >= table_count || f >= eval_face_count) return -1;
    return faces[f].index;
  };

  const int32_t old_count = host_get(psys, Psys::particle_count);
  int32_t mirrors = 0;
  // This counting pass uses the same filter as the copy pass below, so `next` ends exactly at
  // new_count.
  for (int32_t i = 0; i < old_count; i++) {
    const int16_t flag = host_get(brush_edit_point(edit, i), EditPoint::flag);
    if ((flag & EditPoint::flag_hidden) || !(flag & EditPoint::flag_mirror)) continue;
    if (mirror_face_of(psys_particle(psys, i)) != -1) mirrors++;
  }
  // Nothing to mirror: MIRROR is still cleared, as on the full path.
  if (mirrors == 0) {
    point_clear_flag(edit, EditPoint::flag_mirror);
    if (faces != nullptr) mem_free(faces);
    return 0;
  }

  // The grown arrays replace the host's arrays. The mirror index is freed because its indices name
  // the old records.
  const int32_t new_count = old_count + mirrors;
  void* old_particles = host_get(psys, Psys::particles);
  void* old_points = host_get(edit, EditCache::points);
  void* particles = mem_calloc(static_cast<uint64_t>(new_count) * Particle::stride, "ParticleData new");
  void* points = mem_calloc(static_cast<uint64_t>(new_count) * EditPoint::stride, "PTCacheEditPoint new");
  std::memcpy(particles, old_particles, static_cast<size_t>(old_count * Particle::stride));
  std::memcpy(points, old_points, static_cast<size_t>(old_count * EditPoint::stride));
  mem_free(old_particles);
  mem_free(old_points);
  if (int32_t* mirror = host_get(edit, EditCache::mirror_index)) mem_free(mirror);
  host_set(edit, EditCache::mirror_index, nullptr);
  host_set(psys, Psys::particles, particles);
  host_set(edit, EditCache::points, points);
  host_set(psys, Psys::particle_count, new_count);
  host_set(edit, EditCache::point_count, new_count);

  int32_t next = old_count;
  for (int32_t i = 0; i < old_count; i++) {
    void* src_point = brush_edit_point(edit, i);
    const int16_t flag = host_get(src_point, EditPoint::flag);
    if ((flag & EditPoint::flag_hidden) || !(flag & EditPoint::flag_mirror)) continue;
    void* src = psys_particle(psys, i);
    const int32_t mirror_face = mirror_face_of(src);
    if (mirror_face == -1) continue;
    const int32_t source_face = host_get(src, Particle::emitter_index);
    void* dst = psys_particle(psys, next);
    void* dst_point = brush_edit_point(edit, next);
    // Each copy starts as a byte copy of its source and then gets duplicated key blocks, so the
    // two hairs never share keys.
    std::memcpy(dst, src, static_cast<size_t>(Particle::stride));
    std::memcpy(dst_point, src_point, static_cast<size_t>(EditPoint::stride));
    if (void* keys = host_get(src, Particle::hair_keys)) host_set(dst, Particle::hair_keys, mem_duplicate(keys));
    if (void* keys = host_get(src_point, EditPoint::keys)) host_set(dst_point, EditPoint::keys, mem_duplicate(keys));

    float* w = host_ptr(dst, Particle::face_weights);
    // Swapping weights 0 and 2 reverses the corner order for the mirrored face, and each rotation
    // step of the source face turns the weights by one corner. Triangle weights (0.5, 0.2, 0.3)
    // become (0.3, 0.2, 0.5), and one rotation gives (0.5, 0.3, 0.2).
    std::swap(w[0], w[2]);
    // The quad test reads the source face in the evaluated mesh, which is the face its weights
    // were taken on.
    const bool quad = host_ptr(host_elem(eval_faces, host::MFace::stride, source_face), host::MFace::verts)[3] != 0;
    for (int32_t r = 0; r < faces[source_face].rotation; r++) {
      if (quad) {
        const float w3 = w[3];
        w[3] = w[2], w[2] = w[1], w[1] = w[0], w[0] = w3;
      } else {
        const float w2 = w[2];
        w[2] = w[1], w[1] = w[0], w[0] = w2;
      }
    }
    host_set(dst, Particle::emitter_index, mirror_face);
    // The copy's cached index is the child marker instead of a final-mesh face.
    host_set(dst, Particle::final_index, static_cast<int32_t>(Particle::final_index_child));
    // The copied edit keys still point at the source's hair keys; relinking them to the duplicates
    // keeps their selection.
    repoint_edit_keys(dst_point, dst, false);
    // Overwrites the copied positions with reflected ones. Key counts already match, so nothing is
    // reallocated there.
    mirror_particle_hair(object, mesh, psys, i, next);
    next++;
  }
  point_clear_flag(edit, EditPoint::flag_mirror);
  // faces is non-null here, because mirror_face_of returns -1 without a table, so mirrors > 0
  // means a table exists.
  mem_free(faces);
  return mirrors;
}

// Without a stroke index, lengths are recomputed over every edit point.
void brush_post_step(BrushStrokeContext* ctx, uint16_t brush_type, int32_t added) {
  brush_post_step_indexed(ctx, brush_type, added, nullptr);
}

void brush_post_step_indexed(BrushStrokeContext* ctx, uint16_t brush_type, int32_t added, StrokeIndex* index) {
  void* edit = ctx->edit;
  void* object = ctx->object;
  if (!edit_lengths_kept(ctx->scene)) {
    // With an index, only the points it tracks get new lengths.
    if (index != nullptr) {
      stroke_index_recompute_lengths(index, edit);
    } else {
      edit_keys_recompute_lengths(edit);
    }
  }

  void* psys = host_get(edit, EditCache::particle_system);
  void* mesh = edit_final_mesh(edit);
  // Only add and clone steps that actually grew hairs take this path; every other step falls
  // through to the partner copy below.
  const bool new_hairs = (brush_type == uint16_t(BrushType::add) || brush_type == uint16_t(BrushType::clone)) &&
                         added != 0;
  if (new_hairs) {
    // Reflected copies need an object that mirrors in x and hair that is not global.
    if (psys != nullptr && mesh != nullptr && object_mirrors_x(object) &&
        !(host_get(psys, Psys::flag) & Psys::flag_global_hair)) {
      mirror_new_hairs(object, mesh, psys, edit);
    }
    // World positions are refreshed for every point, the new ones included, and the index is
    // invalidated because the point count changed.
    edit_keys_update_world_positions(object, edit);
    psys_free_cached_paths(nullptr, edit);
    stroke_index_invalidate(index);
    return;
  }
  // Weight and color brushes get no mirror copying.
  if (brush_type == uint16_t(BrushType::weight) || brush_type == uint16_t(BrushType::color)) return;
  if (psys == nullptr || mesh == nullptr || !object_mirrors_x(object)) return;
  const int32_t* mirror = host_get(edit, EditCache::mirror_index);
  // This path never builds the mirror index; without one, nothing is paired.
  if (mirror == nullptr) return;
  const int32_t count = host_get(edit, EditCache::point_count);
  for (int32_t i = 0; i < count; i++) {
    if (!(host_get(brush_edit_point(edit, i), EditPoint::flag) & EditPoint::flag_recalc)) continue;
    // Each RECALC-marked point with a partner has its hair written onto that partner, and the
    // index marks the partner stale.
    const int32_t m = edit_mirror_partner(edit, mirror, i);
    if (m < 0) continue;
    mirror_particle_hair(object, mesh, psys, i, m);
    stroke_index_mark_stale(index, m);
    void* partner = brush_edit_point(edit, m);
    // mirror_particle_hair has just added RECALC to the partner. Clearing it keeps the loop, when
    // it reaches the partner, from mirroring it back over the source.
    host_set(partner, EditPoint::flag,
             static_cast<int16_t>(host_get(partner, EditPoint::flag) & ~EditPoint::flag_recalc));
  }
}
