// Curve-to-hair conversion: hair i of a particle system takes the shape of
// spline i of a curve object, its root snapped onto the nearest tessellated face
// of the emitter's evaluated mesh. Works in place on the host's particle data;
// allocates nothing of the host's.
#pragma once

#include <cstdint>

// One conversion's context, built before the range starts and only read by the
// per-hair tasks.
struct CurveToHairContext {
  float curve_to_emitter[4][4];  // inverse emitter world matrix x curve world matrix
  void* emitter;                 // Object
  void* psys;                    // ParticleSystem
  void* mesh;                    // evaluated emitter mesh (Mesh with tessellated faces)
  void* const* splines;          // HostCurveSpline pointers in list order
  int32_t spline_count;          // entries of splines: the splines that get a hair
};

// Converts min(particle count, spline count) hairs of `psys` (a ParticleSystem of
// the Object `emitter`) from the splines of the curve Object `curve`, as a
// parallel range after recording the worker count. Writes the emitter's inverse
// world matrix, each converted particle's root (face, cached index -1, weights),
// key count (lowered only, never raised), key positions and times, then sets the
// system's edited flag and its update request. Hairs and splines beyond the
// shorter list are left alone.
//
// Without a particle-system modifier of `psys` on the emitter, without its
// evaluated mesh, or when that mesh has no tessellated faces, no hair can be
// rooted: nothing at all is written.
void curve_to_hair_convert(void* emitter, void* psys, void* curve);

// The per-hair task: hair `index` from spline `index` of the context. A spline
// without a point array gives a keyless hair; a hair left with at most one key
// keeps its root and key.
void curve_to_hair_convert_one(const CurveToHairContext* ctx, int index);
