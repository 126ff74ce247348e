/*
 * Chained hash map and set that share one record. Bucket counts come from a prime table, and
 * entries come from a pool of 16-byte (set) or 24-byte (map) elements. Each bucket holds a singly
 * linked chain, and new entries are pushed at its head. Insertion and removal adjust entry_count
 * and may then move the table to another prime index, which re-hashes every entry into a fresh
 * bucket array. Growth starts once entry_count passes three quarters of the bucket count;
 * shrinking needs GHASH_ALLOW_SHRINK, starts below three sixteenths and never goes below
 * min_prime_index. Iterators walk the buckets in order and each chain from its head.
 */
#include "support/ghash.h"

#include <cstdlib>
#include <cstring>

#include "support/mem.h"
#include "support/mempool.h"

namespace {

// Bucket counts in growth order, each roughly double the one before; prime_index indexes this
// table, and kMaxPrimeIndex is its last index.
constexpr uint32_t kPrimes[27] = {
    5,       11,      17,      37,      67,       131,      257,      521,       1031,
    2053,    4099,    8209,    16411,   32771,    65537,    131101,   262147,    524309,
    1048583, 2097169, 4194319, 8388617, 16777259, 33554467, 67108879, 134217757, 268435459,
};
constexpr uint32_t kMaxPrimeIndex = 26;

// For 131 buckets, growth starts past 98 entries and shrinking below 24, since 3*131/4 = 98 and
// 3*131/16 = 24 in integer division.
inline uint32_t grow_limit_of(uint32_t p) { return 3 * p / 4; }
inline uint32_t shrink_limit_of(uint32_t p) { return 3 * p / 16; }

inline bool is_set(const GHash* gh) { return gh->flags & GHASH_IS_SET; }
// The bucket depends on bucket_count, so every change of the count must re-hash all entries.
inline uint32_t bucket_of(const GHash* gh, const void* key) { return gh->hash(key) % gh->bucket_count; }

// A reserve of 3 or less gives index 0 (5 buckets, grow limit 3). Otherwise this takes the
// smallest index from 1 whose grow limit reaches the reserve: a reserve of 100 passes 131 (limit
// 98) and stops at index 6, 257 buckets (limit 192).
uint32_t prime_index_for_reserve(uint32_t reserve) {
  if (reserve <= 3) return 0;
  uint32_t i = 1;
  while (i < kMaxPrimeIndex && grow_limit_of(kPrimes[i]) < reserve) i++;
  return i;
}

// Moves the table to prime index `i`; on a failed resize nothing changes.
bool apply_prime_index(GHash* gh, uint32_t i) {
  // The same bucket count skips the re-hash, and the limits are written only after a successful
  // resize, so they always match the bucket array.
  const uint32_t p = kPrimes[i];
  if (p != gh->bucket_count && !ghash_buckets_resize(gh, p)) return false;
  gh->prime_index = i;
  gh->grow_limit = grow_limit_of(p);
  gh->shrink_limit = shrink_limit_of(p);
  return true;
}

// Always at least one step up, then further until the grow limit covers `count` or the last index
// is reached. From index 0 with 4 entries this stops at index 1, 11 buckets with limit 8.
uint32_t grown_index(const GHash* gh, uint32_t count) {
  uint32_t i = gh->prime_index;
  do {
    i++;
  } while (i < kMaxPrimeIndex && grow_limit_of(kPrimes[i]) < count);
  return i;
}

// Always at least one step down, so callers first check that prime_index is above min_prime_index;
// it stops at min_prime_index or once the shrink limit no longer exceeds `count`.
uint32_t shrunk_index(const GHash* gh, uint32_t count) {
  uint32_t i = gh->prime_index;
  do {
    i--;
  } while (i > gh->min_prime_index && shrink_limit_of(kPrimes[i]) > count);
  return i;
}

// A failed resize is ignored: the table keeps its size and tries again on the next insertion. At
// the last index the chains simply lengthen.
void grow_if_needed(GHash* gh) {
  if (gh->entry_count > gh->grow_limit && gh->prime_index < kMaxPrimeIndex) {
    apply_prime_index(gh, grown_index(gh, gh->entry_count));
  }
}

void shrink_if_allowed(GHash* gh) {
  if ((gh->flags & GHASH_ALLOW_SHRINK) && gh->entry_count < gh->shrink_limit &&
      gh->prime_index > gh->min_prime_index) {
    apply_prime_index(gh, shrunk_index(gh, gh->entry_count));
  }
}

void set_initial_sizing(GHash* gh, uint32_t reserve) {
  const uint32_t i = prime_index_for_reserve(reserve);
  // min_prime_index is set to the requested size too, so automatic shrinking never goes below the
  // size asked for at creation.
  gh->prime_index = gh->min_prime_index = i;
  gh->grow_limit = grow_limit_of(kPrimes[i]);
  gh->shrink_limit = shrink_limit_of(kPrimes[i]);
}

GHash* create(GHashHashFn hash, GHashCmpFn cmp, const char* name, uint32_t reserve, uint32_t flags) {
  GHash* gh = static_cast<GHash*>(mem_malloc(sizeof(GHash), name));
  if (!gh) return nullptr;
  gh->hash = hash;
  gh->cmp = cmp;
  // Null buckets make the first ghash_buckets_resize install its array without re-hashing
  // anything.
  gh->buckets = nullptr;
  gh->entry_pool = nullptr;
  gh->bucket_count = 5;
  gh->entry_count = 0;
  gh->flags = flags;
  set_initial_sizing(gh, reserve);
  if (!ghash_buckets_resize(gh, kPrimes[gh->prime_index])) {
    mem_free(gh);
    return nullptr;
  }
  // A set's element omits the value field, so set code must never touch e->value.
  gh->entry_pool = mempool_create((flags & GHASH_IS_SET) ? 16 : 24, 64, 64, 0);
  if (!gh->entry_pool) {
    mem_free(gh->buckets);
    mem_free(gh);
    return nullptr;
  }
  return gh;
}

GHashEntry* new_entry(GHash* gh) {
  GHashEntry* e = static_cast<GHashEntry*>(mempool_alloc(gh->entry_pool));
  // Insertion has no failure result to report a lost entry through.
  if (!e) abort();
  return e;
}

GHashEntry* insert_entry(GHash* gh, void* key, void* value) {
  // No equal key is looked for. The new entry goes to the head of its chain, so find returns it
  // ahead of any older equal entry. Growth runs after linking, so the new entry is re-hashed along
  // with the rest.
  const uint32_t b = bucket_of(gh, key);
  GHashEntry* e = new_entry(gh);
  e->next = gh->buckets[b];
  e->key = key;
  if (!is_set(gh)) e->value = value;
  gh->buckets[b] = e;
  gh->entry_count++;
  grow_if_needed(gh);
  return e;
}

GHashEntry* find(const GHash* gh, const void* key) {
  for (GHashEntry* e = gh->buckets[bucket_of(gh, key)]; e; e = e->next) {
    // The comparator returns false for equal keys, and the query key is passed first.
    if (!gh->cmp(key, e->key)) return e;
  }
  return nullptr;
}

// Unlinks the first equal entry; the caller releases it with `release_entry`.
GHashEntry* unlink(GHash* gh, const void* key) {
  GHashEntry** link = &gh->buckets[bucket_of(gh, key)];
  // Walking a pointer to the incoming link removes a chain head and a middle entry the same way.
  for (GHashEntry* e = *link; e; link = &e->next, e = e->next) {
    if (!gh->cmp(key, e->key)) {
      *link = e->next;
      return e;
    }
  }
  return nullptr;
}

void release_entry(GHash* gh, GHashEntry* e) {
  // The entry is already back in the pool when shrinking may re-hash, so callers read its key and
  // value before this call.
  mempool_free(gh->entry_pool, e);
  gh->entry_count--;
  shrink_if_allowed(gh);
}

void free_contents(GHash* gh, GHashFreeFn key_free, GHashFreeFn value_free) {
  // Keys and values are handed to the callbacks but the entries stay linked; callers free or clear
  // the entries afterwards.
  if (!key_free && !value_free) return;
  for (uint32_t b = 0; b < gh->bucket_count; b++) {
    for (GHashEntry* e = gh->buckets[b]; e; e = e->next) {
      if (key_free) key_free(e->key);
      if (value_free && !is_set(gh)) value_free(e->value);
    }
  }
}

void advance(GHashIterator* it) {
  const GHash* gh = it->table;
  // A bucket of UINT32_MAX means "before bucket 0"; the end is entry null with bucket equal to
  // bucket_count. With 5 buckets and only bucket 3 filled, init stops at bucket 3; the next step
  // finds bucket 4 empty and ends with bucket 5.
  while (!it->entry) {
    // Keeps a finished iterator finished when it is stepped again.
    if (it->bucket != UINT32_MAX && it->bucket >= gh->bucket_count) return;
    const uint32_t next = it->bucket + 1;  // UINT32_MAX wraps to bucket 0
    if (next >= gh->bucket_count) {
      it->bucket = gh->bucket_count;
      return;
    }
    it->bucket = next;
    it->entry = gh->buckets[next];
  }
}

}  // namespace

extern "C" {

GHash* ghash_create(GHashHashFn hash, GHashCmpFn cmp, const char* name) { return create(hash, cmp, name, 0, 0); }

GHash* ghash_create_reserved(GHashHashFn hash, GHashCmpFn cmp, const char* name, uint32_t reserve) {
  return create(hash, cmp, name, reserve, 0);
}

GSet* ghash_set_create(GHashHashFn hash, GHashCmpFn cmp, const char* name) {
  return create(hash, cmp, name, 0, GHASH_IS_SET);
}

GSet* ghash_set_create_reserved(GHashHashFn hash, GHashCmpFn cmp, const char* name, uint32_t reserve) {
  return create(hash, cmp, name, reserve, GHASH_IS_SET);
}

GHash* ghash_copy(const GHash* src, GHashCopyFn key_copy, GHashCopyFn value_copy) {
  // A reserve of grow_limit - 1 maps back to the source's prime index, so the copy usually gets
  // the same bucket count unless it holds more entries than that.
  const uint32_t keep_size = src->grow_limit - 1;
  const uint32_t reserve = src->entry_count > keep_size ? src->entry_count : keep_size;
  GHash* dst = create(src->hash, src->cmp, "ghash_copy", reserve, src->flags & GHASH_IS_SET);
  if (!dst) return nullptr;
  // Copies GHASH_ALLOW_SHRINK and any other flags that create did not take.
  dst->flags = src->flags;
  // Sized to the source's bucket count, so entries keep their bucket numbers.
  for (uint32_t b = 0; b < src->bucket_count; b++) {
    for (GHashEntry* e = src->buckets[b]; e; e = e->next) {
      // new_entry does not count entries or grow the table, so entry_count is set once at the end.
      // Each copied chain comes out in reverse order because entries are pushed at the head.
      GHashEntry* n = new_entry(dst);
      n->key = key_copy ? key_copy(e->key) : e->key;
      if (!is_set(src)) n->value = value_copy ? value_copy(e->value) : e->value;
      const uint32_t to = dst->bucket_count == src->bucket_count ? b : bucket_of(dst, n->key);
      n->next = dst->buckets[to];
      dst->buckets[to] = n;
    }
  }
  dst->entry_count = src->entry_count;
  return dst;
}

GSet* ghash_set_copy(const GSet* set, GHashCopyFn key_copy) { return ghash_copy(set, key_copy, nullptr); }

void ghash_destroy(GHash* gh, GHashFreeFn key_free, GHashFreeFn value_free) {
  // Callbacks run while the entries are still reachable. Destroying the pool then releases every
  // entry at once.
  free_contents(gh, key_free, value_free);
  mem_free(gh->buckets);
  mempool_destroy(gh->entry_pool);
  mem_free(gh);
}

void ghash_set_destroy(GSet* set, GHashFreeFn key_free) { ghash_destroy(set, key_free, nullptr); }

bool ghash_buckets_resize(GHash* gh, uint32_t bucket_count) {
  GHashEntry** fresh =
      static_cast<GHashEntry**>(mem_calloc(uint64_t(bucket_count) * sizeof(GHashEntry*), "ghash_buckets_resize"));
  if (!fresh) return false;
  GHashEntry** old = gh->buckets;
  const uint32_t old_count = gh->bucket_count;
  gh->bucket_count = bucket_count;
  gh->buckets = fresh;
  // The entries are re-linked rather than copied, so pointers into them stay valid; the hash
  // function is called again for each one.
  if (!old) return true;
  for (uint32_t b = 0; b < old_count; b++) {
    GHashEntry* e = old[b];
    while (e) {
      GHashEntry* next = e->next;
      const uint32_t to = gh->hash(e->key) % bucket_count;
      e->next = fresh[to];
      fresh[to] = e;
      e = next;
    }
  }
  mem_free(old);
  return true;
}

void ghash_reserve(GHash* gh, uint32_t count) {
  // A growing reserve also raises min_prime_index, so automatic shrinking never drops below this
  // size. Reserving 100 from index 0 moves to 257 buckets. Even at the last index the minimum is
  // pinned.
  if (count > gh->grow_limit) {
    if (gh->prime_index < kMaxPrimeIndex && !apply_prime_index(gh, grown_index(gh, count))) return;
    gh->min_prime_index = gh->prime_index;
  } else if (count < gh->shrink_limit) {
    if (!(gh->flags & GHASH_ALLOW_SHRINK)) return;
    if (gh->prime_index > gh->min_prime_index && !apply_prime_index(gh, shrunk_index(gh, count))) return;
    gh->min_prime_index = gh->prime_index;
  } else if (count == gh->grow_limit || count == gh->shrink_limit) {
    gh->min_prime_index = gh->prime_index;
  }
}

uint32_t ghash_len(const GHash* gh) { return gh->entry_count; }
uint32_t ghash_set_len(const GSet* set) { return set->entry_count; }
uint32_t ghash_bucket_count(const GHash* gh) { return gh->bucket_count; }
uint32_t ghash_set_bucket_count(const GSet* set) { return set->bucket_count; }
void ghash_flag_set(GHash* gh, uint32_t flags) { gh->flags |= flags; }
void ghash_flag_clear(GHash* gh, uint32_t flags) { gh->flags &= ~flags; }
void ghash_set_flag_set(GSet* set, uint32_t flags) { set->flags |= flags; }
void ghash_set_flag_clear(GSet* set, uint32_t flags) { set->flags &= ~flags; }

void ghash_insert(GHash* gh, void* key, void* value) { insert_entry(gh, key, value); }
void ghash_set_insert(GSet* set, void* key) { insert_entry(set, key, nullptr); }

bool ghash_reinsert(GHash* gh, void* key, void* value, GHashFreeFn key_free, GHashFreeFn value_free) {
  // False means an equal key was found: the old key and value go to the callbacks and are
  // overwritten in place. True means a new entry was added.
  if (GHashEntry* e = find(gh, key)) {
    if (key_free) key_free(e->key);
    if (value_free) value_free(e->value);
    e->key = key;
    e->value = value;
    return false;
  }
  insert_entry(gh, key, value);
  return true;
}

bool ghash_set_reinsert(GSet* set, void* key, GHashFreeFn key_free) {
  if (GHashEntry* e = find(set, key)) {
    if (key_free) key_free(e->key);
    e->key = key;
    return false;
  }
  insert_entry(set, key, nullptr);
  return true;
}

bool ghash_set_add(GSet* set, void* key) {
  // An existing equal key is kept, and the offered key is not stored.
  if (find(set, key)) return false;
  insert_entry(set, key, nullptr);
  return true;
}

void* ghash_replace_key(GHash* gh, void* key) {
  GHashEntry* e = find(gh, key);
  // The displaced stored key is returned for the caller to free; null means no equal key, or a
  // stored null key.
  if (!e) return nullptr;
  void* old = e->key;
  e->key = key;
  return old;
}

void* ghash_set_replace_key(GSet* set, void* key) { return ghash_replace_key(set, key); }

void* ghash_lookup(const GHash* gh, const void* key) {
  const GHashEntry* e = find(gh, key);
  // Null both when the key is absent and when the stored value is null; ghash_lookup_default or
  // ghash_has_key tell the two apart.
  return e ? e->value : nullptr;
}

void* ghash_lookup_default(const GHash* gh, const void* key, void* fallback) {
  const GHashEntry* e = find(gh, key);
  return e ? e->value : fallback;
}

void** ghash_lookup_slot(GHash* gh, const void* key) {
  GHashEntry* e = find(gh, key);
  // The slot lies in the pool entry, which resizing re-links without moving, so it stays usable
  // until that entry is removed.
  return e ? &e->value : nullptr;
}

void* ghash_set_lookup_key(const GSet* set, const void* key) {
  const GHashEntry* e = find(set, key);
  return e ? e->key : nullptr;
}

bool ghash_has_key(const GHash* gh, const void* key) { return find(gh, key) != nullptr; }
bool ghash_set_has_key(const GSet* set, const void* key) { return find(set, key) != nullptr; }

bool ghash_ensure_slot(GHash* gh, void* key, void*** value_slot) {
  if (GHashEntry* e = find(gh, key)) {
    *value_slot = &e->value;
    return true;
  }
  // A new map entry starts with a null value. True is returned only when the key already existed.
  GHashEntry* e = insert_entry(gh, key, nullptr);
  *value_slot = &e->value;
  return false;
}

bool ghash_ensure_slots(GHash* gh, void* key, void*** key_slot, void*** value_slot) {
  if (GHashEntry* e = find(gh, key)) {
    *key_slot = &e->key;
    *value_slot = &e->value;
    return true;
  }
  // The bucket comes from `key`, so the key the caller then writes into the slot must hash and
  // compare equal to it.
  GHashEntry* e = insert_entry(gh, key, nullptr);
  e->key = nullptr;  // the caller stores its own key
  *key_slot = &e->key;
  *value_slot = &e->value;
  return false;
}

bool ghash_set_ensure_slot(GSet* set, void* key, void*** key_slot) {
  if (GHashEntry* e = find(set, key)) {
    *key_slot = &e->key;
    return true;
  }
  GHashEntry* e = insert_entry(set, key, nullptr);
  e->key = nullptr;
  *key_slot = &e->key;
  return false;
}

bool ghash_remove(GHash* gh, const void* key, GHashFreeFn key_free, GHashFreeFn value_free) {
  GHashEntry* e = unlink(gh, key);
  if (!e) return false;
  if (key_free) key_free(e->key);
  // Sets have no value field, so value_free is skipped for them.
  if (value_free && !is_set(gh)) value_free(e->value);
  release_entry(gh, e);
  return true;
}

bool ghash_set_remove(GSet* set, const void* key, GHashFreeFn key_free) {
  return ghash_remove(set, key, key_free, nullptr);
}

void* ghash_pop_value(GHash* gh, const void* key, GHashFreeFn key_free) {
  GHashEntry* e = unlink(gh, key);
  if (!e) return nullptr;
  // The value is read before release_entry returns the entry to the pool; a null result is
  // ambiguous in the same way as ghash_lookup.
  void* value = e->value;
  if (key_free) key_free(e->key);
  release_entry(gh, e);
  return value;
}

void* ghash_set_pop_key(GSet* set, const void* key) {
  GHashEntry* e = unlink(set, key);
  if (!e) return nullptr;
  void* stored = e->key;
  release_entry(set, e);
  return stored;
}

bool ghash_pop_any(GHash* gh, uint32_t* cursor, void** key, void** value) {
  if (gh->entry_count == 0) {
    *key = nullptr;
    if (value) *value = nullptr;
    return false;
  }
  // A cursor outside the table, such as one left over after a shrink, restarts at bucket 0. The
  // scan wraps around and always ends, because a nonzero entry_count guarantees a filled bucket.
  uint32_t b = *cursor < gh->bucket_count ? *cursor : 0;
  while (!gh->buckets[b]) b = (b + 1) % gh->bucket_count;
  GHashEntry* e = gh->buckets[b];
  gh->buckets[b] = e->next;
  *key = e->key;
  if (value) *value = is_set(gh) ? nullptr : e->value;
  *cursor = b;
  release_entry(gh, e);
  return true;
}

bool ghash_set_pop_any(GSet* set, uint32_t* cursor, void** key) { return ghash_pop_any(set, cursor, key, nullptr); }

void ghash_clear_reserve(GHash* gh, GHashFreeFn key_free, GHashFreeFn value_free, uint32_t reserve) {
  // Keys and values are freed before the array is replaced, while the chains can still be walked.
  free_contents(gh, key_free, value_free);
  const uint32_t i = prime_index_for_reserve(reserve);
  GHashEntry** fresh =
      static_cast<GHashEntry**>(mem_calloc(uint64_t(kPrimes[i]) * sizeof(GHashEntry*), "ghash_buckets_resize"));
  if (fresh) {
    mem_free(gh->buckets);
    gh->buckets = fresh;
    gh->bucket_count = kPrimes[i];
    // Resets min_prime_index as well, so a cleared table starts over from the size given by
    // `reserve`.
    set_initial_sizing(gh, reserve);
  } else {
    // Without a new array the old one, emptied, keeps the table valid.
    memset(gh->buckets, 0, uint64_t(gh->bucket_count) * sizeof(GHashEntry*));
  }
  gh->entry_count = 0;
  if (reserve == 0) {
    // Emptying the pool releases every entry at once, which is why the chains were never unlinked
    // one by one.
    mempool_clear(gh->entry_pool);
  } else {
    mempool_clear_reserve(gh->entry_pool, reserve);
  }
}

void ghash_set_clear_reserve(GSet* set, GHashFreeFn key_free, uint32_t reserve) {
  ghash_clear_reserve(set, key_free, nullptr, reserve);
}

void ghash_clear(GHash* gh, GHashFreeFn key_free, GHashFreeFn value_free) {
  ghash_clear_reserve(gh, key_free, value_free, 0);
}

void ghash_set_clear(GSet* set, GHashFreeFn key_free) { ghash_clear_reserve(set, key_free, nullptr, 0); }

GHashIterator* ghash_iterator_new(GHash* gh) {
  GHashIterator* it = static_cast<GHashIterator*>(mem_malloc(sizeof(GHashIterator), "ghash iterator"));
  if (it) ghash_iterator_init(it, gh);
  return it;
}

void ghash_iterator_init(GHashIterator* it, GHash* gh) {
  it->table = gh;
  it->entry = nullptr;
  it->bucket = UINT32_MAX;
  // The UINT32_MAX sentinel makes the first advance start at bucket 0, leaving the iterator on the
  // first entry or already done.
  advance(it);
}

void ghash_iterator_step(GHashIterator* it) {
  // Moves along the current chain first; advance moves on to later buckets only when the chain is
  // exhausted.
  if (it->entry) it->entry = it->entry->next;
  advance(it);
}

void ghash_iterator_free(GHashIterator* it) { mem_free(it); }

double ghash_quality(const GHash* gh) {
  if (gh->entry_count == 0) return 0.0;
  double sum = 0.0;
  for (uint32_t b = 0; b < gh->bucket_count; b++) {
    double len = 0.0;
    for (GHashEntry* e = gh->buckets[b]; e; e = e->next) len += 1.0;
    sum += len * (len + 1.0);
  }
  const double n = gh->entry_count;
  const double m = gh->bucket_count;
  // The sum of len*(len+1) is divided by its expected value under uniform hashing, so 1.0 means a
  // uniform spread. Two entries in 5 buckets score 20/22 (about 0.91) when apart and 30/22 (about
  // 1.36) when sharing a bucket.
  return sum * m / (n * (n + 2.0 * m - 1.0));
}

double ghash_set_quality(const GSet* set) { return ghash_quality(set); }

double ghash_statistics(const GHash* gh, double* load, double* variance, double* empty_share,
                        double* overloaded_share, int* longest_chain) {
  const double m = gh->bucket_count;
  const double mean = double(gh->entry_count) / m;
  double var = 0.0;
  uint32_t empty = 0, overloaded = 0;
  int longest = 0;
  for (uint32_t b = 0; b < gh->bucket_count; b++) {
    int len = 0;
    for (GHashEntry* e = gh->buckets[b]; e; e = e->next) len++;
    // Variance uses the m - 1 divisor. A bucket counts as overloaded when it holds more than one
    // entry, and null output pointers are skipped.
    var += (len - mean) * (len - mean);
    empty += len == 0 ? 1 : 0;
    overloaded += len > 1 ? 1 : 0;
    if (len > longest) longest = len;
  }
  if (load) *load = mean;
  if (variance) *variance = var / (m - 1.0);
  if (empty_share) *empty_share = empty / m;
  if (overloaded_share) *overloaded_share = overloaded / m;
  if (longest_chain) *longest_chain = longest;
  return ghash_quality(gh);
}

double ghash_set_statistics(const GSet* set, double* load, double* variance, double* empty_share,
                            double* overloaded_share, int* longest_chain) {
  return ghash_statistics(set, load, variance, empty_share, overloaded_share, longest_chain);
}

}  // extern "C"
