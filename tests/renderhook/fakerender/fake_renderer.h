// Test-only fake renderer: lays out the renderer's records for the build's
// host version at the Linux offsets of the renderer table, in zeroed blocks,
// with real standard-library members (mutexes, condition variables, callbacks,
// strings and the object map as a real std::map) constructed in place. Its
// units are compiled like the renderer (pre-C++11 string); the tests reach it
// through this plain C interface only. One FakeRender owns everything it made.
//
// The same functions serve the GoogleTest suites (linked statically) and the
// Python tests (libfakerender_c_<ver>.so, through ctypes).
#pragma once

#include <stdint.h>

#include "tests/fakehost/fakehost.h"

#define FAKERENDER_API extern "C" __attribute__((visibility("default")))

typedef struct FakeRender FakeRender;

FAKERENDER_API FakeRender* fakerender_create(void);
// Stops any session thread still running, destroys every member and frees
// every block.
FAKERENDER_API void fakerender_destroy(FakeRender* fr);
FAKERENDER_API int fakerender_host_version(void);
// Offset of "Record.field" in this build's column; -1 when absent or unknown.
FAKERENDER_API int64_t fakerender_field_offset(const char* record_dot_field);
// Value of the table constant "Record.name"; INT64_MIN when unknown.
FAKERENDER_API int64_t fakerender_constant(const char* record_dot_name);

// ---- Nodes --------------------------------------------------------------------
// A node type whose input sockets are named `names` (a NULL entry is a socket
// without name), with modified-flag bits `bits` (bit numbers) and value offsets.
FAKERENDER_API void* fakerender_node_type(FakeRender* fr, int count, const char* const* names, const int* bits,
                                          const int32_t* value_offsets);
// The renderer's hair type ("curve_keys" bit 3, "curve_radius" bit 4,
// "curve_first_key" bit 5, among others) and object type ("geometry" holding
// the geometry address at fakerender_object_geometry_offset).
FAKERENDER_API void* fakerender_hair_type(FakeRender* fr);
FAKERENDER_API void* fakerender_object_type(FakeRender* fr);
FAKERENDER_API int32_t fakerender_object_geometry_offset(void);
// A hair node of `type` with `key_count` keys (all at the origin) and
// `curve_count` curves (first keys 0), every radius `radius`. The arrays are
// exactly that long.
FAKERENDER_API void* fakerender_hair(FakeRender* fr, void* type, int64_t key_count, int64_t curve_count,
                                     float radius);
// The hair's arrays: keys (4 floats per key), radii, first keys.
FAKERENDER_API float* fakerender_hair_keys(void* hair);
FAKERENDER_API float* fakerender_hair_radius(void* hair);
FAKERENDER_API int32_t* fakerender_hair_first_keys(void* hair);
// An object node of `type` whose geometry socket holds `geometry` (may be NULL).
FAKERENDER_API void* fakerender_object(FakeRender* fr, void* type, void* geometry);
// A shader with the three pending-update bytes.
FAKERENDER_API void* fakerender_shader(FakeRender* fr, uint8_t pending0, uint8_t pending1, uint8_t pending2);
// Sets the geometry's used shaders (a new array of exactly `count`).
FAKERENDER_API void fakerender_geometry_shaders(FakeRender* fr, void* geometry, void* const* shaders, int count);

// ---- Sessions -----------------------------------------------------------------
// An engine session with its own RenderSession (no session thread, progress
// "Initializing"), RenderScene (four fresh tag targets) and SceneSync (empty
// object map, preview flag `preview`).
FAKERENDER_API void* fakerender_session(FakeRender* fr, int preview);
FAKERENDER_API void* fakerender_session_render_session(void* session);
FAKERENDER_API void* fakerender_session_render_scene(void* session);
FAKERENDER_API void* fakerender_session_scene_sync(void* session);
// Adds an object-map entry: key (host object, particle-hair byte, `tag` in the
// key's unread bytes to tell keys of one object apart) -> render object.
FAKERENDER_API void fakerender_map_insert(FakeRender* fr, void* scene_sync, void* host_object, int particle_hair,
                                          int tag, void* render_object);
FAKERENDER_API int64_t fakerender_map_size(void* scene_sync);

// Progress callbacks that report `id1` and `id2` when called.
FAKERENDER_API void fakerender_set_callbacks(FakeRender* fr, void* render_session, int id1, int id2);
// Calls callback 1 or 2 and returns the id it reports; -1 for an empty callback.
FAKERENDER_API int fakerender_call_callback(FakeRender* fr, void* render_session, int which);
// A progress string ("status", "status_1" .. "status_4", "cancel_message",
// "error_message"): read (NULL for an unknown or absent name) and write.
FAKERENDER_API const char* fakerender_progress_text(void* render_session, const char* field);
FAKERENDER_API void fakerender_progress_set_text(void* render_session, const char* field, const char* text);

// Starts a session thread as the renderer runs one: it waits until the
// progress is cancelled and, with `hold`, until fakerender_release_thread too.
// Host 3.1 on: the thread state reads running until the thread ends.
FAKERENDER_API void fakerender_start_thread(FakeRender* fr, void* render_session, int hold);
FAKERENDER_API void fakerender_release_thread(FakeRender* fr, void* render_session);
// Fake session threads that have not ended yet.
FAKERENDER_API int fakerender_thread_objects_alive(void);

// The standard mutex at `mutex`, for tests that hold one from a helper thread.
FAKERENDER_API void fakerender_mutex_lock(void* mutex);
FAKERENDER_API void fakerender_mutex_unlock(void* mutex);
FAKERENDER_API int fakerender_mutex_try_lock(void* mutex);
// Re-creates the unlocked standard mutex at `mutex` as an error-checking one
// (on) or as a plain one again: a thread that locks it while holding it then
// gets an error (the standard library throws) instead of hanging.
FAKERENDER_API void fakerender_mutex_set_error_checking(void* mutex, int on);

// ---- The hair scene -----------------------------------------------------------
typedef struct FakeHairSceneOptions {
  int32_t curve_count;   // parent particles, one renderer curve each
  int32_t steps;         // render and display steps: 2^steps + 1 keys per curve
  int32_t preview;       // SceneSync preview flag (0: final render)
  float segment_length;  // curve i runs along +z from (i, 0, 0), keys this far apart
  float radius;          // every renderer radius before the hook runs
  int32_t extra_steps;   // > 0: the settings add this many keys per curve
} FakeHairSceneOptions;

typedef struct FakeHairScene {
  void* session;
  void* render_session;
  void* render_scene;
  void* scene_sync;
  void* object;         // host Object
  void* settings;       // host HostParticleSettings
  void* psys;           // host ParticleSystem
  void* modifier;       // host particle-system modifier (render and viewport bits)
  void* cycles;         // the settings' "cycles" property group (empty)
  void* render_object;  // the object node
  void* hair;           // the hair node
  int64_t curve_count;
  int64_t key_count;
  int32_t keys_per_curve;
  float* keys;
  float* radius;
  int32_t* first_keys;
} FakeHairScene;

FAKERENDER_API void fakerender_hair_scene_default_options(FakeHairSceneOptions* options);
// One hair object in one session, its hair matching its particle system; the
// object is mapped with particle-hair byte 1. Owned by `fr`; host records by `host`.
FAKERENDER_API FakeHairScene* fakerender_hair_scene(FakeRender* fr, FakeHost* host,
                                                    const FakeHairSceneOptions* options);
// Adds a particle system of `curve_count` curves with its own settings (steps as
// the scene's) to the scene's object, growing the hair to match. Returns the settings.
FAKERENDER_API void* fakerender_hair_scene_add_system(FakeRender* fr, FakeHost* host, FakeHairScene* scene,
                                                      void* settings, int32_t curve_count);
