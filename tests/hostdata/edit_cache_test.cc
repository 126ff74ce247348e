// The shared host idioms: originals, the edit cache a system is edited
// through, the "hair_color__" lookup and the saved root-hidden bit.
#include "hostdata/edit_cache.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/fakehost/color_fixtures.h"
#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/particle_fixtures.h"

namespace edit_cache_test {

// Hair settings without properties or an original, and systems on them.
class EditCacheIdioms : public ::testing::Test {
 protected:
  void SetUp() override { settings_ = fakehost_color_settings(host_); }
  void TearDown() override { fakehost_destroy(host_); }
  void* make_psys(int hairs = 2) { return fakehost_particle_system(host_, settings_, hairs, 3); }
  // A property without a data block: the lookup reads names only.
  void* add_property(const char* name) { return fakehost_id_property(host_, settings_, name, nullptr, 0); }

  FakeHost* host_ = fakehost_create();
  void* settings_ = nullptr;
};

TEST_F(EditCacheIdioms, OriginalOrSelf) {
  void* psys = make_psys();
  EXPECT_EQ(psys_orig_get(psys), psys);
  void* original = make_psys();
  host_set(psys, Psys::original, original);
  EXPECT_EQ(psys_orig_get(psys), original);

  EXPECT_EQ(id_orig_get(settings_), settings_);
  void* original_settings = fakehost_color_settings(host_);
  host_set(settings_, host::HostIDHeader::original, original_settings);
  EXPECT_EQ(id_orig_get(settings_), original_settings);
}

TEST_F(EditCacheIdioms, EditCacheOfTheSystemOrElseOfItsOriginal) {
  void* psys = make_psys();
  void* original = make_psys();
  void* own = fakehost_record(host_, "ParticleEditCache");
  void* originals = fakehost_record(host_, "ParticleEditCache");
  struct Case {
    void* original;     // of psys
    void* own_edit;     // psys's edit cache
    void* orig_edit;    // the original's edit cache
    void* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr},  {nullptr, own, nullptr, own},
      {original, own, originals, own},       {original, nullptr, originals, originals},
      {original, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    host_set(psys, Psys::original, c.original);
    host_set(psys, Psys::edit_cache, c.own_edit);
    host_set(original, Psys::edit_cache, c.orig_edit);
    EXPECT_EQ(psys_edit_cache_get(psys), c.expected) << (c.original != nullptr) << (c.own_edit != nullptr)
                                                     << (c.orig_edit != nullptr);
  }
}

TEST_F(EditCacheIdioms, ColorLookupMatchesTheNameWithItsTerminator) {
  EXPECT_EQ(hair_color_property_find(settings_), nullptr);  // no property group
  // Names equal to "hair_color__" in the first 12 bytes but not the 13th, or
  // in the first 11 only, are other properties.
  add_property("hair_color__x");
  add_property("hair_color_");
  EXPECT_EQ(hair_color_property_find(settings_), nullptr);
  void* prop = add_property("hair_color__");
  add_property("hair_color__");  // a later one of the same name is not taken
  EXPECT_EQ(hair_color_property_find(settings_), prop);
}

TEST_F(EditCacheIdioms, RootHiddenBitLeavesTheOtherFlagsAlone) {
  void* psys = make_psys(1);
  void* root = host_get(fakehost_particle(psys, 0), Particle::hair_keys);
  constexpr uint16_t kRootHidden = 4;  // the host's bit, typed in so a wrong table row shows
  for (const uint16_t others : {uint16_t{0}, uint16_t{0xFFFF & ~kRootHidden}}) {
    host_set(root, HairKey::edit_flag, others);
    EXPECT_FALSE(hair_root_hidden(root));
    hair_root_set_hidden(root, true);
    EXPECT_EQ(host_get(root, HairKey::edit_flag), others | kRootHidden);
    EXPECT_TRUE(hair_root_hidden(root));
    hair_root_set_hidden(root, true);  // setting twice keeps it set
    EXPECT_EQ(host_get(root, HairKey::edit_flag), others | kRootHidden);
    hair_root_set_hidden(root, false);
    EXPECT_EQ(host_get(root, HairKey::edit_flag), others);
    EXPECT_FALSE(hair_root_hidden(root));
  }
}

}  // namespace edit_cache_test
