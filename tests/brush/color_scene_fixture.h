// The colour tests' host: colour-capable particle settings, hair systems on
// them, "hair_color__" properties and edit caches with paths, every one
// released after the test.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/fakehost/color_fixtures.h"
#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/particle_fixtures.h"

class ColorSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    settings_ = fakehost_color_settings(host_);
  }
  void TearDown() override {
    for (void* prop : props_) fakehost_id_property_release_data(prop);
    for (void* edit : path_caches_) fakehost_release_path_caches(nullptr, edit);
    fakehost_destroy(host_);
  }

  void* make_psys(int hairs, int keys = 3) { return fakehost_particle_system(host_, settings_, hairs, keys); }
  void* add_property(void* id, const std::vector<double>& values) {
    // An empty array still has a data block.
    static const double none[1] = {0};
    void* prop = fakehost_hair_color_property(host_, id, values.empty() ? none : values.data(),
                                              static_cast<int>(values.size()));
    props_.push_back(prop);
    return prop;
  }
  void* add_property(const std::vector<double>& values) { return add_property(settings_, values); }
  // An edit cache of `psys` with `paths` paths of 3 keys.
  void* edit_with_paths(void* psys, int paths) {
    void* edit = fakehost_particle_edit_cache(host_, psys, paths, 3);
    path_caches_.push_back(edit);
    return edit;
  }

  FakeHost* host_ = nullptr;
  void* settings_ = nullptr;
  std::vector<void*> props_;
  std::vector<void*> path_caches_;
};
