"""Bad input through both doors of the brush module: the shared library's export
(ctypes) and the Python build's method (import) must give the same result for
the same input, and neither may crash. The input is what the engine refuses: a
handle of 0 for every method that takes one, a brush point or direction that is
not finite for a stroke sample and for the clone store (which then keeps what it
held), a preview radius that is not a positive number (the store keeps its own),
and an image object whose image is gone.

Both doors are handed the same stand-in objects (host_stand_ins/): the export
gets their addresses, the method the objects themselves."""

import math
from ctypes import byref, c_float, c_int32, c_void_p

import pytest

from conftest import BrushApplyArgs, BrushSettings, CloneDrawArgs, CloneSourceArgs, hair_scene_maker

CLONE = dict(hair_type=0, brush_type=13, flag=3, rad_3d=1.1)
DOWN = (0.0, 0.0, 1.0)
NAN, INF = float("nan"), float("inf")


class ExportDoor:
    """The shared library through ctypes, as the add-on calls it."""

    def __init__(self, b):
        self.m, self.objects = b.linux, b.stand_ins

    def begin(self, scene, settings):
        s = scene.s
        record = BrushSettings(brush_data=s.paint_brush, **settings)
        return self.m.init_brush_edit_data(None, *scene.addresses()[1:], (c_void_p * 1)(s.depth_buffer), 1,
                                           byref(record))

    def apply(self, handle, mouse, location, direction):
        args = BrushApplyArgs(handle=handle, mode_flag=0)
        args.mouse[:], args.location[:], args.direction[:] = mouse, location, direction
        return bool(self.m.apply_brush_edit(byref(args)))

    def free(self, handle):
        return self.m.free_brush_edit_data(handle)

    def store(self, handle, mouse, location, direction):
        args = CloneSourceArgs(handle=handle)
        args.mouse[:], args.location[:], args.direction[:] = mouse, location, direction
        return self.m.set_clone_source_wrap(byref(args))

    def preview(self, scene, location, radius=CLONE["rad_3d"]):
        s = scene.s
        draw = CloneDrawArgs(skip=0, scene=s.scene, object=s.object, psys=s.psys, rad_3d=radius,
                             coordinate_mode=0, rotation_angle=0.0, point_float_count=-1, edge_int_count=-1)
        draw.location[:], draw.direction[:] = location, DOWN
        self.m.get_clone_source_for_draw_wrap(byref(draw))
        if draw.point_float_count == -1:
            return None
        floats = list((c_float * draw.point_float_count).from_address(draw.points))
        ints = list((c_int32 * draw.edge_int_count).from_address(draw.edges))
        self.m.free_c_memory(draw.points)
        self.m.free_c_memory(draw.edges)
        return ([tuple(floats[i:i + 3]) for i in range(0, len(floats), 3)],
                [tuple(ints[i:i + 2]) for i in range(0, len(ints), 2)])

    def reset(self):
        self.m.reset_clone_source_wrap(0)

    def image_to_floats(self, image, buffer):
        return bool(self.m.imbuf_to_float_buffer(image.address, buffer.address))

    def icon(self, coords, colors, count, image):
        return bool(self.m.geom_icon_to_image(coords, colors, count, image.address))


class MethodDoor:
    """The Python build, imported."""

    def __init__(self, b):
        self.m, self.objects = b.py, b.stand_ins

    def begin(self, scene, settings):
        s = scene.s
        return self.m.init_brush_edit_data(*scene.addresses(), [self.objects.Buffer(s.depth_buffer)],
                                           dict(settings, brush_data=s.paint_brush))

    def apply(self, handle, mouse, location, direction):
        return self.m.apply_brush_edit(handle, mouse, location, direction, 0.0, 0)

    def free(self, handle):
        return self.m.free_brush_edit_data(handle)

    def store(self, handle, mouse, location, direction):
        return self.m.set_clone_source(handle, mouse, location, direction)

    def preview(self, scene, location, radius=CLONE["rad_3d"]):
        s = scene.s
        return self.m.get_clone_source_for_draw(0, s.scene, s.object, s.psys, location, DOWN, radius, 0, 0.0)

    def reset(self):
        self.m.reset_clone_source(0)

    def image_to_floats(self, image, buffer):
        return self.m.imbuf_to_float_buffer(image, buffer)

    def icon(self, coords, colors, count, image):
        return self.m.geom_icon_to_image(coords, colors, count, image)


def with_nan(point, axis, value=NAN):
    point = list(point)
    point[axis] = value
    return tuple(point)


def shape(preview):
    """Point and edge counts of a preview; a bad radius keeps the store's own."""
    return None if preview is None else (len(preview[0]), len(preview[1]))


# case: (call(door, scene, handle, root, mouse), expected result). `handle` is a
# live clone stroke's handle, whose store holds the hairs around hair 2's root.
CASES = {
    "apply_handle_0": (lambda d, sc, h, root, mouse: d.apply(0, mouse, root, DOWN), False),
    "apply_nan_position": (lambda d, sc, h, root, mouse: d.apply(h, mouse, with_nan(root, 0), DOWN), False),
    "apply_infinite_direction": (lambda d, sc, h, root, mouse: d.apply(h, mouse, root, with_nan(DOWN, 1, INF)), False),
    "free_handle_0": (lambda d, sc, h, root, mouse: d.free(0), None),
    "store_handle_0": (lambda d, sc, h, root, mouse: d.store(0, mouse, root, DOWN), 0),
    "store_nan_position": (lambda d, sc, h, root, mouse: d.store(h, mouse, with_nan(root, 0), DOWN), 0),
    "store_nan_direction": (lambda d, sc, h, root, mouse: d.store(h, mouse, root, with_nan(DOWN, 2)), 0),
    "store_infinite_position": (lambda d, sc, h, root, mouse: d.store(h, mouse, with_nan(root, 1, -INF), DOWN), 0),
    "preview_nan_radius": (lambda d, sc, h, root, mouse: shape(d.preview(sc, root, NAN)), (20, 16)),
    "preview_negative_radius": (lambda d, sc, h, root, mouse: shape(d.preview(sc, root, -1.0)), (20, 16)),
    "image_to_floats_without_image":
        (lambda d, sc, h, root, mouse: d.image_to_floats(d.objects.ImBuf(), sc.floats), False),
    "icon_without_image":
        (lambda d, sc, h, root, mouse: d.icon(bytes([10, 10, 50, 30, 10, 50]), bytes([255, 0, 0, 255] * 3), 1,
                                              d.objects.ImBuf()), False),
}


def run_case(door, scene, call):
    """Stores the hairs around hair 2's root through `door`, makes the call with
    the stroke's handle still live, and reports (result, the preview after the
    call, the hairs after the call, whether the float buffer kept its poison)."""
    root = scene.key_world(2, 0)
    mouse = scene.pixel(root)
    target = (root[0] + 1.0, root[1], 0.0)
    door.reset()
    try:
        handle = door.begin(scene, CLONE)
        assert handle
        assert door.store(handle, mouse, root, DOWN) == 4
        result = call(door, scene, handle, root, mouse)
        door.free(handle)
        return result, door.preview(scene, target), scene.keys()
    finally:
        door.reset()


@pytest.mark.parametrize("case", list(CASES))
def test_both_doors_refuse_alike(binding, case):
    call, expected = CASES[case]
    make, close_all = hair_scene_maker(binding.host)
    try:
        outcomes = []
        for door in (ExportDoor(binding), MethodDoor(binding)):
            scene = make(brush_size=20)
            scene.floats = binding.stand_ins.Buffer(binding.host.gpu_buffer((2, 2, 4)))
            keys = scene.keys()
            result, preview, keys_after = run_case(door, scene, call)
            assert result == expected, type(door).__name__
            assert keys_after == keys, type(door).__name__
            data = binding.host.read(scene.floats.address, "BPyGPUBuffer.data", c_void_p)
            assert binding.host.is_poison(data, 4 * 16), type(door).__name__
            # The store is what the valid call made: three of its four hairs land
            # on the grid one unit to the right.
            assert preview is not None and (len(preview[0]), len(preview[1])) == (15, 12), type(door).__name__
            assert all(math.isfinite(c) for point in preview[0] for c in point)
            outcomes.append((result, preview))
        assert outcomes[1] == outcomes[0]
    finally:
        close_all()
