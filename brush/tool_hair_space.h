// Hair matrices of one edit point for the point kernels that need them (tip drag,
// orient, sweep, rotate, swing, roughen, attract). Hair kept in world space (or an
// edit cache without a particle system, or a point without a particle) has no
// hair frame: both are the identity.
#pragma once

#include "brush/edit_access.h"
#include "brush/stroke_context.h"
#include "hostdata/edit_cache.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"

// Which space the hair matrix maps to.
enum class HairSpaceTarget { world, object };

// to_space (hair -> world or object) and from_space, its inverse.
inline void brush_point_hair_matrices(const BrushStrokeContext* ctx, int32_t point_index, HairSpaceTarget target,
                                      float to_space[4][4], float from_space[4][4]) {
  mat4_identity(to_space);
  mat4_identity(from_space);
  // Without a particle system, or past the particle count, no particle gives the
  // point a frame.
  const void* particle = edit_point_particle(ctx->edit, point_index);
  if (particle == nullptr) return;
  const void* psys = host_get(ctx->edit, EditCache::particle_system);
  if (host_get(psys, Psys::flag) & Psys::flag_global_hair) return;
  const void* mesh = edit_final_mesh(ctx->edit);
  const int emit_from = psys_emit_from(psys);
  if (target == HairSpaceTarget::world) {
    psys_hair_to_world_matrix(ctx->object, mesh, emit_from, particle, to_space);
  } else {
    psys_hair_to_object_matrix(ctx->object, mesh, emit_from, particle, to_space);
  }
  mat4_invert(from_space, to_space);
}

// Falloff radius of the point kernels: the world radius for the 3-D brush.
inline float brush_point_falloff_radius(const BrushStrokeContext* ctx) {
  return brush_is_3d(ctx) ? ctx->rad_3d : ctx->radius_px;
}
