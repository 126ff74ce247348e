// The host's curve widgets (curve_mapping): up to four curves of control points,
// each with a 257-point evaluation table over its table range. Evaluation reads
// the table only; the builders replace a curve's table as the host itself does.
//
// Records are host memory (void*). A curve_mapping holds four curve_mapping_curve
// records inline; curve c is curve_mapping_curve_at(cumap, c). Arrays are blocks of
// the allocator (support/mem.h) and are freed through it when replaced.
#pragma once

#include <cstdint>

#include "hostdata/host_layout.h"

// Curve c (0 to 3) of a curve_mapping.
inline void* curve_mapping_curve_at(void* cumap, int c) {
  return static_cast<unsigned char*>(cumap) + host::curve_mapping::curves.offset +
         host::curve_mapping_curve::stride * c;
}
inline const void* curve_mapping_curve_at(const void* cumap, int c) {
  return static_cast<const unsigned char*>(cumap) + host::curve_mapping::curves.offset +
         host::curve_mapping_curve::stride * c;
}

// Value of curve `curve` at x from its table: linear between table points, held
// (or, with the extrapolation flag, extended along the end slopes) beyond the ends,
// and with the clipping flag clamped to the current rectangle's y range. The curve
// must have a table.
float curve_mapping_evaluate(const void* cumap, int curve, float x);
// The same for one curve without the final clamp; flags is the curve_mapping's
// flag word.
float curve_mapping_curve_evaluate(const int32_t* flags, const void* curve, float x);

// Rebuilds the table of every curve that has control points (an array and a count
// of at least 1), first moving selected points back inside the clip rectangle when
// clipping is on and sorting the points by x. Each rebuilt curve bumps the changed
// timestamp; the current curve index is restored afterwards. Curves without points
// keep their old tables.
void curve_mapping_rebuild_all_tables(void* cumap);

// Replaces the curve's evaluation table with one built from its control points,
// which must be sorted by x. Leaves the curve unchanged when it has no points. A
// single point gives a flat table at its y.
void curve_mapping_table_build(const void* cumap, void* curve);

// Writes steps + 1 values of the cubic Bezier q0..q3 at equal parameter steps,
// stride_bytes apart.
void bezier_forward_diff(float q0, float q1, float q2, float q3, float* out, int steps, int stride_bytes);

// Shortens both handles of the segment key1-key2 so that it stays single-valued
// in x. Points are (x, y).
void bezier_segment_correct(const float key1[2], float handle1[2], float handle2[2], const float key2[2]);

// Drops the interior points whose flags share a bit with mask (first and last
// point always stay) into a new array; the old one is freed. No change for fewer
// than two points.
void curve_mapping_curve_remove_points(void* curve, int mask);

// Clips and sorts the current curve's points and rebuilds its table; with
// remove_doubles and more than two points, first merges the first pair of
// consecutive points closer than 1% of the clip width.
void curve_mapping_changed(void* cumap, bool remove_doubles);

// Frees the three arrays of each curve and clears their pointers.
void curve_mapping_free_data(void* cumap);
// The same, then frees the record itself (a block of the allocator); null is a
// no-op.
void curve_mapping_free(void* cumap);

// A copy of the record (a new block) with its own copies of every curve's arrays;
// null when allocation fails.
void* curve_mapping_copy(const void* cumap);
