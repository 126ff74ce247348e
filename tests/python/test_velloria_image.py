"""imbuf_to_float_buffer through ctypes on every host version's layout."""

import struct
from ctypes import c_float, c_void_p

import pytest


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def buffer_data(host, buffer):
    return c_void_p.from_address(host.address(buffer, "BPyGPUBuffer.data")).value


def floats_at(address, count):
    return list((c_float * count).from_address(address))


# (image width, height, planes, image has byte pixels, buffer shape, buffer has data, result)
CASES = {
    "rgba_64": (64, 64, 4, True, (64, 64, 4), True, True),
    "rgb_buffer_for_rgba_image": (64, 64, 4, True, (64, 64, 3), True, False),
    "flat_buffer": (64, 64, 4, True, (16384,), True, True),
    "zero_dimensions_one_byte": (1, 1, 1, True, (), True, True),
    "zero_dimensions_two_bytes": (2, 1, 1, True, (), True, False),
    # Only the low 32 bits of an extent count.
    "extent_high_bits_ignored": (64, 64, 4, True, ((1 << 32) + 64, 64, 4), True, True),
    "empty_image_empty_buffer": (0, 64, 4, True, (0, 64, 4), True, True),
    # Counts are 64-bit: 65536 x 65536 must not wrap to the empty image's 0.
    "no_wrap_to_zero": (0, 0, 4, True, (65536, 65536), False, False),
    # Something to convert but nothing to read or nowhere to write.
    "float_only_image": (64, 64, 4, False, (64, 64, 4), True, False),
    "buffer_without_data": (64, 64, 4, True, (64, 64, 4), False, False),
}


@pytest.mark.parametrize("case", list(CASES))
def test_image_to_float_buffer(build, case):
    module, host, _ = build
    width, height, planes, with_pixels, shape, with_data, expected = CASES[case]
    image = host.pyimbuf(host.imbuf(width, height, planes, int(with_pixels)))
    buffer = host.gpu_buffer(shape, with_data)
    count = width * height * planes
    data = buffer_data(host, buffer)

    assert module.imbuf_to_float_buffer(image, buffer) == int(expected)

    if data is None:
        return
    written = max(count, 1) if expected else 0
    # The fake image holds byte i = i mod 256: each becomes byte / 255, 255 exactly 1.0.
    if written and count:
        values = floats_at(data, count)
        assert values == [f32((i % 256) / 255.0) for i in range(count)]
        assert count < 256 or values[255] == 1.0
    else:
        # Nothing may be written: the whole data array still holds the poison.
        elements = 1
        for extent in shape:
            elements *= extent
        assert host.is_poison(data, 4 * max(elements, 1))
