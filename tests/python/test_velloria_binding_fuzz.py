"""Malformed arguments to every method of the brush module's Python builds: wrong
argument counts, wrong types, wrong tuple lengths, huge and negative numbers, one
slot at a time over otherwise valid arguments on fake-host data. Values that the
method must refuse raise TypeError or OverflowError (or the error of a failing
sequence); the others run. The process survives, the module's allocator holds
the same number of blocks afterwards, and no reference to the passed objects is
kept.

Host objects (batch, image, buffer objects) are always valid stand-ins: the
binding reads them at the host's offsets without a type check, as it trusts host
addresses; so are addresses that are valid ints."""

import ctypes
import sys
from ctypes import c_void_p

import pytest

from conftest import HairSceneRig
from test_velloria_binding import FailingSequence, allocator_blocks, binding_host_function

RAISE = (TypeError, OverflowError, RuntimeError)

# kind: (values that must raise, values that must be accepted)
BIG = 2 ** 1024  # past every C number, also past a double
JUNK = {
    "addr": ([None, "1", b"1", 1.5, [], (), {}, object(), 2 ** 64, -2 ** 63 - 1, BIG], []),
    "h": ([None, "1", 1.5, [], 2 ** 15, -2 ** 15 - 1, 2 ** 64, BIG], [-2 ** 15, 2 ** 15 - 1, -1]),
    "i": ([None, "1", 1.5, [], 2 ** 31, -2 ** 31 - 1, 2 ** 64, BIG], [-2 ** 31, 2 ** 31 - 1, -1]),
    "f": ([None, "1", [], (), BIG], []),
    "p": ([], [None, "", [], 2 ** 64, -1, object()]),
    "vec2": ([("a", 1.0), (1.0, None), (BIG, 0.0)],
             [None, 5, "ab", [1.0, 2.0], (1.0,), (1.0, 2.0, 3.0)]),
    "vec3": ([("a", 1.0, 0.0), (1.0, 0.0, None), (0.0, BIG, 0.0)],
             [None, 5, "abc", [1.0, 2.0, 3.0], (1.0, 2.0), (1.0, 2.0, 3.0, 4.0)]),
    "col3": ([("a", 1.0, 0.0), (0.0, 0.0, BIG)], [None, "abc", [1.0, 0.0, 0.0], (1.0, 0.0), (1.0,) * 4]),
    "list": ([(1,), "12", None, ["a"], [1.5], [2 ** 40], [0, -2 ** 31 - 1], [None], {0: 0}], [[]]),
    "seq": ([FailingSequence(True), FailingSequence(False)], [None, 5, 1.5, {}]),
    "dict": ([None, [], "x", {"hair_type": "x"}, {"flag": 2 ** 31}, {"clip_range": [1.0, 2.0]},
              {"brush_color": (1.0, 2.0)}, {"brush_data": 1.5}, {"rad_3d": BIG}],
             [{"hair_type": 2}, {"hair_type": 1, "unknown": None}]),
    "bytes": ([], [None, 5, "abc", [], b"", b"\x00" * 5]),
    "obj": ([], []),
}


class Rig:
    """Valid arguments for every method, on one fake host."""

    def __init__(self, b):
        from test_velloria_colors import ColorScene
        host, objects = b.host, b.stand_ins
        self.scene = HairSceneRig(host, brush_size=20)
        self.colors = ColorScene(b.linux, host, 3, [(1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 0.0, 0.0)])
        self.colors.add_edit(3)
        s = self.scene.s
        self.depth = objects.Buffer(s.depth_buffer)
        self.batch = objects.GPUBatch(host.pygpu_batch(host.gpu_batch()))
        self.mesh = host.mesh(host.mesh_draw_cache(None))
        self.icon = objects.ImBuf(host.pyimbuf(host.imbuf(256, 256, 4, 1)))
        self.image = objects.ImBuf(host.pyimbuf(host.imbuf(2, 2, 4, 1)))
        self.floats = objects.Buffer(host.gpu_buffer((3, 3)))
        self.userdef = host.userdef(20)
        self.property = host.property_record(0x3, None)
        self.function = host.function_record(ctypes.cast(binding_host_function, c_void_p).value)
        self.handle = None

    def close(self):
        self.colors.close()
        self.scene.close()


def method_slots(rig):
    """name: (single-argument method, [(kind, valid value)] per argument)."""
    s, psys = rig.scene.s, rig.colors.psys
    mouse = rig.scene.pixel(rig.scene.key_world(2, 0))
    where = rig.scene.unproject(mouse)
    coords = bytes([10, 10, 50, 30, 10, 50])
    colors = bytes([255, 0, 0, 255] * 3)
    return {
        "set_mesh_surface_gpu_batch": (False, [("obj", rig.batch), ("addr", rig.mesh)]),
        "restore_gpu_batch": (False, [("obj", rig.batch), ("addr", 0)]),
        "init_brush_edit_data": (False, [("addr", 0), ("addr", 0), ("addr", s.scene), ("addr", s.object),
                                         ("addr", s.psys), ("addr", s.region), ("addr", s.view3d),
                                         ("seq", [rig.depth]), ("dict", {"hair_type": 1})]),
        "apply_brush_edit": (False, [("addr", rig.handle), ("vec2", mouse), ("vec3", where),
                                     ("vec3", (0.0, 0.0, 1.0)), ("f", 0.0), ("h", 0)]),
        "free_brush_edit_data": (True, [("addr", None)]),
        "set_clone_source": (False, [("addr", rig.handle), ("vec2", mouse), ("vec3", where),
                                     ("vec3", (0.0, 0.0, 1.0))]),
        "get_clone_source_for_draw": (False, [("h", 0), ("addr", s.scene), ("addr", s.object),
                                              ("addr", s.psys), ("vec3", where), ("vec3", (0.0, 0.0, 1.0)),
                                              ("f", 1.0), ("h", 0), ("f", 0.0)]),
        "reset_clone_source": (True, [("i", 1)]),
        "set_hair_color_group": (False, [("addr", psys), ("col3", (0.0, 1.0, 0.0)), ("i", 1)]),
        "get_hair_color_groups": (True, [("addr", psys)]),
        "extend_color_array": (False, [("addr", psys), ("i", 0)]),
        "shrink_color_array": (False, [("addr", psys), ("list", [0, 1, 2])]),
        "get_hair_color": (False, [("addr", psys), ("obj", rig.floats)]),
        "set_edit_hair_hide_states": (False, [("addr", psys), ("p", False)]),
        "imbuf_to_float_buffer": (False, [("obj", rig.image), ("obj", rig.floats)]),
        "geom_icon_to_image": (False, [("bytes", coords), ("bytes", colors), ("i", 1), ("obj", rig.icon)]),
        "set_particle_edit_tool_update_func": (False, [("addr", rig.property), ("i", 1)]),
        "set_mesh_calc_normals_function": (True, [("addr", rig.function)]),
        "set_mesh_calc_normals_split_function": (True, [("addr", rig.function)]),
        "set_mesh_calc_looptri_function": (True, [("addr", rig.function)]),
        "set_object_closest_point_on_mesh_function": (True, [("addr", rig.function)]),
        "get_widget_unit": (True, [("addr", rig.userdef)]),
        "set_blender_version_number": (True, [("i", 3201)]),
        "convert_curve_to_hair": (False, [("addr", None), ("addr", None), ("addr", None)]),
    }


def test_malformed_arguments_raise_and_leak_nothing(binding):
    py = binding.py
    rig = Rig(binding)
    try:
        py.reset_clone_source(0)
        before = allocator_blocks(py)
        rig.handle = py.init_brush_edit_data(*rig.scene.addresses(), [rig.depth],
                                             {"brush_data": rig.scene.s.paint_brush})
        assert rig.handle is not None
        methods = method_slots(rig)
        assert list(methods) == [name for name in vars(py) if not name.startswith("__")]
        watched = [rig.depth, rig.batch, rig.icon, rig.image, rig.floats] + \
            [v for refused, _ in JUNK.values() for v in refused
             if v is not None and not isinstance(v, (int, float, str, bytes, tuple))]
        references = [sys.getrefcount(o) for o in watched]

        calls = 0
        for name, (single, slots) in methods.items():
            method = getattr(py, name)
            valid = [value for _, value in slots]
            # Wrong argument counts.
            for count in sorted({0, len(valid) - 1, len(valid) + 1} - {len(valid), -1}):
                with pytest.raises(TypeError):
                    method(*(valid + [0])[:count])
                calls += 1
            if single:
                with pytest.raises(TypeError):
                    method((valid[0],))
            # One malformed slot at a time.
            for index, (kind, _) in enumerate(slots):
                refused, accepted = JUNK[kind]
                for value in refused:
                    args = list(valid)
                    args[index] = value
                    with pytest.raises(RAISE):
                        method(*args)
                    calls += 1
                for value in accepted:
                    args = list(valid)
                    args[index] = value
                    method(*args)
                    calls += 1
        assert calls > 300

        assert [sys.getrefcount(o) for o in watched] == references
        py.free_brush_edit_data(rig.handle)
        py.reset_clone_source(0)
        assert allocator_blocks(py) == before
    finally:
        rig.close()
