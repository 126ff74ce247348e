/*
 * Tests the chained hash table and its set form using integer keys stored as pointers, so a key's
 * bucket is its hash modulo the bucket count. Bucket counts step through a prime table. Each size
 * sets a grow limit of buckets*3/4 and a shrink limit of buckets*3/16, and the tests trace
 * inserts, removals, reserves and clears across those limits. Other tests pin down iteration and
 * pop order, slot access, which keys and values reach the free callbacks, statistics on a known
 * chain layout, and behaviour when allocations fail.
 */
#include "support/ghash.h"

#include <map>
#include <vector>

#include "support/mempool.h"
#include "tests/support/no_leak_fixture.h"

namespace ghash_test {

using GHashTest = NoLeakTest;

// Integer keys as pointers; the hash is the value itself so bucket placement is
// predictable. Keys >= 1000 hash like key - 1000 but compare different.
void* key(uintptr_t k) { return reinterpret_cast<void*>(k); }
// The hash is k % 1000, so key 1001 lands where key 1 does; int_cmp still tells the two apart
// because it compares the pointers.
uint32_t int_hash(const void* k) { return uint32_t(reinterpret_cast<uintptr_t>(k) % 1000); }
// Returns true for different keys, so false means equal.
bool int_cmp(const void* a, const void* b) { return a != b; }
// Equal when the hashes are equal: for duplicate-key tests.
bool hash_cmp(const void* a, const void* b) { return int_hash(a) != int_hash(b); }

// A reserve of 0 gives the smallest table, with 5 buckets.
GHash* make(uint32_t reserve = 0) { return ghash_create_reserved(int_hash, int_cmp, "test gh", reserve); }

TEST_F(GHashTest, ReserveSizingAndGrowthSteps) {
  struct Case {
    uint32_t reserve, buckets, grow, shrink;
  };
  // The limits are buckets*3/4 and buckets*3/16 in integer arithmetic; for example, 11 buckets
  // give 33/4 = 8 and 33/16 = 2. A reserve picks the first prime whose grow limit reaches it: 3
  // fits in 5 buckets, 4 needs 11, and 9 needs 17 because 11 allows only 8.
  const Case cases[] = {{0, 5, 3, 0}, {1, 5, 3, 0}, {3, 5, 3, 0}, {4, 11, 8, 2},
                        {9, 17, 12, 3}, {100, 257, 192, 48}, {200000000, 268435459, 201326594, 50331648}};
  for (const Case& c : cases) {
    if (c.reserve > 1000000) continue;  // 2 GiB of buckets: checked by arithmetic only
    GHash* gh = make(c.reserve);
    EXPECT_EQ(ghash_bucket_count(gh), c.buckets) << c.reserve;
    EXPECT_EQ(gh->grow_limit, c.grow);
    EXPECT_EQ(gh->shrink_limit, c.shrink);
    // A reserve also fixes the smallest size the table may later shrink to.
    EXPECT_EQ(gh->min_prime_index, gh->prime_index);
    ghash_destroy(gh, nullptr, nullptr);
  }

  // 5 buckets: the fourth insertion grows to 11, the ninth to 17.
  GHash* gh = make();
  // The table grows when the entry count passes the grow limit: 4 > 3 grows it to 11, and 9 > 8
  // grows it to 17, whose limit is 51/4 = 12.
  const uint32_t expect_after[] = {5, 5, 5, 11, 11, 11, 11, 11, 17};
  for (uintptr_t i = 0; i < 9; i++) {
    ghash_insert(gh, key(i), key(i + 100));
    EXPECT_EQ(ghash_bucket_count(gh), expect_after[i]) << "after insertion " << i + 1;
  }
  EXPECT_EQ(gh->grow_limit, 12u);
  EXPECT_EQ(ghash_len(gh), 9u);
  for (uintptr_t i = 0; i < 9; i++) EXPECT_EQ(ghash_lookup(gh, key(i)), key(i + 100));
  ghash_destroy(gh, nullptr, nullptr);

  // Reserved for 100: 100 insertions keep the same bucket array.
  gh = make(100);
  GHashEntry** buckets = gh->buckets;
  // The keys are multiples of 7; 100 entries stay within 257's grow limit of 192, so no resize
  // replaces the array.
  for (uintptr_t i = 0; i < 100; i++) ghash_insert(gh, key(i * 7), key(i));
  EXPECT_EQ(gh->buckets, buckets);
  EXPECT_EQ(ghash_bucket_count(gh), 257u);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, LookupsAndEqualKeys) {
  GHash* gh = make();
  EXPECT_EQ(ghash_lookup(gh, key(1)), nullptr);  // empty table
  // Swapped in after creation so that keys with equal hashes compare equal; insertion does not
  // check for an existing key, so both entries stay.
  gh->cmp = hash_cmp;
  ghash_insert(gh, key(1), key(0xA));
  ghash_insert(gh, key(1001), key(0xB));  // equal key, inserted later
  // New entries go at the head of their chain, so the later 0xB is found first.
  EXPECT_EQ(ghash_lookup(gh, key(1)), key(0xB));
  EXPECT_EQ(ghash_lookup(gh, key(2)), nullptr);
  EXPECT_EQ(ghash_lookup_default(gh, key(2), key(0xD)), key(0xD));
  ghash_insert(gh, key(2), key(0xC));
  ghash_insert(gh, key(3), key(0xC));  // fourth entry: resize reverses the chain
  EXPECT_EQ(ghash_bucket_count(gh), 11u);
  // The resize relinks the chain in reverse, so key 1's first entry is found ahead of the later
  // one.
  EXPECT_EQ(ghash_lookup(gh, key(1)), key(0xA));
  EXPECT_TRUE(ghash_has_key(gh, key(2)));
  EXPECT_FALSE(ghash_has_key(gh, key(4)));
  // The slot points at the stored value, so writing through it changes what lookup returns.
  void** slot = ghash_lookup_slot(gh, key(2));
  ASSERT_NE(slot, nullptr);
  *slot = key(0xE);
  EXPECT_EQ(ghash_lookup(gh, key(2)), key(0xE));
  EXPECT_EQ(ghash_lookup_slot(gh, key(9)), nullptr);
  ghash_destroy(gh, nullptr, nullptr);
}

std::map<uintptr_t, int>* g_freed = nullptr;
// Counts frees per address; g_freed must be set before any destroy, clear or pop that passes this
// callback.
void count_free(void* p) { (*g_freed)[reinterpret_cast<uintptr_t>(p)]++; }

TEST_F(GHashTest, DestroyPassesEachKeyAndValueOnce) {
  std::map<uintptr_t, int> freed;
  g_freed = &freed;
  GHash* gh = make();
  // Keys 0..49 and values 10000..10049 are 100 distinct addresses, so the map size shows no key or
  // value was missed and each count of 1 shows none was freed twice.
  for (uintptr_t i = 0; i < 50; i++) ghash_insert(gh, key(i), key(10000 + i));
  ghash_destroy(gh, count_free, count_free);
  EXPECT_EQ(freed.size(), 100u);
  for (auto& [k, n] : freed) EXPECT_EQ(n, 1) << k;
  freed.clear();
  gh = make();
  ghash_insert(gh, key(1), key(2));
  // A null key callback skips the keys, so only the value 2 is passed on.
  ghash_destroy(gh, nullptr, count_free);
  EXPECT_EQ(freed, (std::map<uintptr_t, int>{{2, 1}}));
  g_freed = nullptr;
}

TEST_F(GHashTest, RemovalShrinksOnlyWhenAllowedAndNotBelowTheMinimum) {
  for (bool allow : {false, true}) {
    GHash* gh = make();
    // Shrinking is off unless this flag is set, so the same removals end with different bucket
    // counts.
    if (allow) ghash_flag_set(gh, GHASH_ALLOW_SHRINK);
    for (uintptr_t i = 0; i < 100; i++) ghash_insert(gh, key(i), key(i));
    EXPECT_EQ(ghash_bucket_count(gh), 257u);
    // With only 98 and 99 left, removing key 0 again finds nothing and returns false.
    for (uintptr_t i = 0; i < 98; i++) EXPECT_TRUE(ghash_remove(gh, key(i), nullptr, nullptr));
    EXPECT_FALSE(ghash_remove(gh, key(0), nullptr, nullptr));
    EXPECT_EQ(ghash_len(gh), 2u);
    EXPECT_EQ(ghash_bucket_count(gh), allow ? 11u : 257u);  // 3 * 11 / 16 = 2 <= 2
    EXPECT_EQ(ghash_lookup(gh, key(99)), key(99));
    ghash_destroy(gh, nullptr, nullptr);
  }
  // A reserved table never shrinks below its reserve.
  GHash* gh = make(40);
  ghash_flag_set(gh, GHASH_ALLOW_SHRINK);
  const uint32_t reserved = ghash_bucket_count(gh);
  for (uintptr_t i = 0; i < 200; i++) ghash_insert(gh, key(i), key(i));
  for (uintptr_t i = 0; i < 200; i++) ghash_remove(gh, key(i), nullptr, nullptr);
  EXPECT_EQ(ghash_bucket_count(gh), reserved);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, ReserveSetsTheMinimum) {
  GHash* gh = make();
  ghash_flag_set(gh, GHASH_ALLOW_SHRINK);
  // Grows to 257 buckets, whose grow limit of 192 covers 100, and records its index 6 as the
  // minimum.
  ghash_reserve(gh, 100);
  EXPECT_EQ(ghash_bucket_count(gh), 257u);
  EXPECT_EQ(gh->min_prime_index, 6u);
  ghash_reserve(gh, 100);  // strictly between the limits: nothing
  EXPECT_EQ(gh->min_prime_index, 6u);
  // Clearing the minimum lets the next reserve shrink the table and record a new minimum.
  gh->min_prime_index = 0;
  ghash_reserve(gh, 10);  // below the shrink limit: first prime with 3p/16 <= 10
  // 37 buckets give 111/16 = 6 <= 10, and the minimum moves to their index, 3.
  EXPECT_EQ(ghash_bucket_count(gh), 37u);
  EXPECT_EQ(gh->min_prime_index, 3u);
  gh->min_prime_index = 0;
  // The grow limit of 37 buckets is 111/4 = 27; a request exactly at it resizes nothing.
  ghash_reserve(gh, gh->grow_limit);  // at a limit: the current index
  EXPECT_EQ(gh->min_prime_index, 3u);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, PopAnyWalksBucketsFromTheCursor) {
  GHash* gh = make(20);  // 37 buckets
  ghash_flag_set(gh, GHASH_ALLOW_SHRINK);
  uint32_t cursor = 0;
  void *k = key(1), *v = key(1);
  // An empty table returns false and still clears both outputs.
  EXPECT_FALSE(ghash_pop_any(gh, &cursor, &k, &v));
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(v, nullptr);
  ghash_insert(gh, key(30), key(300));
  ghash_insert(gh, key(5), key(50));
  cursor = 10;
  // Keys 30 and 5 sit in buckets 30 and 5; a search starting at bucket 10 reaches bucket 30 first
  // and leaves the cursor there for the next call.
  EXPECT_TRUE(ghash_pop_any(gh, &cursor, &k, &v));
  EXPECT_EQ(k, key(30));
  EXPECT_EQ(v, key(300));
  EXPECT_EQ(cursor, 30u);
  cursor = 1000;  // past the end: starts at 0
  EXPECT_TRUE(ghash_pop_any(gh, &cursor, &k, &v));
  EXPECT_EQ(k, key(5));
  EXPECT_EQ(ghash_len(gh), 0u);
  EXPECT_FALSE(ghash_pop_any(gh, &cursor, &k, &v));

  // Popping shrinks like removal does.
  GHash* big = make();
  ghash_flag_set(big, GHASH_ALLOW_SHRINK);
  for (uintptr_t i = 0; i < 100; i++) ghash_insert(big, key(i), key(i));
  cursor = 0;
  // Same arithmetic as removal: two entries remain, and the shrink limit of 11 buckets is 2, which
  // allows the shrink.
  for (int i = 0; i < 98; i++) ASSERT_TRUE(ghash_pop_any(big, &cursor, &k, &v));
  EXPECT_EQ(ghash_bucket_count(big), 11u);
  ghash_destroy(big, nullptr, nullptr);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, IterationOrderIsBucketsThenChains) {
  GHash* gh = make(8);  // 11 buckets
  ghash_insert(gh, key(3), key(1));
  ghash_insert(gh, key(14), key(2));  // same bucket 3, now its head
  ghash_insert(gh, key(1), key(3));
  std::vector<uintptr_t> order;
  GHashIterator* it = ghash_iterator_new(gh);
  for (; !ghash_iterator_done(it); ghash_iterator_step(it)) order.push_back(reinterpret_cast<uintptr_t>(ghash_iterator_key(it)));
  // Bucket 1 comes before bucket 3, and within bucket 3 the newer key 14 comes first.
  EXPECT_EQ(order, (std::vector<uintptr_t>{1, 14, 3}));
  // A finished iterator holds the bucket count, one past the last bucket.
  EXPECT_EQ(it->bucket, 11u);
  ghash_iterator_step(it);  // stepping at the end stays at the end
  EXPECT_TRUE(ghash_iterator_done(it));
  ghash_iterator_free(it);

  GHash* empty = make();
  GHashIterator local;
  ghash_iterator_init(&local, empty);
  EXPECT_TRUE(ghash_iterator_done(&local));
  // An empty table's iterator is done at once, with bucket equal to its 5 buckets.
  EXPECT_EQ(local.bucket, 5u);
  ghash_destroy(empty, nullptr, nullptr);

  // A copy keeps bucket numbers and reverses each chain.
  GHash* copy = ghash_copy(gh, nullptr, [](const void* v) { return key(reinterpret_cast<uintptr_t>(v) * 10); });
  EXPECT_EQ(ghash_bucket_count(copy), 11u);
  EXPECT_EQ(ghash_len(copy), 3u);
  order.clear();
  ghash_iterator_init(&local, copy);
  for (; !ghash_iterator_done(&local); ghash_iterator_step(&local)) {
    order.push_back(reinterpret_cast<uintptr_t>(ghash_iterator_key(&local)));
  }
  // The copy reverses bucket 3's chain, so 3 now comes before 14.
  EXPECT_EQ(order, (std::vector<uintptr_t>{1, 3, 14}));
  EXPECT_EQ(ghash_lookup(copy, key(14)), key(20));
  ghash_destroy(copy, nullptr, nullptr);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, SlotsReinsertAndReplace) {
  std::map<uintptr_t, int> freed;
  g_freed = &freed;
  GHash* gh = make();
  void** value_slot = nullptr;
  void** key_slot = nullptr;
  // False means a new entry was made, and the caller must fill in its value through the slot.
  EXPECT_FALSE(ghash_ensure_slot(gh, key(4), &value_slot));
  *value_slot = key(40);
  EXPECT_TRUE(ghash_ensure_slot(gh, key(4), &value_slot));
  EXPECT_EQ(*value_slot, key(40));
  // For a new entry the key slot is null, and the caller stores the key as well as the value.
  EXPECT_FALSE(ghash_ensure_slots(gh, key(5), &key_slot, &value_slot));
  EXPECT_EQ(*key_slot, nullptr);
  *key_slot = key(5);
  *value_slot = key(50);
  EXPECT_EQ(ghash_lookup(gh, key(5)), key(50));

  // Replacing existing key 4 passes the old key and its old value 40 to the callbacks and returns
  // false; a new key returns true.
  EXPECT_FALSE(ghash_reinsert(gh, key(4), key(41), count_free, count_free));
  EXPECT_EQ(freed, (std::map<uintptr_t, int>{{4, 1}, {40, 1}}));
  EXPECT_TRUE(ghash_reinsert(gh, key(6), key(60), count_free, count_free));
  EXPECT_EQ(ghash_lookup(gh, key(4)), key(41));
  // Returns the key stored before the replacement, or null when the key is absent.
  EXPECT_EQ(ghash_replace_key(gh, key(6)), key(6));
  EXPECT_EQ(ghash_replace_key(gh, key(7)), nullptr);
  freed.clear();
  // Only the key goes to the callback; the value is returned to the caller.
  EXPECT_EQ(ghash_pop_value(gh, key(5), count_free), key(50));
  EXPECT_EQ(freed, (std::map<uintptr_t, int>{{5, 1}}));
  EXPECT_EQ(ghash_pop_value(gh, key(5), count_free), nullptr);
  ghash_destroy(gh, nullptr, nullptr);
  g_freed = nullptr;
}

TEST_F(GHashTest, SetOperations) {
  GSet* set = ghash_set_create(int_hash, int_cmp, "test set");
  // The flags hold only the set marker, and set entries take 16-byte pool elements.
  EXPECT_EQ(set->flags, uint32_t(GHASH_IS_SET));
  EXPECT_EQ(set->entry_pool->elem_size, 16u);
  EXPECT_TRUE(ghash_set_add(set, key(1)));
  // Adding a key that is already present returns false.
  EXPECT_FALSE(ghash_set_add(set, key(1)));
  ghash_set_insert(set, key(2));
  EXPECT_TRUE(ghash_set_has_key(set, key(2)));
  EXPECT_EQ(ghash_set_lookup_key(set, key(2)), key(2));
  EXPECT_EQ(ghash_set_len(set), 2u);
  void** key_slot = nullptr;
  EXPECT_FALSE(ghash_set_ensure_slot(set, key(3), &key_slot));
  *key_slot = key(3);
  EXPECT_TRUE(ghash_set_ensure_slot(set, key(3), &key_slot));
  // Reinsert returns true for a new key and false when it replaced an existing one.
  EXPECT_TRUE(ghash_set_reinsert(set, key(8), nullptr));
  EXPECT_FALSE(ghash_set_reinsert(set, key(8), nullptr));
  EXPECT_EQ(ghash_set_pop_key(set, key(3)), key(3));
  EXPECT_TRUE(ghash_set_remove(set, key(1), nullptr));
  EXPECT_FALSE(ghash_set_remove(set, key(1), nullptr));
  EXPECT_EQ(ghash_set_replace_key(set, key(2)), key(2));
  uint32_t cursor = 0;
  void* k = nullptr;
  // Before this pop the set holds 2 and 8; one of them is popped, so the copy has one key.
  EXPECT_TRUE(ghash_set_pop_any(set, &cursor, &k));
  GSet* copy = ghash_set_copy(set, nullptr);
  EXPECT_EQ(ghash_set_len(copy), 1u);
  ghash_set_destroy(copy, nullptr);
  ghash_set_clear(set, nullptr);
  EXPECT_EQ(ghash_set_len(set), 0u);
  GSet* reserved = ghash_set_create_reserved(int_hash, int_cmp, "test set", 100);
  EXPECT_EQ(ghash_set_bucket_count(reserved), 257u);
  ghash_set_destroy(reserved, nullptr);
  ghash_set_destroy(set, nullptr);
}

// Walks the pool's chunk chain, reading the first pointer-sized word of each chunk as the link to
// the next.
int chunk_count(const Mempool* pool) {
  int n = 0;
  for (const MempoolChunk* c = pool->chunk_first; c; c = *reinterpret_cast<MempoolChunk* const*>(c)) n++;
  return n;
}

TEST_F(GHashTest, ClearReserveResizesAndClearsThePool) {
  std::map<uintptr_t, int> freed;
  g_freed = &freed;
  GHash* gh = make();
  for (uintptr_t i = 0; i < 500; i++) ghash_insert(gh, key(i), key(i));
  // 500 entries at 84 per chunk take 6 chunks.
  EXPECT_EQ(chunk_count(gh->entry_pool), 6);
  // Keys go to count_free and values to no callback; 200 needs 521 buckets because 257 allows only
  // 192.
  ghash_clear_reserve(gh, count_free, nullptr, 200);
  EXPECT_EQ(freed.size(), 500u);
  EXPECT_EQ(ghash_len(gh), 0u);
  EXPECT_EQ(ghash_bucket_count(gh), 521u);
  EXPECT_EQ(chunk_count(gh->entry_pool), 3);  // 200 / 84 + 1
  EXPECT_EQ(ghash_lookup(gh, key(3)), nullptr);
  ghash_insert(gh, key(3), key(4));
  EXPECT_EQ(ghash_lookup(gh, key(3)), key(4));
  ghash_clear(gh, nullptr, nullptr);  // reserve 0: the pool keeps its own chunk
  EXPECT_EQ(ghash_bucket_count(gh), 5u);
  EXPECT_EQ(chunk_count(gh->entry_pool), 1);
  ghash_destroy(gh, nullptr, nullptr);
  g_freed = nullptr;
}

TEST_F(GHashTest, StatisticsAndQuality) {
  GHash* gh = make();
  double load = -1, variance = -1, empty = -1, overloaded = -1;
  int longest = -1;
  // Even on an empty table every measure gets a defined value, with an empty ratio of 1 and a
  // quality of 0.
  EXPECT_EQ(ghash_statistics(gh, &load, &variance, &empty, &overloaded, &longest), 0.0);
  EXPECT_EQ(load, 0.0);
  EXPECT_EQ(variance, 0.0);
  EXPECT_EQ(empty, 1.0);
  EXPECT_EQ(overloaded, 0.0);
  EXPECT_EQ(longest, 0);
  gh->grow_limit = 100;  // keep 5 buckets for a known layout
  for (uintptr_t k : {0, 5, 10, 1, 2}) ghash_insert(gh, key(k), nullptr);
  // Chains: 3, 1, 1, 0, 0.
  const double quality = ghash_statistics(gh, &load, &variance, &empty, &overloaded, &longest);
  EXPECT_DOUBLE_EQ(load, 1.0);
  // The squared distances of the chain lengths from the load of 1 are 4,0,0,1,1, and their sum is
  // divided by 4.
  EXPECT_DOUBLE_EQ(variance, (4.0 + 0 + 0 + 1 + 1) / 4.0);
  // Two of the five buckets are empty, and one of the five is overloaded.
  EXPECT_DOUBLE_EQ(empty, 0.4);
  EXPECT_DOUBLE_EQ(overloaded, 0.2);
  EXPECT_EQ(longest, 3);
  // The numerator sums len*(len+1) over the chains: 3*4 + 1*2 + 1*2 = 16.
  EXPECT_DOUBLE_EQ(quality, (12.0 + 2 + 2) * 5 / (5.0 * (5 + 10 - 1)));
  EXPECT_DOUBLE_EQ(ghash_quality(gh), quality);
  ghash_destroy(gh, nullptr, nullptr);
}

TEST_F(GHashTest, AllocationFailures) {
  for (int allow : {0, 1, 2}) {  // record, buckets, entry pool
    // Each allow value lets creation get one allocation further before one fails, and at every
    // step creation must return null.
    FailingAllocations fail(allow);
    EXPECT_EQ(make(), nullptr) << allow;
  }
  GHash* gh = make();
  for (uintptr_t i = 0; i < 3; i++) ghash_insert(gh, key(i), key(i));
  // With 3 entries, the fourth passes the limit of 3 and would trigger growth.
  GHashEntry** buckets = gh->buckets;
  {
    FailingAllocations fail;
    ghash_insert(gh, key(3), key(3));  // the growth fails; the entry is kept
  }
  EXPECT_EQ(gh->buckets, buckets);
  EXPECT_EQ(ghash_bucket_count(gh), 5u);
  EXPECT_EQ(ghash_len(gh), 4u);
  for (uintptr_t i = 0; i < 4; i++) EXPECT_EQ(ghash_lookup(gh, key(i)), key(i));
  // Five entries are over the limit of 3, and this time the growth succeeds.
  ghash_insert(gh, key(4), key(4));  // the next insertion grows
  EXPECT_EQ(ghash_bucket_count(gh), 11u);
  {
    FailingAllocations fail;
    ghash_clear_reserve(gh, nullptr, nullptr, 100);  // keeps its emptied array
  }
  // Even though its resize fails, the clear still empties the table.
  EXPECT_EQ(ghash_len(gh), 0u);
  EXPECT_EQ(ghash_lookup(gh, key(1)), nullptr);
  ghash_destroy(gh, nullptr, nullptr);
}

void insert_without_memory() {
  GHash* gh = make();
  // 84 entries fill the pool's first chunk, matching the per-chunk size in the chunk counts above.
  for (uintptr_t i = 0; i < 84; i++) ghash_insert(gh, key(i), key(i));
  FailingAllocations fail;
  ghash_insert(gh, key(84), key(84));  // needs a second pool chunk
}

TEST(GHashDeathTest, AnEntryThatCannotBeAllocatedAborts) {
  // Threadsafe style re-executes the binary for the child instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Any output is accepted; the test only requires the process to die.
  EXPECT_DEATH(insert_without_memory(), "");
}

}  // namespace
