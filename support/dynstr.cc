// String builder: a list of copied pieces, joined once at the end.
#include "support/dynstr.h"

#include <cstdio>
#include <cstring>

#include "support/arena.h"
#include "support/mem.h"

namespace {

// Without an arena, each element and each copy is its own allocator block tagged with `name`;
// arena pieces are never freed one by one.
void* piece_alloc(DynStr* ds, uint64_t size, const char* name) {
  return ds->arena != nullptr ? memarena_alloc(ds->arena, size) : mem_malloc(size, name);
}

// Copies `len` bytes plus a NUL into a new element linked at the tail, so pieces keep append
// order. If either allocation fails, the piece is dropped and total_len is unchanged; an element
// already taken from the arena stays there until the arena is cleared.
void append_bytes(DynStr* ds, const char* str, size_t len) {
  DynStrElem* elem = static_cast<DynStrElem*>(piece_alloc(ds, sizeof(DynStrElem), "DynStrElem"));
  char* copy = elem != nullptr ? static_cast<char*>(piece_alloc(ds, len + 1, "DynStrElem str"))
                               : nullptr;
  if (copy == nullptr) {
    if (elem != nullptr && ds->arena == nullptr) mem_free(elem);
    return;
  }
  memcpy(copy, str, len);
  copy[len] = '\0';
  elem->next = nullptr;
  elem->str = copy;
  if (ds->last != nullptr) {
    ds->last->next = elem;
  }
  else {
    ds->first = elem;
  }
  ds->last = elem;
  ds->total_len += int32_t(len);
}

DynStr* new_builder(MemArena* arena) {
  DynStr* ds = static_cast<DynStr*>(mem_malloc(sizeof(DynStr), "DynStr"));
  if (ds == nullptr) return nullptr;
  ds->first = nullptr;
  ds->last = nullptr;
  ds->total_len = 0;
  ds->arena = arena;
  return ds;
}

}  // namespace

// Three pointers plus the int32 length padded to pointer alignment give the 32-byte block the
// header describes.
static_assert(sizeof(DynStr) == 32);

DynStr* dynstr_new() { return new_builder(nullptr); }

DynStr* BLI_dynstr_new_memarena() {
  MemArena* arena = memarena_create(16376, "BLI_dynstr_new_memarena");
  if (arena == nullptr) return nullptr;
  DynStr* ds = new_builder(arena);
  // With no builder to own it the arena would be unreachable, so it is destroyed here.
  if (ds == nullptr) memarena_destroy(arena);
  return ds;
}

void dynstr_append(DynStr* ds, const char* str) { append_bytes(ds, str, strlen(str)); }

void dynstr_nappend(DynStr* ds, const char* str, int32_t len) {
  // strnlen stops at a NUL inside the first `len` bytes, so "ab" with len 5 appends 2 bytes; a len
  // of zero or less still appends an empty piece.
  append_bytes(ds, str, len > 0 ? strnlen(str, size_t(len)) : 0);
}

void dynstr_vappendf(DynStr* ds, const char* format, va_list args) {
  char fixed[256];
  va_list attempt;
  va_copy(attempt, args);
  // vsnprintf reports the full length it needed, so a 300-character result gives n = 300 and is
  // formatted again into a 301-byte block. Each attempt takes its own va_copy because a va_list
  // can be consumed only once.
  const int n = vsnprintf(fixed, sizeof(fixed), format, attempt);
  va_end(attempt);
  if (n >= 0 && size_t(n) < sizeof(fixed)) {
    append_bytes(ds, fixed, size_t(n));
    return;
  }
  if (n >= 0) {
    char* text = static_cast<char*>(mem_calloc(uint64_t(n) + 1, "BLI_dynstr_appendf"));
    if (text == nullptr) return;
    va_copy(attempt, args);
    vsnprintf(text, size_t(n) + 1, format, attempt);
    va_end(attempt);
    append_bytes(ds, text, size_t(n));
    mem_free(text);
    return;
  }
  // The formatter failed: retry with growing blocks before giving up.
  for (size_t size = 512; size <= 65536; size *= 2) {
    char* text = static_cast<char*>(mem_calloc(size, "BLI_dynstr_appendf"));
    if (text == nullptr) break;
    va_copy(attempt, args);
    const int m = vsnprintf(text, size, format, attempt);
    va_end(attempt);
    if (m >= 0 && size_t(m) < size) {
      append_bytes(ds, text, size_t(m));
      mem_free(text);
      return;
    }
    mem_free(text);
  }
  fputs("BLI_dynstr_append text too long or format error.\n", stderr);
}

void BLI_dynstr_appendf(DynStr* ds, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dynstr_vappendf(ds, format, args);
  va_end(args);
}

int32_t dynstr_get_len(const DynStr* ds) { return ds->total_len; }

void dynstr_get_cstring_into(const DynStr* ds, char* out) {
  char* p = out;
  // Each piece is measured with strlen, so `out` must hold total_len + 1 bytes, which is exactly
  // what dynstr_cstring allocates.
  for (const DynStrElem* elem = ds->first; elem != nullptr; elem = elem->next) {
    const size_t len = strlen(elem->str);
    memcpy(p, elem->str, len);
    p += len;
  }
  *p = '\0';
}

char* dynstr_cstring(const DynStr* ds) {
  char* out = static_cast<char*>(mem_malloc(uint64_t(ds->total_len) + 1, "dynstr_cstring"));
  if (out != nullptr) dynstr_get_cstring_into(ds, out);
  return out;
}

void dynstr_clear(DynStr* ds) {
  // Clearing the arena releases every element and copy at once. Both branches then reset the
  // fields, so the builder can be reused.
  if (ds->arena != nullptr) {
    memarena_clear(ds->arena);
  }
  else {
    for (DynStrElem* elem = ds->first; elem != nullptr;) {
      DynStrElem* next = elem->next;
      mem_free(elem->str);
      mem_free(elem);
      elem = next;
    }
  }
  ds->first = nullptr;
  ds->last = nullptr;
  ds->total_len = 0;
}

void dynstr_free(DynStr* ds) {
  // The builder record itself always comes from mem_malloc, so it is freed after its pieces in
  // both branches.
  if (ds->arena != nullptr) {
    memarena_destroy(ds->arena);
  }
  else {
    dynstr_clear(ds);
  }
  mem_free(ds);
}

char* string_format_new(const char* format, ...) {
  DynStr* ds = dynstr_new();
  if (ds == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  dynstr_vappendf(ds, format, args);
  va_end(args);
  char* out = dynstr_cstring(ds);
  dynstr_free(ds);
  return out;
}
