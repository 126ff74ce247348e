// Hair matrices of one edit point for the per-point kernels that need them
// (roughen, attract): the per-key range driver hands them to per-key kernels,
// per-point kernels compute their own.
#pragma once

#include "brush/stroke_context.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"

// H (hair to world) and H^-1 of the point's particle; identity when the edit
// cache has no particle system or it keeps its hair in world space.
inline void brush_point_hair_matrices(const BrushStrokeContext* ctx, int32_t point_index, float hair_to_world[4][4],
                                      float world_to_hair[4][4]) {
  mat4_identity(hair_to_world);
  mat4_identity(world_to_hair);
  void* psys = host_get(ctx->edit, host::ParticleEditCache::particle_system);
  if (psys == nullptr || (host_get(psys, host::ParticleSystem::flag) & PSYS_GLOBAL_HAIR)) return;
  const void* modifier = host_get(ctx->edit, host::ParticleEditCache::modifier);
  const void* mesh = modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
  const int emit_from = host_get(host_get(psys, host::ParticleSystem::settings), host::HostParticleSettings::emit_from);
  const void* particle =
      host_elem(host_get(psys, host::ParticleSystem::particles), host::ParticleData::stride, point_index);
  psys_hair_to_world_matrix(ctx->object, mesh, emit_from, particle, hair_to_world);
  mat4_invert(world_to_hair, hair_to_world);
}
