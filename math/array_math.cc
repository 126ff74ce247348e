/*
 * Implements each operation of the header as one ARRAY_BACKWARD loop in which element i is
 * computed from index i of its sources alone, so an in-place call such as array_add(p, p, n)
 * doubles p. Integer fills convert the int32 value to the element type on every store.
 */
#include "math/array_math.h"

// Backward loops: i runs n - 1 down to 0; a negative n runs no iteration.
#define ARRAY_BACKWARD(i, n) for (int32_t i = (n) - 1; i >= 0; i--)

void array_fill_int(int32_t* p, int32_t n, int32_t value) {
  ARRAY_BACKWARD(i, n) p[i] = value;
}
void array_fill_short(int16_t* p, int32_t n, int32_t value) {
  ARRAY_BACKWARD(i, n) p[i] = int16_t(value);
}
void array_fill_ushort(uint16_t* p, int32_t n, int32_t value) {
  // Unsigned conversion wraps modulo 65536: 70000 stores as 4464.
  ARRAY_BACKWARD(i, n) p[i] = uint16_t(value);
}
void array_fill_byte(uint8_t* p, int32_t n, int32_t value) {
  // Wraps modulo 256: 300 stores as 44.
  ARRAY_BACKWARD(i, n) p[i] = uint8_t(value);
}
void array_fill_float(float* p, int32_t n, float value) {
  ARRAY_BACKWARD(i, n) p[i] = value;
}
// Example: start INT32_MAX gives p[0] == INT32_MAX and p[1] == INT32_MIN.
void array_range_int(int32_t* p, int32_t n, int32_t start) {
  // Formed in unsigned arithmetic: no signed overflow past INT32_MAX.
  ARRAY_BACKWARD(i, n) p[i] = int32_t(uint32_t(start) + uint32_t(i));
}
void array_range_uint(uint32_t* p, int32_t n, uint32_t start) {
  // Unsigned addition wraps the same way without any cast of the sum.
  ARRAY_BACKWARD(i, n) p[i] = start + uint32_t(i);
}
void array_range_float(float* p, int32_t n, float start, float step) {
  // Each element is computed from its index, not by adding step repeatedly, so rounding does not
  // accumulate: start 1, step 0.5, n 3 gives 1, 1.5, 2.
  ARRAY_BACKWARD(i, n) p[i] = float(i) * step + start;
}
void array_negate(float* p, int32_t n) {
  ARRAY_BACKWARD(i, n) p[i] = -p[i];
}
void array_negate_copy(float* d, const float* s, int32_t n) {
  ARRAY_BACKWARD(i, n) d[i] = -s[i];
}
void array_scale(float* p, int32_t n, float f) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] * f;
}
void array_scale_copy(float* d, const float* s, int32_t n, float f) {
  ARRAY_BACKWARD(i, n) d[i] = s[i] * f;
}
void array_mul(float* p, const float* q, int32_t n) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] * q[i];
}
void array_mul_copy(float* d, const float* a, const float* b, int32_t n) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] * b[i];
}
void array_add(float* p, const float* q, int32_t n) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] + q[i];
}
void array_add_copy(float* d, const float* a, const float* b, int32_t n) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] + b[i];
}
void array_sub(float* p, const float* q, int32_t n) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] - q[i];
}
void array_sub_copy(float* d, const float* a, const float* b, int32_t n) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] - b[i];
}
void array_madd(float* p, const float* q, int32_t n, float f) {
  // In-place multiply-add p[i] + q[i] * f, e.g. 1 + 2 * 3 = 7.
  ARRAY_BACKWARD(i, n) p[i] = p[i] + q[i] * f;
}
void array_madd_copy(float* d, const float* a, const float* b, int32_t n, float f) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] + b[i] * f;
}
void array_msub(float* p, const float* q, int32_t n, float f) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] - q[i] * f;
}
void array_msub_copy(float* d, const float* a, const float* b, int32_t n, float f) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] - b[i] * f;
}
void array_lerp(float* p, const float* q, int32_t n, float t) {
  // s is formed once; t 0.25 with p 4 and q 8 gives 4 * 0.75 + 8 * 0.25 = 5.
  const float s = 1.0f - t;
  ARRAY_BACKWARD(i, n) p[i] = p[i] * s + q[i] * t;
}
void array_add_double(double* p, const double* q, int32_t n) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] + q[i];
}
void array_add_copy_double(double* d, const double* a, const double* b, int32_t n) {
  ARRAY_BACKWARD(i, n) d[i] = a[i] + b[i];
}
void array_scale_double(double* p, int32_t n, double f) {
  ARRAY_BACKWARD(i, n) p[i] = p[i] * f;
}
// r may be a or b, since each component reads only its own index.
void dvec3_lerp(double r[3], const double a[3], const double b[3], double t) {
  const double s = 1.0 - t;
  for (int i = 2; i >= 0; i--) r[i] = a[i] * s + b[i] * t;
}
void dvec2_lerp(double r[2], const double a[2], const double b[2], double t) {
  const double s = 1.0 - t;
  for (int i = 1; i >= 0; i--) r[i] = a[i] * s + b[i] * t;
}
