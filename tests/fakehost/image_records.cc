// Images, their Python wrappers, and preferences.
#include <cstdint>

#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

// Builds an image record of the given size and plane count. With with_pixels nonzero it gets width
// x height x planes bytes, at least 1 so an empty image still has a block, filled with a ramp
// where each byte holds its index mod 256 (byte 257 holds 1). With with_pixels zero the byte-pixel
// pointer is null.
void* fakehost_imbuf(FakeHost* host, int width, int height, int planes, int with_pixels) {
  void* image = fakehost_record(host, "imbuf");
  host_set(image, host::imbuf::width, width);
  host_set(image, host::imbuf::height, height);
  host_set(image, host::imbuf::planes, static_cast<uint8_t>(planes));
  uint8_t* pixels = nullptr;
  if (with_pixels != 0) {
    int64_t count = int64_t{width} * height * planes;
    if (count < 1) {
      count = 1;
    }
    pixels = static_cast<uint8_t*>(fakehost_array(host, static_cast<uint64_t>(count), "imbuf pixels"));
    for (int64_t i = 0; i < count; ++i) {
      pixels[i] = static_cast<uint8_t>(i & 0xFF);
    }
  }
  host_set(image, host::imbuf::byte_pixels, pixels);
  return image;
}

void* fakehost_pyimbuf(FakeHost* host, void* imbuf) {
  void* object = fakehost_record(host, "pyimbuf");
  host_set(object, host::pyimbuf::imbuf, imbuf);
  return object;
}

// The widget unit is stored as a 16-bit value, so larger ints are truncated.
void* fakehost_userdef(FakeHost* host, int widget_unit) {
  void* preferences = fakehost_record(host, "userdef");
  host_set(preferences, host::userdef::widget_unit, static_cast<int16_t>(widget_unit));
  return preferences;
}
