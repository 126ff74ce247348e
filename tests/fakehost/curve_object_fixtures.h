// Curve objects of the fake host, laid out for the build's host version: an
// Object whose data is a Curve holding a list of splines. Plain (poly, NURBS)
// splines keep their points in 36-byte records (position, then w = 1, the rest
// poison); Bezier splines in 72-byte records whose two handles sit at
// position - (1, 2, 3) and position + (1, 2, 3), so that reading a handle in
// place of the position shows. Every record and array belongs to the FakeHost.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// A curve object with the given column-major world matrix (NULL: identity) and a
// Curve without splines.
FAKEHOST_API void* fakehost_curve_object(FakeHost* host, const float* world16);

// Appends a spline to the curve object's list and returns it. `type` is the
// spline type (1 Bezier). `positions` holds 3 floats per point; for a Bezier
// spline count_u points, otherwise count_u x count_v points when count_v is
// above 0, else count_u (a negative total counts as 0). NULL positions give a
// spline with the counts but no point arrays. The array of the other kind is
// always NULL.
FAKEHOST_API void* fakehost_curve_add_spline(FakeHost* host, void* curve_object, int type, const float* positions,
                                             int count_u, int count_v);
