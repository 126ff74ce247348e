// The one rig of the render-hook suites: a fake host and a fake renderer for
// the build's host version, both released after every test (the suite's leak
// listener checks that each test gave back its blocks). Host records are
// reached with the typed accessors of hostdata/host_layout.h. Renderer records
// are reached by "Record.field" names through the fake renderer, whose offsets
// come from the renderer table: the typed renderer accessors need the
// renderer's string ABI, which the test framework is not built with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "tests/fakehost/curve_fixtures.h"
#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/render_hook_fixtures.h"
#include "tests/renderhook/fakerender/fake_renderer.h"

namespace render_test_scene {

inline int64_t offset(const char* field) {
  const int64_t off = fakerender_field_offset(field);
  EXPECT_GE(off, 0) << "the renderer table has no field " << field << " in this build";
  return off;
}

// Value of a renderer field.
template <class T>
T get(const void* record, const char* field) {
  T value{};
  const int64_t off = offset(field);
  if (off >= 0) std::memcpy(&value, static_cast<const unsigned char*>(record) + off, sizeof(T));
  return value;
}

template <class T>
void set(void* record, const char* field, T value) {
  const int64_t off = offset(field);
  if (off >= 0) std::memcpy(static_cast<unsigned char*>(record) + off, &value, sizeof(T));
}

inline void* at(void* record, const char* field) { return static_cast<unsigned char*>(record) + offset(field); }

inline bool build_has(const char* field) { return fakerender_field_offset(field) >= 0; }

}  // namespace render_test_scene

class RenderHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = fakehost_create();
    fr = fakerender_create();
  }
  void TearDown() override {
    fakerender_destroy(fr);
    fakehost_destroy(host);
  }

  FakeHairScene* scene(int curves = 4, int steps = 2, int preview = 0) {
    FakeHairSceneOptions o;
    fakerender_hair_scene_default_options(&o);
    o.curve_count = curves;
    o.steps = steps;
    o.preview = preview;
    return fakerender_hair_scene(fr, host, &o);
  }

  // "cycles" properties of a settings data-block's group.
  void* cycles_int(void* group, const char* name, int32_t v) { return fakehost_idprop_add_int(host, group, name, v); }
  void* cycles_float(void* group, const char* name, float v) {
    return fakehost_idprop_add_float(host, group, name, v);
  }

  FakeHost* host = nullptr;
  FakeRender* fr = nullptr;
};
