"""A comb stroke through ctypes, as the add-on drives it: init_brush_edit_data with
the depth image as the first buffer, apply_brush_edit with BrushApplyArgs laid out
byte for byte, free_brush_edit_data; on the fake host's hair scene of every host
version's build."""

import math
from ctypes import byref, c_float, c_uint8, c_void_p

from conftest import BrushApplyArgs, BrushSettings


def test_comb_stroke_through_the_interface(build, hair_scenes):
    module, host, _ = build
    scene = hair_scenes(brush_size=20)
    s = scene.s
    handle = scene.begin(module, BrushSettings(hair_type=0, brush_type=0, brush_data=s.paint_brush))
    assert handle is not None

    pixel = scene.pixel(scene.key_world(2, 0))
    tip_before = scene.key_world(2, 4)
    other_before = scene.key_world(5, 4)

    results = []
    for dx in (-4.0, 4.0, 4.0):
        args = BrushApplyArgs(handle=handle, mode_flag=0)
        args.mouse[0], args.mouse[1] = pixel[0] + dx, pixel[1]
        args.location[:] = scene.unproject(args.mouse)
        args.direction[:] = [0.0, 0.0, 1.0]
        results.append(module.apply_brush_edit(byref(args)))
    # The third sample is at the same pixel as the second: ignored.
    assert results == [1, 1, 0]

    tip_after = scene.key_world(2, 4)
    assert math.dist(tip_after, tip_before) > 1e-3
    assert tip_after[0] > tip_before[0]  # combed along the stroke (+x)
    assert scene.key_world(5, 4) == other_before
    dirty = c_uint8.from_address(s.draw_cache + host.offset("BatchCache.dirty")).value
    assert dirty == 1
    module.free_brush_edit_data(handle)


def test_short_depth_image_gives_no_handle(build, hair_scenes):
    module, host, _ = build
    scene = hair_scenes()
    s = scene.s
    settings = BrushSettings(hair_type=0, brush_data=s.paint_brush)
    short = host.gpu_buffer((s.width * s.height - 1,))
    for buffers, count in (((c_void_p * 1)(short), 1), ((c_void_p * 1)(s.depth_buffer), 0)):
        assert scene.begin(module, settings, buffers, count) is None
