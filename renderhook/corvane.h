// The render-hook module's exported interface (Linux shared library
// corvane_<host version>_<python tag>.so; the Python binding offers the same
// operations as methods).
//
// Every address is a raw address: a `session` is the renderer's engine session
// object of the running render, a `hook` the object create_hair_shape_hook
// returned. The caller passes valid addresses. Swaps may overlap swaps (those
// that share a session take turns; others never wait for each other) and
// cancels may overlap cancels (a second cancel of one session waits for the
// first); other calls that share a session or a hook must not overlap, as
// they read the session's pointers and use the hook without a lock. An
// address of 0, or a null record inside the session that an operation would
// follow, makes the call return without effect (false, nothing, or -1.0).
// Nothing throws out of these functions.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// Marks the exports; the version script keeps every other symbol local. A
// caller that links the module in may define it empty beforehand.
#ifndef CORVANE_EXPORT
#if defined(_WIN32)
#define CORVANE_EXPORT __declspec(dllexport)
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Gives the session's particle hair the add-on's radius profile ("cycles"
// properties of the particle settings): gathers the hair whose settings changed
// since the last call (flag > 0 also rewrites hair whose keys the renderer
// modified), then writes the radii and tags the scene under the scene mutex.
// Returns whether sampling must restart. A null session or hook prints
// "Session and HairShapeHook must specified." and returns false.
CORVANE_EXPORT bool modifiy_hair_shape(void* session, void* hook, int32_t flag);

// Exchanges the render sessions, scenes and scene synchronisers of two engine
// sessions (the progress callbacks stay with their engine session). A null
// session prints "Two sessions must specified."; the same session twice, or two
// sessions sharing a scene or render session, change nothing.
CORVANE_EXPORT void swap_session_data(void* session_a, void* session_b);

// Sets the session's final-render flag.
CORVANE_EXPORT void switch_session_to_render_mode(void* session);

// Moves the render session's reset time back by one second and returns the new
// time (host 2.93 builds); host 3.x builds have no reset time and return -1.0,
// as does a null session or render session.
CORVANE_EXPORT double increase_session_reset_time(void* session);

// Stops the session's render thread and resets its progress to
// "Initializing" (host 2.93 to 3.0: joins and frees the thread; 3.1 on: waits
// until it leaves the running state), then, in host 3.x builds, asks the
// scene synchroniser for a pending update. Blocks until the thread stopped.
CORVANE_EXPORT void cancel_session(void* session);

// A new hair-shape hook (ordinary heap), owned by the caller until
// free_hair_shape_hook; null when out of memory.
CORVANE_EXPORT void* create_hair_shape_hook(void);

// Frees a hook; null does nothing.
CORVANE_EXPORT void free_hair_shape_hook(void* hook);

// False while a used shader of some particle-hair geometry of the session has a
// pending update, true otherwise.
CORVANE_EXPORT bool is_all_hair_updated(void* session);

#ifdef __cplusplus
}  // extern "C"
#endif
