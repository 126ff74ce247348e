// Argument records that the add-on lays out byte for byte and passes by address.
// Only the exported interface includes this header; the engine takes its own
// copies of what it needs, so nothing inside the module keeps a pointer to these.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Stroke settings, read once when a stroke begins. The Windows binding fills the
// same record from a dictionary whose keys are the field names.
struct BrushSettings {
  int16_t hair_type;           // 0: particle hair; anything else gives no handle
  int16_t brush_type;          // 0 to 14; other values run no tool
  int16_t widget_unit;         // interface unit in pixels
  int16_t smooth_mode;
  int16_t orient_mode;         // 0, 1 or 2
  int16_t part_mode;           // not read by the engine
  int16_t attract_mode;
  int16_t weight_mode;
  int16_t continuous_attract;
  int16_t attract_method;
  int16_t falloff_shape;       // tip drag: 0 world-space anchor, 1 screen-space
  int16_t rotation_direction;
  int32_t flag;                // bits 0|1: 3-D brush; 0x10: X-mirror editing
  int32_t noise_flag;          // roughen bits 0 to 5
  float rad_3d;                // world-space brush radius
  float strength_adjust;
  float limited_length;        // 0: no limit
  float curving;
  float random_control;
  float percent_control;
  float head_strength;
  float middle_strength;
  float endpoint_strength;
  int32_t rough_seed;
  int16_t clone_mode;
  int16_t clone_coordinate;
  float clone_rotation_angle;  // degrees
  float direction_random;
  float strength_random;
  float clip_range[2];         // near, far along the view ray
  double brush_color[3];       // red, green, blue
  void* brush_data;            // the caller's host paint-brush record
};

// One mouse sample of a stroke.
struct BrushApplyArgs {
  void* handle;                // BrushEditData from init_brush_edit_data
  float mouse[2];              // region pixels
  float location[3];           // world space, the point under the mouse
  float direction[3];          // world space, the view direction at the mouse
  float unused;                // passed along, never read
  uint8_t mode_flag;           // widened by zero-extension for the stroke driver
  uint8_t padding[3];
};

struct CloneSourceArgs {
  void* handle;
  float mouse[2];
  float location[3];
  float direction[3];
};

// In and out: the out fields are written only when a preview was built.
struct CloneDrawArgs {
  int16_t skip;                // non-zero: do nothing
  void* scene;
  void* object;
  void* psys;
  float location[3];
  float direction[3];
  float rad_3d;
  int16_t coordinate_mode;
  float rotation_angle;        // degrees
  float* points;               // out: 3 floats per point, system heap
  int32_t point_float_count;   // out: floats in `points`
  int32_t* edges;              // out: 2 point indices per edge, system heap
  int32_t edge_int_count;      // out: ints in `edges`
};

}  // extern "C"

static_assert(sizeof(BrushSettings) == 128);
static_assert(offsetof(BrushSettings, hair_type) == 0);
static_assert(offsetof(BrushSettings, brush_type) == 2);
static_assert(offsetof(BrushSettings, widget_unit) == 4);
static_assert(offsetof(BrushSettings, smooth_mode) == 6);
static_assert(offsetof(BrushSettings, orient_mode) == 8);
static_assert(offsetof(BrushSettings, part_mode) == 10);
static_assert(offsetof(BrushSettings, attract_mode) == 12);
static_assert(offsetof(BrushSettings, weight_mode) == 14);
static_assert(offsetof(BrushSettings, continuous_attract) == 16);
static_assert(offsetof(BrushSettings, attract_method) == 18);
static_assert(offsetof(BrushSettings, falloff_shape) == 20);
static_assert(offsetof(BrushSettings, rotation_direction) == 22);
static_assert(offsetof(BrushSettings, flag) == 24);
static_assert(offsetof(BrushSettings, noise_flag) == 28);
static_assert(offsetof(BrushSettings, rad_3d) == 32);
static_assert(offsetof(BrushSettings, strength_adjust) == 36);
static_assert(offsetof(BrushSettings, limited_length) == 40);
static_assert(offsetof(BrushSettings, curving) == 44);
static_assert(offsetof(BrushSettings, random_control) == 48);
static_assert(offsetof(BrushSettings, percent_control) == 52);
static_assert(offsetof(BrushSettings, head_strength) == 56);
static_assert(offsetof(BrushSettings, middle_strength) == 60);
static_assert(offsetof(BrushSettings, endpoint_strength) == 64);
static_assert(offsetof(BrushSettings, rough_seed) == 68);
static_assert(offsetof(BrushSettings, clone_mode) == 72);
static_assert(offsetof(BrushSettings, clone_coordinate) == 74);
static_assert(offsetof(BrushSettings, clone_rotation_angle) == 76);
static_assert(offsetof(BrushSettings, direction_random) == 80);
static_assert(offsetof(BrushSettings, strength_random) == 84);
static_assert(offsetof(BrushSettings, clip_range) == 88);
static_assert(offsetof(BrushSettings, brush_color) == 96);
static_assert(offsetof(BrushSettings, brush_data) == 120);

static_assert(sizeof(BrushApplyArgs) == 48);
static_assert(offsetof(BrushApplyArgs, handle) == 0);
static_assert(offsetof(BrushApplyArgs, mouse) == 8);
static_assert(offsetof(BrushApplyArgs, location) == 16);
static_assert(offsetof(BrushApplyArgs, direction) == 28);
static_assert(offsetof(BrushApplyArgs, unused) == 40);
static_assert(offsetof(BrushApplyArgs, mode_flag) == 44);

static_assert(sizeof(CloneSourceArgs) == 40);
static_assert(offsetof(CloneSourceArgs, handle) == 0);
static_assert(offsetof(CloneSourceArgs, mouse) == 8);
static_assert(offsetof(CloneSourceArgs, location) == 16);
static_assert(offsetof(CloneSourceArgs, direction) == 28);

static_assert(sizeof(CloneDrawArgs) == 104);
static_assert(offsetof(CloneDrawArgs, skip) == 0);
static_assert(offsetof(CloneDrawArgs, scene) == 8);
static_assert(offsetof(CloneDrawArgs, object) == 16);
static_assert(offsetof(CloneDrawArgs, psys) == 24);
static_assert(offsetof(CloneDrawArgs, location) == 32);
static_assert(offsetof(CloneDrawArgs, direction) == 44);
static_assert(offsetof(CloneDrawArgs, rad_3d) == 56);
static_assert(offsetof(CloneDrawArgs, coordinate_mode) == 60);
static_assert(offsetof(CloneDrawArgs, rotation_angle) == 64);
static_assert(offsetof(CloneDrawArgs, points) == 72);
static_assert(offsetof(CloneDrawArgs, point_float_count) == 80);
static_assert(offsetof(CloneDrawArgs, edges) == 88);
static_assert(offsetof(CloneDrawArgs, edge_int_count) == 96);
