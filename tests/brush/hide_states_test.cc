// Hide states: forgetting the saved bits ("on") and restoring hidden edit
// points from them ("off").
#include "brush/hide_states.h"

#include <gtest/gtest.h>

#include <vector>

#include "brush/stroke_context.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "tests/brush/color_scene_fixture.h"
#include "tests/fakehost/color_fixtures.h"
#include "tests/fakehost/particle_fixtures.h"

namespace hide_states_test {


class HideStates : public ColorSceneTest {
 protected:
  // An edit cache of `owner` with paths and edit points of the given flags.
  void* make_edit(void* owner, const std::vector<int16_t>& flags) {
    void* edit = edit_with_paths(owner, static_cast<int>(flags.size()));
    void* points = fakehost_edit_points(host_, edit, static_cast<int>(flags.size()), 0);
    for (size_t i = 0; i < flags.size(); i++)
      host_set(host_elem(points, EditPoint::stride, i), EditPoint::flag, flags[i]);
    return edit;
  }
  static std::vector<int16_t> point_flags(void* edit) {
    std::vector<int16_t> out;
    void* points = host_get(edit, EditCache::points);
    for (int i = 0; i < host_get(edit, EditCache::point_count); i++) {
      out.push_back(host_get(host_elem(points, EditPoint::stride, i), EditPoint::flag));
    }
    return out;
  }
  static std::vector<uint16_t> root_flags(void* psys) {
    std::vector<uint16_t> out;
    for (int i = 0; i < host_get(psys, Psys::particle_count); i++) {
      out.push_back(fakehost_root_key_flag(psys, i));
    }
    return out;
  }
  static void set_root_flags(void* psys, const std::vector<uint16_t>& flags) {
    for (size_t i = 0; i < flags.size(); i++) fakehost_set_root_key_flag(psys, static_cast<int>(i), flags[i]);
  }
  // Makes particle i keyless, as hairs removed down to no keys are.
  static void drop_keys(void* psys, int i) {
    host_set(fakehost_particle(psys, i), Particle::hair_keys, nullptr);
    host_set(fakehost_particle(psys, i), Particle::hair_key_count, 0);
  }

};

constexpr uint16_t kSaved = 4;  // the host's bit, typed in so a wrong table row shows
constexpr uint16_t kSel = 1;

TEST_F(HideStates, OnForgetsTheSavedBitsOfTheOriginal) {
  void* original = make_psys(3);
  void* evaluated = make_psys(3);
  host_set(evaluated, Psys::original, original);
  set_root_flags(original, {kSaved | kSel, kSaved, kSel});
  set_root_flags(evaluated, {kSaved, kSaved, kSaved});
  host_set(host_elem(host_get(fakehost_particle(original, 0), Particle::hair_keys), HairKey::stride, 1),
           HairKey::edit_flag, kSaved);
  void* edit = make_edit(original, {EditPoint::flag_hidden, 0, 0});

  edit_hair_set_hide_states(evaluated, true);
  EXPECT_EQ(root_flags(original), (std::vector<uint16_t>{kSel, 0, kSel}));
  EXPECT_EQ(root_flags(evaluated), (std::vector<uint16_t>{kSaved, kSaved, kSaved}));
  // Only first keys carry the saved state; edit points keep theirs.
  EXPECT_EQ(host_get(host_elem(host_get(fakehost_particle(original, 0), Particle::hair_keys),
                               HairKey::stride, 1),
                     HairKey::edit_flag),
            kSaved);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{EditPoint::flag_hidden, 0, 0}));

  // A system that is its own original; a keyless hair is passed over.
  drop_keys(evaluated, 1);
  host_set(evaluated, Psys::original, nullptr);
  edit_hair_set_hide_states(evaluated, true);
  EXPECT_EQ(fakehost_root_key_flag(evaluated, 0), 0);
  EXPECT_EQ(fakehost_root_key_flag(evaluated, 2), 0);
}

TEST_F(HideStates, OffHidesPointsWithSavedBitsAndClearsNothing) {
  void* psys = make_psys(5);
  set_root_flags(psys, {0, kSaved, 0, kSaved | kSel, kSaved});
  drop_keys(psys, 4);  // no key, no saved state
  void* edit = make_edit(psys, {EditPoint::flag_hidden, 0, EditPoint::flag_recalc, EditPoint::flag_recalc, 0});
  edit_hair_set_hide_states(psys, false);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{EditPoint::flag_hidden, EditPoint::flag_hidden, EditPoint::flag_recalc,
                                                     EditPoint::flag_recalc | EditPoint::flag_hidden, 0}));
  EXPECT_EQ(fakehost_root_key_flag(psys, 3), kSaved | kSel);  // the saved copy stays
}

TEST_F(HideStates, OffReadsTheEditCachesOwnSystem) {
  // The evaluated system has no edit data: its original's is used, and the
  // saved bits are read from the system the edit cache points back to.
  void* original = make_psys(2);
  void* evaluated = make_psys(2);
  host_set(evaluated, Psys::original, original);
  set_root_flags(original, {0, kSaved});
  set_root_flags(evaluated, {kSaved, 0});
  void* edit = make_edit(original, {0, 0});
  edit_hair_set_hide_states(evaluated, false);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{0, EditPoint::flag_hidden}));
}

TEST_F(HideStates, OffNeedsEditDataWithAPathCache) {
  void* psys = make_psys(2);
  set_root_flags(psys, {kSaved, kSaved});
  edit_hair_set_hide_states(psys, false);  // no edit data anywhere: nothing to reach
  void* edit = make_edit(psys, {0, 0});
  fakehost_release_path_caches(nullptr, edit);
  edit_hair_set_hide_states(psys, false);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{0, 0}));
}

TEST_F(HideStates, OffStaysInsideTheParticleArray) {
  // A stale edit cache with more points than particles.
  void* psys = make_psys(2);
  set_root_flags(psys, {kSaved, kSaved});
  void* edit = make_edit(psys, {0, 0, 0});
  edit_hair_set_hide_states(psys, false);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{EditPoint::flag_hidden, EditPoint::flag_hidden, 0}));

  // Through the export; an edit cache without its own system does nothing.
  void* other = make_psys(2);
  set_root_flags(other, {kSaved, 0});
  void* orphan = make_edit(other, {0, 0});
  set_edit_hair_hide_states_wrap(other, 0x100);  // only the low byte counts: "off"
  EXPECT_EQ(point_flags(orphan), (std::vector<int16_t>{EditPoint::flag_hidden, 0}));
  host_set(orphan, EditCache::particle_system, nullptr);
  set_root_flags(other, {kSaved, kSaved});
  set_edit_hair_hide_states_wrap(other, 0);
  EXPECT_EQ(point_flags(orphan), (std::vector<int16_t>{EditPoint::flag_hidden, 0}));
}

TEST_F(HideStates, OffAfterOnHidesNothing) {
  void* psys = make_psys(3);
  set_root_flags(psys, {kSaved, kSaved, kSaved});
  void* edit = make_edit(psys, {0, 0, 0});
  edit_hair_set_hide_states(psys, true);
  edit_hair_set_hide_states(psys, false);
  EXPECT_EQ(point_flags(edit), (std::vector<int16_t>{0, 0, 0}));
}

}  // namespace
