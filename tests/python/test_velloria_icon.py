"""geom_icon_to_image through ctypes on every host version's build: painting
into the byte pixels of a fake host image wrapped as the add-on's image object."""

from ctypes import c_int, c_uint8, c_void_p

import pytest


def pixels_of(host, pyimbuf):
    image = host.read(pyimbuf, "pyimbuf.imbuf", c_void_p)
    address = host.read(image, "imbuf.byte_pixels", c_void_p)
    count = host.read(image, "imbuf.width", c_int) * host.read(image, "imbuf.height", c_int) * 4
    return (c_uint8 * count).from_address(address) if address else None


def pixel(pixels, x, y):
    return tuple(pixels[4 * (x + 256 * y):4 * (x + 256 * y) + 4])


def bytes_of(values):
    return (c_uint8 * len(values))(*values)


def test_icon_is_painted(build):
    module, host, _ = build
    image = host.pyimbuf(host.imbuf(256, 256, 4, 1))
    pixels = pixels_of(host, image)
    coords = bytes_of([10, 10, 50, 30, 10, 50,      # smooth, positive area
                       100, 100, 140, 100, 100, 140])  # flat
    colors = bytes_of([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255] + [1, 2, 3, 4] * 3)
    assert module.geom_icon_to_image(coords, colors, 2, image) == 1
    assert pixel(pixels, 10, 10) == (255, 0, 0, 255)
    assert pixel(pixels, 20, 30) == (95, 63, 95, 253)
    assert pixel(pixels, 110, 110) == (1, 2, 3, 4)
    assert pixel(pixels, 100, 100) != (1, 2, 3, 4)  # a flat-bottom triangle's bottom row stays


@pytest.mark.parametrize("case", ["no_coords", "no_colors", "no_image", "no_pixels", "narrow_image"])
def test_refused_without_work(build, case):
    module, host, _ = build
    width = 255 if case == "narrow_image" else 256
    image = host.pyimbuf(host.imbuf(width, 256, 4, int(case != "no_pixels")))
    coords = bytes_of([0, 0, 255, 255, 0, 255])
    colors = bytes_of([9] * 12)
    args = [coords, colors, 1, image]
    if case == "no_coords":
        args[0] = None
    elif case == "no_colors":
        args[1] = None
    elif case == "no_image":
        args[3] = None
    pixels = pixels_of(host, image)
    before = bytes(pixels) if pixels is not None else None
    assert module.geom_icon_to_image(*args) == 0
    if before is not None:
        assert bytes(pixels) == before
