// Hair colours kept in the "hair_color__" ID property of a particle system's
// settings: an array of doubles, red, green, blue per parent hair in particle
// order. The add-on's Python code creates the property; these functions edit,
// resize and read it in place and do nothing when it is absent. Its data block
// belongs to the host, so it is replaced through our allocator (host block
// header) under the name "hair_color__".
#pragma once

#include <cstdint>

// The property itself is found with hair_color_property_find
// (hostdata/edit_cache.h), which the colour brush and the drawing module share.

// Colour-group operation over hairs 0 .. min(length / 3, particle count) - 1:
//   0  selected hairs (any key selected) get `rgb`
//   1  hairs of colour `rgb` become black
//   2  hairs of colour `rgb` get every key selected, all others deselected
//   3  hairs of colour `rgb` get every key selected, others are left alone
// Colours compare bit for bit. Other ops do nothing. Runs as a parallel range.
void hair_color_group_apply(void* psys, const double rgb[3], int op);

// Distinct colours in ascending (red, green, blue) order, compared as values
// (-0.0 equals 0.0; NaNs equal each other and sort above every number). Returns a system-heap array of 3 doubles per colour, which
// the caller frees, and sets *count to the number of doubles; NULL with *count
// unwritten when there is no property or no whole colour in it.
double* hair_color_groups_collect(void* psys, int* count);

// Grows the array by `add` doubles (3 per new hair), zero-filled. Nothing
// without the property or its data, for a negative `add`, or when the new
// length would not fit an int; a failed allocation keeps the old array.
void hair_color_array_extend(void* psys, int add);

// Keeps the rows of hairs keep[0 .. n - 1], in that order; an index without a
// row (negative, or from length / 3 on) gives a black row. Nothing without the property or its data, for a
// negative n, or when 3n would not fit an int; a failed allocation keeps the
// old array.
void hair_color_array_shrink(void* psys, const int* keep, int n);

// Writes the colour of every edit path that has segments, as 3 floats, to
// `out` (room for `capacity` floats) in path order, looking the property up in
// the settings' original when there is one. False without edit data (of the
// system or its original) or without an edit path cache, and, writing nothing,
// when the rows to write do not fit, `out` is NULL or the property has a
// length but no data; true otherwise, also when there was nothing to write.
bool hair_color_array_to_buffer(void* psys, float* out, int64_t capacity);

// The same into a BPyGPUBuffer's float data, its capacity the buffer's
// element count.
bool hair_color_array_to_gpu_buffer(void* psys, void* gpu_buffer);
