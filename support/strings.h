// Bounded string copies and formatting and the unique-name rule ("UVMap.001").
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define STRING_PRINTF_ATTR(fmt_index, first_arg) \
  __attribute__((format(printf, fmt_index, first_arg)))

// Copies at most capacity - 1 bytes of `src` (stopping at its NUL) and always
// terminates; capacity 0 writes nothing. Returns `dst`.
char* string_copy_bounded(char* dst, const char* src, size_t capacity);

// printf into `buf`, always NUL-terminated (at capacity - 1 when cut or when the
// formatter failed); capacity 0 writes nothing. Returns the formatter's result:
// the full length the output would have had, or -1.
int string_format(char* buf, size_t capacity, const char* format, ...) STRING_PRINTF_ATTR(3, 4);
int string_vformat(char* buf, size_t capacity, const char* format, va_list args)
    STRING_PRINTF_ATTR(3, 0);

// Copies whole UTF-8 sequences while each fits together with the NUL, then
// terminates (capacity 0 writes nothing). A sequence cut short by the source's NUL
// is not copied. Returns the bytes written without the NUL.
size_t string_copy_utf8(char* dst, const char* src, size_t capacity);

// Length of `s`, reading at most `max` bytes.
size_t string_length_bounded(const char* s, size_t max);

// Splits "base<delim><digits>" into base length and number (0 when there is no
// number suffix). The number is the digits' value cut to signed 32 bits, 0 when
// negative.
size_t string_split_name_number(const char* name, char delim, int64_t* r_number);

// True when `name` is in use; `data` is the caller's.
typedef bool (*StringTakenFn)(void* data, const char* name);

// Makes `name` (a buffer of `capacity` bytes) unique by appending or bumping a
// "<delim>NNN" suffix; an empty name starts as `default_name`. Returns true when
// the name was changed, false when it was free already.
bool string_make_unique(StringTakenFn is_taken, void* data, const char* default_name, char delim,
                        char* name, size_t capacity);

// printf into a new allocator block "dynstr_cstring"; null on failure.
char* string_format_new(const char* format, ...) STRING_PRINTF_ATTR(1, 2);
