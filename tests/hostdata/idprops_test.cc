// The typed ID-property readers on a fake data-block with a "cycles" group.
#include "hostdata/idprops.h"

#include <gtest/gtest.h>

#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/render_hook_fixtures.h"

namespace idprops_test {

class IDProps : public ::testing::Test {
 protected:
  void SetUp() override {
    host = fakehost_create();
    id = fakehost_hair_settings(host, 2);
    root = fakehost_idprop_root(host, id);
    cycles = fakehost_idprop_add_group(host, root, "cycles");
    fakehost_idprop_add_int(host, cycles, "use_shape_curve", -1);
    fakehost_idprop_add_float(host, cycles, "random_seed", 3.5f);  // stored as a float
    fakehost_idprop_add_float(host, cycles, "radius_range_start", 0.25f);
    fakehost_idprop_add_id(host, cycles, "shape_curve", id);
    fakehost_idprop_add_int(host, cycles, "dup", 1);
    fakehost_idprop_add_float(host, cycles, "dup", 2.0f);  // a later child of the same name
    fakehost_idprop_add_int(host, root, "top", 42);
  }
  void TearDown() override { fakehost_destroy(host); }
  FakeHost* host = nullptr;
  void* id = nullptr;
  void* root = nullptr;
  void* cycles = nullptr;
};

TEST_F(IDProps, TypedReadsWithDefaults) {
  EXPECT_TRUE(idprop_get_bool(id, "cycles", "use_shape_curve", false));  // -1 reads true
  EXPECT_EQ(idprop_get_int(id, "cycles", "use_shape_curve", 0), -1);
  EXPECT_EQ(idprop_get_int(id, "cycles", "random_seed", 7), 7);           // a float is not an int
  EXPECT_EQ(idprop_get_float(id, "cycles", "radius_range_start", 0.0f), 0.25f);
  EXPECT_EQ(idprop_get_id(id, "cycles", "shape_curve"), id);
  EXPECT_EQ(idprop_get_id(id, "cycles", "random_seed"), nullptr);
  EXPECT_EQ(idprop_get_float(id, "cycles", "missing", 1.5f), 1.5f);
  EXPECT_EQ(idprop_get_int(id, "nogroup", "use_shape_curve", 9), 9);
  EXPECT_EQ(idprop_get_int(id, nullptr, "top", 0), 42);                    // no group name: the root group
  EXPECT_EQ(idprop_get_int(id, "top", "x", 5), 5);                         // "top" is no group
  // The first child of the name decides; a later one of the right type is not found.
  EXPECT_EQ(idprop_get_float(id, "cycles", "dup", -1.0f), -1.0f);
  EXPECT_EQ(idprop_get_int(id, "cycles", "dup", -1), 1);
  EXPECT_EQ(idprop_find_subgroup(id, "cycles", nullptr), cycles);
  EXPECT_EQ(idprop_find(cycles, "dup"), idprop_find_typed(cycles, "dup", 1));
  EXPECT_EQ(idprop_group_get_float(cycles, "radius_range_start", 0.0f), 0.25f);
}

TEST_F(IDProps, DataBlockWithoutPropertiesReadsDefaults) {
  void* bare = fakehost_hair_settings(host, 2);
  EXPECT_EQ(idprop_get_int(bare, "cycles", "random_seed", 3), 3);
  EXPECT_FALSE(idprop_get_bool(bare, "cycles", "use_shape_random", false));
  EXPECT_EQ(idprop_get_id(bare, "cycles", "shape_curve"), nullptr);
  EXPECT_EQ(idprop_get_float(bare, nullptr, nullptr, 0.5f), 0.5f);
}

}  // namespace idprops_test
