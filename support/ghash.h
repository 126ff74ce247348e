// Chained hash table keyed by opaque pointers, with prime bucket counts and entries
// from an element pool. The same record serves as a hash set.
#pragma once

#include <cstdint>

struct Mempool;

extern "C" {

typedef uint32_t (*GHashHashFn)(const void* key);
// False when the keys are equal (query key first, stored key second).
typedef bool (*GHashCmpFn)(const void* a, const void* b);
typedef void (*GHashFreeFn)(void* key_or_value);
typedef void* (*GHashCopyFn)(const void* key_or_value);

enum {
  GHASH_ALLOW_SHRINK = 2,
  GHASH_IS_SET = 0x10000,
};

struct GHashEntry {
  GHashEntry* next;
  void* key;
  void* value;  // absent in the entries of a set
};

struct GHash {
  GHashHashFn hash;
  GHashCmpFn cmp;
  GHashEntry** buckets;
  Mempool* entry_pool;
  uint32_t bucket_count;
  uint32_t grow_limit;
  uint32_t shrink_limit;
  uint32_t prime_index;
  uint32_t min_prime_index;
  uint32_t entry_count;
  uint32_t flags;
};
typedef GHash GSet;

struct GHashIterator {
  GHash* table;
  GHashEntry* entry;  // null at the end
  uint32_t bucket;
};

// Creation returns null (nothing kept) when an allocation fails.
GHash* ghash_create(GHashHashFn hash, GHashCmpFn cmp, const char* name);
GHash* ghash_create_reserved(GHashHashFn hash, GHashCmpFn cmp, const char* name, uint32_t reserve);
GSet* ghash_set_create(GHashHashFn hash, GHashCmpFn cmp, const char* name);
GSet* ghash_set_create_reserved(GHashHashFn hash, GHashCmpFn cmp, const char* name, uint32_t reserve);
GHash* ghash_copy(const GHash* table, GHashCopyFn key_copy, GHashCopyFn value_copy);
GSet* ghash_set_copy(const GSet* set, GHashCopyFn key_copy);
void ghash_destroy(GHash* table, GHashFreeFn key_free, GHashFreeFn value_free);
void ghash_set_destroy(GSet* set, GHashFreeFn key_free);

// Internal: replaces the bucket array and re-hashes every entry. False (table
// unchanged) when the new array cannot be allocated.
bool ghash_buckets_resize(GHash* table, uint32_t bucket_count);
void ghash_reserve(GHash* table, uint32_t count);
uint32_t ghash_len(const GHash* table);
uint32_t ghash_set_len(const GSet* set);
uint32_t ghash_bucket_count(const GHash* table);
uint32_t ghash_set_bucket_count(const GSet* set);
void ghash_flag_set(GHash* table, uint32_t flags);
void ghash_flag_clear(GHash* table, uint32_t flags);
void ghash_set_flag_set(GSet* set, uint32_t flags);
void ghash_set_flag_clear(GSet* set, uint32_t flags);

// Insertions never look for an equal key. An entry that cannot be allocated
// aborts: insertion has no failure result.
void ghash_insert(GHash* table, void* key, void* value);
void ghash_set_insert(GSet* set, void* key);
bool ghash_reinsert(GHash* table, void* key, void* value, GHashFreeFn key_free, GHashFreeFn value_free);
bool ghash_set_reinsert(GSet* set, void* key, GHashFreeFn key_free);
bool ghash_set_add(GSet* set, void* key);
void* ghash_replace_key(GHash* table, void* key);
void* ghash_set_replace_key(GSet* set, void* key);

void* ghash_lookup(const GHash* table, const void* key);
void* ghash_lookup_default(const GHash* table, const void* key, void* fallback);
void** ghash_lookup_slot(GHash* table, const void* key);
void* ghash_set_lookup_key(const GSet* set, const void* key);
bool ghash_has_key(const GHash* table, const void* key);
bool ghash_set_has_key(const GSet* set, const void* key);
bool ghash_ensure_slot(GHash* table, void* key, void*** value_slot);
bool ghash_ensure_slots(GHash* table, void* key, void*** key_slot, void*** value_slot);
bool ghash_set_ensure_slot(GSet* set, void* key, void*** key_slot);

bool ghash_remove(GHash* table, const void* key, GHashFreeFn key_free, GHashFreeFn value_free);
bool ghash_set_remove(GSet* set, const void* key, GHashFreeFn key_free);
void* ghash_pop_value(GHash* table, const void* key, GHashFreeFn key_free);
void* ghash_set_pop_key(GSet* set, const void* key);
bool ghash_pop_any(GHash* table, uint32_t* cursor, void** key, void** value);
bool ghash_set_pop_any(GSet* set, uint32_t* cursor, void** key);
void ghash_clear_reserve(GHash* table, GHashFreeFn key_free, GHashFreeFn value_free, uint32_t reserve);
void ghash_set_clear_reserve(GSet* set, GHashFreeFn key_free, uint32_t reserve);
void ghash_clear(GHash* table, GHashFreeFn key_free, GHashFreeFn value_free);
void ghash_set_clear(GSet* set, GHashFreeFn key_free);

GHashIterator* ghash_iterator_new(GHash* table);
void ghash_iterator_init(GHashIterator* iter, GHash* table);
void ghash_iterator_step(GHashIterator* iter);
void ghash_iterator_free(GHashIterator* iter);

double ghash_statistics(const GHash* table, double* load, double* variance, double* empty_share,
                        double* overloaded_share, int* longest_chain);
double ghash_set_statistics(const GSet* set, double* load, double* variance, double* empty_share,
                            double* overloaded_share, int* longest_chain);
double ghash_quality(const GHash* table);
double ghash_set_quality(const GSet* set);

}  // extern "C"

inline bool ghash_iterator_done(const GHashIterator* iter) { return iter->entry == nullptr; }
inline void* ghash_iterator_key(const GHashIterator* iter) { return iter->entry->key; }
inline void* ghash_iterator_value(const GHashIterator* iter) { return iter->entry->value; }
