/*
 * Gives each drawn strand a one-byte palette index, taken from its parent's colour in the settings
 * property. Colours are converted to float, and black maps to 255. Any other colour is looked up
 * in Palette, which appends it to the palette buffer the first time it appears. Parents are walked
 * first, then every child path; a per-particle cache holds each parent's decided index so children
 * reuse it instead of looking it up again.
 */
#include "drawing/strand_color.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "drawing/gpu_records.h"
#include "drawing/strand_walk.h"
#include "hostdata/edit_cache.h"

namespace {

constexpr uint8_t kNoColor = 255;
constexpr int kPaletteMax = 255;
// Lies outside 0..255, so it separates "not looked up yet" from every byte index, 255 included.
constexpr uint16_t kUndecided = 0xFFFF;
// A slot is four floats (16 bytes), of which only r, g and b are written.
constexpr int64_t kSlotFloats = 4;

// Palette lookup keyed on the colour's bit patterns, so NaN colours compare
// like any other; -0.0 is taken as 0.0, so that keys equal exactly when all
// three floats are equal for ordinary colours. Open addressing over twice the
// palette's size: never full, no allocation.
struct Palette {
  // 512 slots for at most 255 colours keeps the table less than half full, so a probe always
  // reaches a free slot.
  static constexpr int kSlots = 512;
  uint32_t keys[kSlots][3] = {};
  uint8_t index[kSlots] = {};
  bool used[kSlots] = {};
  int count = 0;    // colours in the palette
  int limit = 0;    // slots the buffer holds, at most 255
  float* data = nullptr;

  static uint32_t bits_of(float f) {
    // -0.0 == 0.0 holds, so both zeros give key 0.
    if (f == 0.0f) return 0;
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
  }

  // Once the palette is full, callers return 255 instead of calling index_of.
  bool full() const { return count >= limit; }

  // Index of a non-black colour, added when new. The caller checks full().
  uint8_t index_of(const float color[3]) {
    const uint32_t key[3] = {bits_of(color[0]), bits_of(color[1]), bits_of(color[2])};
    uint32_t h = (key[0] * 0x9E3779B1u) ^ (key[1] * 0x85EBCA77u) ^ (key[2] * 0xC2B2AE3Du);
    // Linear probing, wrapping from the last slot back to slot 0.
    for (uint32_t slot = (h ^ (h >> 15)) % kSlots;; slot = (slot + 1) % kSlots) {
      if (!used[slot]) {
        used[slot] = true;
        std::memcpy(keys[slot], key, sizeof(key));
        // Indices follow insertion order, so colour n goes to floats 4n .. 4n + 2 of the buffer.
        index[slot] = static_cast<uint8_t>(count);
        std::memcpy(data + kSlotFloats * count, color, 3 * sizeof(float));
        return static_cast<uint8_t>(count++);
      }
      if (std::memcmp(keys[slot], key, sizeof(key)) == 0) return index[slot];
    }
  }
};

}  // namespace

bool hair_fill_strand_colors(const void* psys, void* vertbuf, void* palette_buffer) {
  // The colours are read from the original of the system's settings.
  const void* property = hair_color_property_find(id_orig_get(host_get(psys, Psys::settings)));
  if (property == nullptr) return false;
  // ncol is the number of colours; parents at or past it get no colour.
  const int32_t ncol = hair_color_count(host_get(property, IDProperty::array_length));
  if (ncol <= 0) return false;
  const double* colors = static_cast<const double*>(host_get(property, IDProperty::data));

  const void* system = strand_fill_source(psys);
  const int64_t particles = host_get(system, Psys::particle_count);
  // A negative particle count gives an empty cache.
  const int64_t cache_len = particles > 0 ? particles : 0;
  // The allocation cannot throw; if it fails, the call returns false before anything is written.
  std::unique_ptr<uint16_t[]> cache(new (std::nothrow) uint16_t[cache_len]);
  if (cache == nullptr) return false;
  for (int64_t i = 0; i < cache_len; ++i) cache[i] = kUndecided;

  VertAttrStep step;
  vertbuf_attr_step(vertbuf, 0, 1, &step);

  Palette palette_state = {};
  Palette* palette = &palette_state;
  const int64_t elements = gpu_buffer_element_count(palette_buffer);
  // Counts the slots whose r, g, b fit, since the last slot needs 3 floats, not 4. With 10
  // elements, (10 - 3) / 4 + 1 = 2 slots.
  const int64_t fit = elements >= 3 ? (elements - 3) / kSlotFloats + 1 : 0;
  // Capped at 255, so indices 0..254 never collide with the no-colour byte.
  palette->limit = fit < kPaletteMax ? static_cast<int>(fit) : kPaletteMax;
  palette->data = static_cast<float*>(gpu_buffer_data(palette_buffer));

  auto color_index = [&](int64_t parent) -> uint8_t {
    const double* c = colors + 3 * parent;
    const float color[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    // Black means no colour and takes no slot.
    if (color[0] == 0.0f && color[1] == 0.0f && color[2] == 0.0f) return kNoColor;
    return palette->index_of(color);
  };

  int64_t record = 0;
  auto emit = [&](uint8_t index) {
    // The record index advances even when the byte does not fit, keeping later strands aligned.
    if (record < step.records) step.start[record * step.stride] = index;
    ++record;
  };

  // All cached child paths are visited, not just the display percentage.
  const StrandWalk walk = strand_walk_of(system, true);
  strand_range_each(walk.parents, [&](const void*, int32_t, int64_t i) {
    // Parent path i is particle i, so i is always within the cache.
    const uint8_t index = (i >= ncol || palette->full()) ? kNoColor : color_index(i);
    cache[i] = index;
    emit(index);
  });
  const void* child_particles = host_get(system, Psys::child_particles);
  strand_range_each(walk.children, [&](const void*, int32_t, int64_t i) {
    const void* child = host_elem(child_particles, host::HostChildParticle::stride, i);
    const int32_t p = host_get(child, host::HostChildParticle::parent);
    uint8_t index = kNoColor;
    // A child whose parent lies outside the system's particles gets 255 and touches no cache
    // entry.
    if (p < 0 || p >= cache_len) {
      // Outside the system's parents: no cache entry to consult or fill.
    } else if (p >= ncol || palette->full()) {
      cache[p] = kNoColor;
    } else if (cache[p] != kUndecided) {
      index = static_cast<uint8_t>(cache[p]);
    } else {
      index = color_index(p);
      cache[p] = index;
    }
    emit(index);
  });
  return true;
}
