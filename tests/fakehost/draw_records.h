// Fake-host fixtures of the drawing module: hair path caches with chosen segment
// counts, particle systems that walk them (parents, children, edit paths), host
// vertex buffers of a chosen format and the Python wrappers of vertex buffers,
// textures and uniform buffers. Everything belongs to the FakeHost.
#pragma once

#include <cstdint>

#include "tests/fakehost/fakehost.h"

extern "C" {

// One attribute of a fake vertex format: component type and fetch mode numbers
// as the layout table gives them, component count, and its (only) name.
struct FakeVertAttr {
  uint32_t component_type;
  uint32_t component_count;
  uint32_t fetch_mode;
  const char* name;
};

}  // extern "C"

// A host vertex buffer whose format holds the attributes in order: each
// attribute's size is its components' bytes rounded up to 4 (4 for the packed
// type); interleaved, the stride is the sum of the sizes and each offset the sum
// of the earlier sizes; deinterleaved, the format's bit is set, offsets are 0
// and the stride is still the sum. Status initialised, nothing dirty. With
// `with_data` the CPU data holds stride x vertex_count bytes plus `slack` bytes
// after them, all poison; without it the data pointer is NULL.
FAKEHOST_API void* fakehost_vertbuf(FakeHost* host, int attr_count, const FakeVertAttr* attrs, int deinterleaved,
                                    uint32_t vertex_count, uint64_t slack, int with_data);
// A Python vertex-buffer object wrapping `vertbuf`.
FAKEHOST_API void* fakehost_pygpu_vertbuf(FakeHost* host, void* vertbuf);
// A Python texture object wrapping a texture with the given OpenGL name.
FAKEHOST_API void* fakehost_pygpu_texture(FakeHost* host, uint32_t gl_name);
// A Python uniform-buffer object wrapping a uniform buffer with the given name.
FAKEHOST_API void* fakehost_pygpu_uniformbuf(FakeHost* host, uint32_t gl_name);

// A path-cache array of `count` strands: strand i has max(segments[i], 0) + 1
// keys, its first key's segment count is segments[i], and key k sits at
// fakehost_strand_key_position(i, k).
FAKEHOST_API void** fakehost_strand_paths(FakeHost* host, int count, const int32_t* segments);
// The position the fixtures give key k of strand i: (i + k, k * k / 4, -k / 2),
// so segment lengths differ along a strand.
FAKEHOST_API void fakehost_strand_key_position(int strand, int key, float out[3]);

// A particle system for drawing: hair settings showing children only, child
// display percentage 100, no property group and no original; no particles,
// children, path caches, edit cache, original or draw cache.
FAKEHOST_API void* fakehost_strand_psys(FakeHost* host);
// Gives the system `count` particles (each with one hair key, edit flag 0) and
// a parent path cache of those strands.
FAKEHOST_API void fakehost_strand_parents(FakeHost* host, void* psys, int count, const int32_t* segments);
// Gives the system `count` children (child count and child path count) whose
// parents are `parents`, and a child path cache of those strands.
FAKEHOST_API void fakehost_strand_children(FakeHost* host, void* psys, int count, const int32_t* segments,
                                           const int32_t* parents);
// An edit cache of the system: `count` edit points with the given flags and an
// edit path cache of those strands; the back pointer names the system.
FAKEHOST_API void* fakehost_strand_edit(FakeHost* host, void* psys, int count, const int32_t* segments,
                                        const int16_t* point_flags);
