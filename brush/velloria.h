// velloria: the brush module's public interface.
//
// The add-on loads the build that matches the running host version and calls
// these 25 functions with raw host addresses (integers on its side) and the
// argument records below, which it lays out byte for byte. Host pointers are
// trusted: NULL or foreign addresses where a host record is required are the
// caller's error. Every function is called from the host's main thread, one at a
// time; the module takes no lock. Nothing throws out of an export.
//
// Only the records' layout and these declarations cross the boundary; the engine
// takes its own copies of what it needs, so nothing inside the module keeps a
// pointer to an argument record beyond the call.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Marks the exports; the version script keeps every other symbol local. A
// caller that links the module in may define it empty beforehand.
#ifndef VELLORIA_EXPORT
#if defined(_WIN32)
#define VELLORIA_EXPORT __declspec(dllexport)
#else
#define VELLORIA_EXPORT __attribute__((visibility("default")))
#endif
#endif

// ---- Argument records ---------------------------------------------------------

typedef struct BrushSettings BrushSettings;
typedef struct BrushApplyArgs BrushApplyArgs;
typedef struct CloneSourceArgs CloneSourceArgs;
typedef struct CloneDrawArgs CloneDrawArgs;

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
  int32_t flag;                // BRUSH_FLAG_* bits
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

// BrushSettings `flag` bits.
#define BRUSH_FLAG_3D 3           // both bits: world-radius brush
#define BRUSH_FLAG_X_MIRROR 0x10  // edit both sides of the emitter's X mirror

// One mouse sample of a stroke.
struct BrushApplyArgs {
  void* handle;                // BrushEditData from init_brush_edit_data
  float mouse[2];              // region pixels
  float location[3];           // world space, the point under the mouse
  float direction[3];          // world space, from the surface toward the viewer at the mouse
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

// ---- Exports, in the order of the version script ------------------------------
// `bool` results are 0 or 1 in an int.

#ifdef __cplusplus
extern "C" {
#endif

// Puts the mesh's cached surface batch into the host Python batch object and
// returns the batch the object held before. NULL, and the object unchanged, when
// the mesh has no runtime draw cache or the cache has no surface batch.
VELLORIA_EXPORT void* set_mesh_surface_gpu_batch(void* pygpu_batch, void* mesh);

// Flags the batch the object wraps now for rebuild (dirty bit, no bound shader),
// then lets the object wrap `batch` again.
VELLORIA_EXPORT void restore_gpu_batch(void* pygpu_batch, void* batch);

// Starts a stroke: NULL for a hair type other than 0, a particle system without
// an edit cache, or a missing or too small depth image (the first buffer).
// `buffers` are host Python GPU buffer objects, of which only the first, the
// depth image, is read; `reserved` is not read. The settings are copied.
// Release the handle with free_brush_edit_data.
VELLORIA_EXPORT void* init_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object,
                                           void* psys, void* region, void* view3d, void** buffers,
                                           int buffer_count, const BrushSettings* settings);

// One mouse sample of the stroke; 0 when ignored or no step was made (a colour
// step reports whether it coloured a hair). 0, nothing moved, for NULL args, a
// NULL handle (what a failed init returns), a mouse position that is not
// finite or not below 2^30 pixels, and a location or direction that is not
// finite.
VELLORIA_EXPORT int apply_brush_edit(const BrushApplyArgs* args);

// Ends the stroke; the handle is invalid afterwards. NULL does nothing.
VELLORIA_EXPORT void free_brush_edit_data(void* handle);

// Stores the hairs under the 3-D brush as the clone source; their number (0
// when the handle's hair type is not 0). 0, the store kept, for NULL args, a
// NULL handle, and a location or direction that is not finite (it would pass
// every hair's distance test).
VELLORIA_EXPORT int set_clone_source_wrap(const CloneSourceArgs* args);

// The clone preview as one point array and one edge array (system heap, released
// with free_c_memory). The outputs are written only when the preview has a
// strand and more points than strands; otherwise they keep the caller's values.
VELLORIA_EXPORT void get_clone_source_for_draw_wrap(CloneDrawArgs* args);

// Flag 0 (low 16 bits) empties the clone store; any other value does nothing.
VELLORIA_EXPORT void reset_clone_source_wrap(int flag);

// Colour-group operation `operation` (0 to 3) with the colour double[3] over the
// hair colours of the particle system.
VELLORIA_EXPORT void set_hair_color_group_wrap(void* psys, const double* color, int operation);

// The distinct colours (3 doubles each) on the system heap, released with
// free_c_memory; *count is the number of doubles. NULL, count unwritten, when
// there are none.
VELLORIA_EXPORT double* get_hair_color_groups(void* psys, int* count);

// Grows the colour array by `count` doubles (3 per new hair), zero-filled.
VELLORIA_EXPORT void extend_color_array_wrap(void* psys, int count);

// Keeps the colour rows of hairs kept[0 .. count - 1], in that order.
VELLORIA_EXPORT void shrink_color_array_wrap(void* psys, const int* kept, int count);

// Writes 3 floats per edit path into the host Python GPU buffer's data; 0
// without edit data or edit paths, and 0, nothing written, when the colours
// to write do not fit the buffer's element count.
VELLORIA_EXPORT int get_hair_color_wrap(void* psys, void* gpu_buffer);

// Only the low byte of `on` is the flag: on forgets the saved hidden states, off
// restores them.
VELLORIA_EXPORT void set_edit_hair_hide_states_wrap(void* psys, int on);

// Writes the image bytes of the host Python image object into the float data of
// the host Python GPU buffer, each byte / 255. 0, nothing written, when the
// element counts differ, for a NULL argument, for an image object whose image
// is gone, and for a non-empty image without byte pixels or a buffer without
// data.
VELLORIA_EXPORT int imbuf_to_float_buffer(void* pyimbuf, void* gpu_buffer);

// Paints `triangle_count` icon triangles (coords: 6 bytes each, colours: 12
// bytes each) into the image of the host Python image object. 0 without work for
// a NULL argument, an image object whose image is gone, and an image without
// byte pixels or narrower or lower than the 256 x 256 icon (the rasteriser would
// write past it).
VELLORIA_EXPORT int geom_icon_to_image(const uint8_t* coords, const uint8_t* colors, int triangle_count,
                                       void* pyimbuf);

// Hooks (on != 0) or unhooks the update callback of the host's tool property
// record, so the host's message bus reports its changes.
VELLORIA_EXPORT void set_particle_edit_tool_update_func(void* property_record, int on);

// The four host-function setters: each keeps the call pointer of the host's RNA
// function record in its slot; the first record handed over wins.
VELLORIA_EXPORT void set_mesh_calc_normals_function(void* function_record);
VELLORIA_EXPORT void set_mesh_calc_normals_split_function(void* function_record);
VELLORIA_EXPORT void set_mesh_calc_looptri_function(void* function_record);
VELLORIA_EXPORT void set_object_closest_point_on_mesh_function(void* function_record);

// The host keeps the unit as a 16-bit int; the add-on reads it unsigned, so the
// result is zero-extended into the whole return register.
VELLORIA_EXPORT uint32_t get_widget_unit(void* userdef);

// The running host version number as the add-on reports it.
VELLORIA_EXPORT void set_blender_version_number(int version);

// Converts the curve object's splines into the system's hairs, in place.
VELLORIA_EXPORT void convert_curve_to_hair(void* emitter, void* psys, void* curve);

// Releases a block this module returned (system heap); NULL is ignored.
VELLORIA_EXPORT void free_c_memory(void* block);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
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
#endif
