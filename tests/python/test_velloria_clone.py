"""The clone exports through ctypes, as the add-on calls them: set_clone_source_wrap
with CloneSourceArgs, get_clone_source_for_draw_wrap with CloneDrawArgs (in and
out, arrays released with free_c_memory), reset_clone_source_wrap, and a clone
paste through apply_brush_edit; on the fake host's hair scene of every host
version's build."""

import ctypes
from ctypes import POINTER, Structure, byref, c_float, c_int16, c_int32, c_void_p

from conftest import BrushApplyArgs, BrushSettings, CloneDrawArgs, CloneSourceArgs

CLONE_BRUSH = 13
BRUSH_3D = 3


def test_clone_records_are_laid_out_byte_for_byte():
    assert ctypes.sizeof(CloneSourceArgs) == 40
    assert [getattr(CloneSourceArgs, f).offset for f in ("handle", "mouse", "location", "direction")] == \
        [0, 8, 16, 28]
    assert ctypes.sizeof(CloneDrawArgs) == 104
    fields = ("skip", "scene", "object", "psys", "location", "direction", "rad_3d", "coordinate_mode",
              "rotation_angle", "points", "point_float_count", "edges", "edge_int_count")
    assert [getattr(CloneDrawArgs, f).offset for f in fields] == \
        [0, 8, 16, 24, 32, 44, 56, 60, 64, 72, 80, 88, 96]


def close_to(a, b, tolerance=2e-4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def test_clone_through_the_interface(build, hair_scenes):
    module, host, _ = build
    scene = hair_scenes()
    s = scene.s
    module.reset_clone_source_wrap(0)
    try:
        settings = BrushSettings(hair_type=0, brush_type=CLONE_BRUSH, flag=BRUSH_3D, rad_3d=1.1,
                                 brush_data=s.paint_brush)

        def begin():
            handle = scene.begin(module, settings)
            assert handle is not None
            return handle

        # Store at hair 2's root: hairs 1, 2, 3 and 6 lie within 1.1.
        handle = begin()
        root = scene.key_world(2, 0)
        args = CloneSourceArgs(handle=handle)
        args.mouse[:] = scene.pixel(root)[:]
        args.location[:] = root
        args.direction[:] = [0.0, 0.0, 1.0]
        assert module.set_clone_source_wrap(byref(args)) == 4
        module.free_brush_edit_data(handle)
        sources = {i: scene.hair(i) for i in (1, 2, 3, 6)}

        # Preview one unit to the right: hair 3 would land off the grid.
        draw = CloneDrawArgs(skip=0, scene=s.scene, object=s.object, psys=s.psys, rad_3d=1.1,
                             coordinate_mode=0, rotation_angle=0.0, point_float_count=-1, edge_int_count=-1)
        draw.location[:] = [root[0] + 1.0, root[1], 0.0]
        draw.direction[:] = [0.0, 0.0, 1.0]
        draw.skip = 1
        module.get_clone_source_for_draw_wrap(byref(draw))
        assert (draw.points, draw.point_float_count, draw.edges, draw.edge_int_count) == (None, -1, None, -1)
        draw.skip = 0
        module.get_clone_source_for_draw_wrap(byref(draw))
        assert draw.point_float_count == 45 and draw.edge_int_count == 24
        points = (c_float * 45).from_address(draw.points)
        edges = (c_int32 * 24).from_address(draw.edges)
        for j, i in enumerate((1, 2, 6)):
            for k in range(5):
                x, y, z = sources[i][k]
                assert close_to(points[15 * j + 3 * k:15 * j + 3 * k + 3], (x + 1.0, y, z)), (i, k)
        assert list(edges[:8]) == [0, 1, 1, 2, 2, 3, 3, 4]
        assert list(edges[8:10]) == [5, 6]
        module.free_c_memory(draw.points)
        module.free_c_memory(draw.edges)
        assert scene.particle_count() == 8

        # A clone stroke pastes once, at its first sample, in place.
        handle = begin()
        apply = BrushApplyArgs(handle=handle, mode_flag=0)
        apply.mouse[:] = scene.pixel(root)[:]
        apply.location[:] = root
        apply.direction[:] = [0.0, 0.0, 1.0]
        assert module.apply_brush_edit(byref(apply)) == 1
        module.free_brush_edit_data(handle)
        assert scene.particle_count() == 12
        for j, i in enumerate((1, 2, 3, 6)):
            for k in range(5):
                assert close_to(scene.key_world(8 + j, k), sources[i][k]), (i, k)

        # A preview radius that is not a positive number leaves the store as
        # it was: the next preview shows the same strands.
        for radius in (0.0, -1.0, float("nan")):
            bad = CloneDrawArgs(skip=0, scene=s.scene, object=s.object, psys=s.psys, rad_3d=radius,
                                coordinate_mode=0, rotation_angle=0.0, point_float_count=-1, edge_int_count=-1)
            bad.location[:] = draw.location[:]
            bad.direction[:] = [0.0, 0.0, 1.0]
            module.get_clone_source_for_draw_wrap(byref(bad))
            module.free_c_memory(bad.points)
            module.free_c_memory(bad.edges)
            draw.points, draw.point_float_count = None, -1
            module.get_clone_source_for_draw_wrap(byref(draw))
            assert draw.point_float_count == 45, radius
            again = (c_float * 45).from_address(draw.points)
            assert close_to(again[:15], [c + (1.0 if a == 0 else 0.0) for k in range(5)
                                         for a, c in enumerate(sources[1][k])]), radius
            module.free_c_memory(draw.points)
            module.free_c_memory(draw.edges)

        # A non-zero flag keeps the store; 0 empties it, and the preview then
        # leaves the outputs alone.
        module.reset_clone_source_wrap(1)
        draw.points, draw.point_float_count = None, -1
        module.get_clone_source_for_draw_wrap(byref(draw))
        assert draw.point_float_count == 45
        module.free_c_memory(draw.points)
        module.free_c_memory(draw.edges)
        module.reset_clone_source_wrap(0)
        draw.points, draw.point_float_count, draw.edges, draw.edge_int_count = None, -1, None, -1
        module.get_clone_source_for_draw_wrap(byref(draw))
        assert (draw.points, draw.point_float_count, draw.edges, draw.edge_int_count) == (None, -1, None, -1)
    finally:
        module.reset_clone_source_wrap(0)
