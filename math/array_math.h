// Element-wise arithmetic on plain arrays: destination first, then sources, then the
// element count, then any value or factor. Every loop runs from the last element to
// the first, so a destination at or above its source still gives the result of
// separate arrays. A count of 0 or below writes nothing.
#pragma once

#include <cstdint>

void array_fill_int(int32_t* p, int32_t n, int32_t value);
void array_fill_short(int16_t* p, int32_t n, int32_t value);
void array_fill_ushort(uint16_t* p, int32_t n, int32_t value);
void array_fill_byte(uint8_t* p, int32_t n, int32_t value);
void array_fill_float(float* p, int32_t n, float value);
// start + i, wrapping in 32 bits.
void array_range_int(int32_t* p, int32_t n, int32_t start);
void array_range_uint(uint32_t* p, int32_t n, uint32_t start);
// i * step + start with i converted to float.
void array_range_float(float* p, int32_t n, float start, float step);
void array_negate(float* p, int32_t n);
void array_negate_copy(float* d, const float* s, int32_t n);
void array_scale(float* p, int32_t n, float f);
void array_scale_copy(float* d, const float* s, int32_t n, float f);
void array_mul(float* p, const float* q, int32_t n);
void array_mul_copy(float* d, const float* a, const float* b, int32_t n);
void array_add(float* p, const float* q, int32_t n);
void array_add_copy(float* d, const float* a, const float* b, int32_t n);
void array_sub(float* p, const float* q, int32_t n);
void array_sub_copy(float* d, const float* a, const float* b, int32_t n);
void array_madd(float* p, const float* q, int32_t n, float f);
void array_madd_copy(float* d, const float* a, const float* b, int32_t n, float f);
void array_msub(float* p, const float* q, int32_t n, float f);
void array_msub_copy(float* d, const float* a, const float* b, int32_t n, float f);
void array_lerp(float* p, const float* q, int32_t n, float t);
void array_add_double(double* p, const double* q, int32_t n);
void array_add_copy_double(double* d, const double* a, const double* b, int32_t n);
void array_scale_double(double* p, int32_t n, double f);
void dvec3_lerp(double r[3], const double a[3], const double b[3], double t);
void dvec2_lerp(double r[2], const double a[2], const double b[2], double t);
