"""A comb stroke through ctypes, as the add-on drives it: init_brush_edit_data with
the depth image as the first buffer, apply_brush_edit with BrushApplyArgs laid out
byte for byte, free_brush_edit_data; on the fake host's hair scene of every host
version's build."""

import math
from ctypes import POINTER, Structure, byref, c_float, c_int16, c_int32, c_int64, c_uint8, c_void_p

from conftest import SCENE_FUNCTIONS, BrushApplyArgs, BrushSettings, HairScene, HairSceneOptions


def key_world(lib, scene, i, k):
    out = (c_float * 3)()
    lib.fakehost_hair_key_world(scene, i, k, out)
    return tuple(out)


def test_comb_stroke_through_the_interface(build):
    module, host, _ = build
    lib = host.lib
    for name, (restype, argtypes) in SCENE_FUNCTIONS.items():
        getattr(lib, name).restype = restype
        getattr(lib, name).argtypes = argtypes
    options = HairSceneOptions()
    lib.fakehost_hair_scene_default_options(byref(options))
    scene_ptr = lib.fakehost_hair_scene_create(host.handle, byref(options))
    scene = scene_ptr.contents
    try:
        slot = scene.particle_edit + host.offset("HostParticleEditSettings.brushes")
        c_int16.from_address(slot + host.offset("HostParticleBrush.size")).value = 20

        settings = BrushSettings(hair_type=0, brush_type=0, brush_data=scene.paint_brush)
        buffers = (c_void_p * 1)(scene.depth_buffer)
        handle = module.init_brush_edit_data(None, None, scene.scene, scene.object, scene.psys,
                                             scene.region, scene.view3d, buffers, 1, byref(settings))
        assert handle is not None

        root = (c_float * 3)(*key_world(lib, scene_ptr, 2, 0))
        pixel = (c_float * 2)()
        lib.fakehost_hair_scene_project(scene_ptr, root, pixel)
        tip_before = key_world(lib, scene_ptr, 2, 4)
        other_before = key_world(lib, scene_ptr, 5, 4)

        results = []
        for dx in (-4.0, 4.0, 4.0):
            args = BrushApplyArgs(handle=handle, mode_flag=0)
            args.mouse[0], args.mouse[1] = pixel[0] + dx, pixel[1]
            location = (c_float * 3)()
            lib.fakehost_hair_scene_unproject(scene_ptr, args.mouse, location)
            args.location[:] = location[:]
            args.direction[:] = [0.0, 0.0, 1.0]
            results.append(module.apply_brush_edit(byref(args)))
        # The third sample is at the same pixel as the second: ignored.
        assert results == [1, 1, 0]

        tip_after = key_world(lib, scene_ptr, 2, 4)
        assert math.dist(tip_after, tip_before) > 1e-3
        assert tip_after[0] > tip_before[0]  # combed along the stroke (+x)
        assert key_world(lib, scene_ptr, 5, 4) == other_before
        dirty = c_uint8.from_address(scene.draw_cache + host.offset("BatchCache.dirty")).value
        assert dirty == 1
        module.free_brush_edit_data(handle)
    finally:
        lib.fakehost_hair_scene_destroy(scene_ptr)


def test_short_depth_image_gives_no_handle(build):
    module, host, _ = build
    lib = host.lib
    for name, (restype, argtypes) in SCENE_FUNCTIONS.items():
        getattr(lib, name).restype = restype
        getattr(lib, name).argtypes = argtypes
    options = HairSceneOptions()
    lib.fakehost_hair_scene_default_options(byref(options))
    scene_ptr = lib.fakehost_hair_scene_create(host.handle, byref(options))
    scene = scene_ptr.contents
    try:
        settings = BrushSettings(hair_type=0, brush_data=scene.paint_brush)
        short = host.gpu_buffer((scene.width * scene.height - 1,))
        for buffers, count in (((c_void_p * 1)(short), 1), ((c_void_p * 1)(scene.depth_buffer), 0)):
            assert module.init_brush_edit_data(None, None, scene.scene, scene.object, scene.psys,
                                               scene.region, scene.view3d, buffers, count,
                                               byref(settings)) is None
    finally:
        lib.fakehost_hair_scene_destroy(scene_ptr)
