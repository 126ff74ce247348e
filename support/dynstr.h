// String builder: appended pieces are copied and joined on request. Memory comes
// from the allocator, or from the builder's own arena.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "support/strings.h"

struct MemArena;

struct DynStrElem {
  DynStrElem* next;
  char* str;
};

struct DynStr {
  DynStrElem* first;
  DynStrElem* last;
  int32_t total_len;
  MemArena* arena;  // owns elements and copies when set
};

// Builders are 32-byte allocator blocks "DynStr"; creation gives null when the
// allocator does, and a piece whose copy cannot be allocated is dropped.

// Empty builder whose pieces come from the allocator.
DynStr* dynstr_new();
// Empty builder whose pieces come from its own arena.
DynStr* BLI_dynstr_new_memarena();
void dynstr_append(DynStr* ds, const char* str);
// Appends at most `len` bytes of `str`.
void dynstr_nappend(DynStr* ds, const char* str, int32_t len);
void BLI_dynstr_appendf(DynStr* ds, const char* format, ...) STRING_PRINTF_ATTR(2, 3);
void dynstr_vappendf(DynStr* ds, const char* format, va_list args) STRING_PRINTF_ATTR(2, 0);
int32_t dynstr_get_len(const DynStr* ds);
// Concatenation in a new allocator block "dynstr_cstring" (caller frees).
char* dynstr_cstring(const DynStr* ds);
// Writes the concatenation and a NUL into `out`, which holds dynstr_get_len() + 1
// bytes.
void dynstr_get_cstring_into(const DynStr* ds, char* out);
void dynstr_clear(DynStr* ds);
void dynstr_free(DynStr* ds);
