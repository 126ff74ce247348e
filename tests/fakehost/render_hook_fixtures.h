// Fake-host fixtures of the render hook's host side: typed ID properties (the
// "cycles" group of the particle settings), the shape-curve data-block with its
// node list, and hair objects, particle systems and settings as the renderer
// shows them. Records are laid out for the build's host version.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

// The property group of data-block `id`, created empty when it has none.
FAKEHOST_API void* fakehost_idprop_root(FakeHost* host, void* id);
// Appends a property to `group`'s children: a subgroup, an integer, a float
// or a data-block pointer. Returns the property.
FAKEHOST_API void* fakehost_idprop_add_group(FakeHost* host, void* group, const char* name);
FAKEHOST_API void* fakehost_idprop_add_int(FakeHost* host, void* group, const char* name, int32_t value);
FAKEHOST_API void* fakehost_idprop_add_float(FakeHost* host, void* group, const char* name, float value);
FAKEHOST_API void* fakehost_idprop_add_id(FakeHost* host, void* group, const char* name, void* data);

// A shape-curve data-block with an empty node list.
FAKEHOST_API void* fakehost_shape_curve_block(FakeHost* host);
// Appends a node with the given name (up to 63 characters), node type and
// storage pointer to the block's node list. Returns the node.
FAKEHOST_API void* fakehost_shape_curve_add_node(FakeHost* host, void* block, const char* name, int type,
                                                 void* storage);

// Hair settings as the render hook reads them: hair type, rendered as paths,
// `steps` render and display steps, no children (display percentage 100), no
// extra steps, no close tip, strand shape 0, root factor 1, tip factor 0,
// radius scale 2 (so radii fall linearly from 1 to 0), no property group.
FAKEHOST_API void* fakehost_hair_settings(FakeHost* host, int steps);
// A particle system of `settings` with the given parent and child counts
// (no particle arrays: the render hook reads the counts only).
FAKEHOST_API void* fakehost_hair_psys(FakeHost* host, void* settings, int32_t parent_count, int32_t child_count);
// An object in object mode (interaction mode 0) without modifiers.
FAKEHOST_API void* fakehost_hair_object(FakeHost* host);
// A particle-system modifier of `psys` with mode bits `mode`, appended to the
// object's modifier list.
FAKEHOST_API void* fakehost_hair_modifier(FakeHost* host, void* object, void* psys, int32_t mode);
