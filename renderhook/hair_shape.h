// The hair-shape hook: gives the hair the renderer is rendering the add-on's
// radius profile (a shape curve or the host's root/tip/shape settings, times a
// seeded random factor) by writing the renderer's per-key radii in place and
// tagging the scene, instead of a full re-synchronisation.
//
// One request: hair_shape_gather (no lock) and, when it found work,
// hair_shape_apply under the RenderScene's scene mutex. Calls on one hook must
// not overlap. Old-ABI unit: see render_std.h.
#pragma once

#include <cstdint>

struct HairShapeHook;

// A new empty hook (ordinary heap); null when out of memory.
HairShapeHook* hair_shape_hook_create();
// Frees the hook and everything it holds; null is a no-op.
void hair_shape_hook_destroy(HairShapeHook* hook);
// Frees the settings cache and the hair table: the next gather treats every
// settings data-block as new.
void hair_shape_hook_clear(HairShapeHook* hook);

// Rebuilds the hair table from the SceneSync's object map: the hairs whose
// radii need rewriting (settings changed since the last call, or resync with
// the hair's keys modified by the renderer). True when the table is not empty.
// A SceneSync other than the last one clears the settings cache first.
bool hair_shape_gather(HairShapeHook* hook, void* scene_sync, bool resync);
// Rewrites the radii of every hair in the table, then tags the scene when any
// hair was tagged modified. The caller holds the scene's scene mutex.
bool hair_shape_apply(HairShapeHook* hook, void* render_scene);

// The hook's socket mask (the modified-flag bits of "curve_keys",
// "curve_first_key" and "curve_radius"), filled from `hair`'s type when 0.
uint64_t hair_shape_socket_mask(HairShapeHook* hook, const void* hair);

// False when a used shader of some particle-hair geometry still has a pending
// update; true otherwise (also for an empty map). Reads without a lock.
bool scene_sync_is_all_hair_updated(const void* scene_sync);
// Sets the scene's four update tags for changed hair radii.
void render_scene_tag_hair(void* render_scene);
