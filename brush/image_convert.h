// Conversions of host image data for the add-on's interface.
#pragma once

#include <cstdint>

// The element count of a host Python GPU buffer: the product of its extents'
// low 32 bits (each a signed int), 1 without dimensions, in 64 bits. False
// when the product does not fit.
bool gpu_buffer_element_count(const void* gpu_buffer, int64_t* count);

// Writes the bytes of the image that a host Python image object wraps into the
// float data of a host Python GPU buffer, each byte / 255 (255 maps to exactly
// 1.0). The buffer's element count is the product of its extents' low 32 bits, 1
// without dimensions; the image's is width x height x planes. Returns false and
// writes nothing for a NULL argument or an image object whose image is gone, when
// the counts differ, or when there is something to convert but the image has no
// byte pixels or the buffer no data. Both counts are taken in 64 bits, so large
// shapes cannot wrap into a false match.
bool imbuf_to_float_buffer_convert(const void* pyimbuf, void* gpu_buffer);
