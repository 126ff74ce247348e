// Test-only fake host: lays out host records in memory for the build's host
// version. A record is a block of our allocator filled with a poison byte, then
// every field the module reads is set through the same layout accessors the
// module uses; host-owned arrays are blocks of our allocator too, so they carry
// the host's block header. One FakeHost owns everything it creates and frees it
// all at once.
//
// The same C functions serve the C++ tests (linked statically) and the Python
// tests (through the shared libfakehost_c_<ver>.so, with ctypes).
#pragma once

#include <cstdint>

#define FAKEHOST_API extern "C" __attribute__((visibility("default")))

typedef struct FakeHost FakeHost;

// Byte every record and array starts out filled with.
inline constexpr unsigned char fakehost_poison_byte = 0xA5;

// ---- Lifetime and generic access (fakehost.cc) -------------------------------
FAKEHOST_API FakeHost* fakehost_create(void);
FAKEHOST_API void fakehost_destroy(FakeHost* host);
// Host version of this fake host, as in build names (293, 2934, ...).
FAKEHOST_API int fakehost_host_version(void);
// Byte offset of "Record.field" in this host version; -1 when the table has no
// such field or this version lacks it.
FAKEHOST_API int64_t fakehost_field_offset(const char* record_dot_field);
// Value of the table constant "Record.name"; INT64_MIN when unknown.
FAKEHOST_API int64_t fakehost_constant(const char* record_dot_name);
// Bytes from the record's start to the end of its furthest field in the table.
FAKEHOST_API int64_t fakehost_record_extent(const char* record);
// True when all `size` bytes at `address` still hold the poison byte.
FAKEHOST_API int fakehost_is_poison(const void* address, int64_t size);
// A poison-filled record of the named kind, as long as the table's furthest field.
FAKEHOST_API void* fakehost_record(FakeHost* host, const char* record);
// A poison-filled host-owned array of `bytes` bytes under an allocation name.
FAKEHOST_API void* fakehost_array(FakeHost* host, uint64_t bytes, const char* name);

// ---- GPU objects (gpu_records.cc) ------------------------------------------
// A host batch with flag word 0 and a bound shader (a non-NULL dummy address).
FAKEHOST_API void* fakehost_gpu_batch(FakeHost* host);
// A Python batch object wrapping `batch` (may be NULL).
FAKEHOST_API void* fakehost_pygpu_batch(FakeHost* host, void* batch);
// A host index buffer with no indices.
FAKEHOST_API void* fakehost_gpu_indexbuf(FakeHost* host);
// A host Python GPU buffer of float elements with the given extents (64-bit each,
// copied into a host-owned shape array; no shape array for 0 dimensions). With
// `with_data` the data array holds max(product of extents, 1) floats, poison-filled;
// without it the data pointer is NULL.
FAKEHOST_API void* fakehost_gpu_buffer(FakeHost* host, int dimension_count, const int64_t* shape,
                                       int with_data);

// ---- Meshes (mesh_records.cc) ----------------------------------------------
// A mesh runtime draw cache whose surface batch is `surface_batch` (may be NULL).
FAKEHOST_API void* fakehost_mesh_draw_cache(FakeHost* host, void* surface_batch);
// A mesh whose runtime draw cache is `draw_cache` (may be NULL).
FAKEHOST_API void* fakehost_mesh(FakeHost* host, void* draw_cache);

// ---- Images and preferences (image_records.cc) -----------------------------
// A host image buffer; with `with_pixels` its byte pixels are a host-owned array of
// width x height x planes bytes (at least 1), filled with byte i = i mod 256.
FAKEHOST_API void* fakehost_imbuf(FakeHost* host, int width, int height, int planes, int with_pixels);
// A Python image object wrapping `imbuf`.
FAKEHOST_API void* fakehost_pyimbuf(FakeHost* host, void* imbuf);
// Host preferences with the given interface unit.
FAKEHOST_API void* fakehost_userdef(FakeHost* host, int widget_unit);

// ---- RNA records (rna_records.cc) ------------------------------------------
// An RNA function record whose call pointer is `call`.
FAKEHOST_API void* fakehost_function_record(FakeHost* host, void* call);
// An RNA property record with the given flag word and update callback.
FAKEHOST_API void* fakehost_property_record(FakeHost* host, int32_t flag, void* update);

// ---- Particles (particle_records.cc) ---------------------------------------
// A particle draw cache: clean, marker 0, with an edit-hair batch and index buffer.
FAKEHOST_API void* fakehost_psys_draw_cache(FakeHost* host);
// A particle system whose draw cache is `draw_cache` (may be NULL).
FAKEHOST_API void* fakehost_psys(FakeHost* host, void* draw_cache);
