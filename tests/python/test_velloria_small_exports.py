"""Interface unit, free_c_memory, the tool-property hook, the argument records, and
the exports that must do no work, through ctypes on every host version's build."""

import ctypes
import os
from ctypes import (CFUNCTYPE, POINTER, Structure, byref, c_char_p, c_int, c_int32,
                    c_void_p, sizeof)

import pytest

from conftest import BrushApplyArgs, BrushSettings, CloneDrawArgs, CloneSourceArgs

PROPERTY_FLAG, PROPERTY_UPDATE = 32, 120  # HostPropertyRecord, all host versions


class DlInfo(Structure):
    _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p),
                ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]


libc = ctypes.CDLL(None)
libc.dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
libc.dladdr.restype = c_int
libc.malloc.argtypes = [ctypes.c_size_t]
libc.malloc.restype = c_void_p


def library_of(address):
    info = DlInfo()
    assert libc.dladdr(address, byref(info)) != 0
    return info.dli_fname.decode()


def test_argument_records_match_the_module():
    assert (sizeof(BrushSettings), sizeof(BrushApplyArgs), sizeof(CloneSourceArgs),
            sizeof(CloneDrawArgs)) == (128, 48, 40, 104)
    assert BrushSettings.brush_data.offset == 120
    assert BrushApplyArgs.mode_flag.offset == 44
    assert CloneDrawArgs.edge_int_count.offset == 96


@pytest.mark.parametrize("unit", [20, 0, 32767])
def test_widget_unit(build, unit):
    module, host, _ = build
    assert module.get_widget_unit(host.userdef(unit)) == unit


def test_widget_unit_is_zero_extended(build):
    module, host, version = build
    # Read the whole 32-bit return register: a negative host value comes back
    # as its 16-bit pattern, not sign-extended.
    wide = module["get_widget_unit"]
    wide.restype, wide.argtypes = c_int, [c_void_p]
    assert wide(host.userdef(-1)) == 0xFFFF


def test_free_c_memory(build):
    module, _, _ = build
    module.free_c_memory(None)
    module.free_c_memory(libc.malloc(64))


def test_property_hook_on_off(build):
    module, host, _ = build
    prop = host.property_record(0x3, None)
    flag = c_int32.from_address(prop + PROPERTY_FLAG)
    update = c_void_p.from_address(prop + PROPERTY_UPDATE)

    module.set_particle_edit_tool_update_func(prop, 1)
    assert flag.value == 0x40000003
    callback = update.value
    # The module's own do-nothing callback, callable the way the host calls it.
    assert os.path.realpath(library_of(callback)) == os.path.realpath(module._name)
    CFUNCTYPE(None)(callback)()

    module.set_particle_edit_tool_update_func(prop, 0)
    assert (flag.value, update.value) == (1, None)
    module.set_particle_edit_tool_update_func(prop, 7)
    assert (flag.value, update.value) == (0x40000001, callback)
    module.set_particle_edit_tool_update_func(prop, 0)
    assert (flag.value, update.value) == (1, None)


# A host function the module may call later in this process: the slots keep the
# first record handed over for good, so it must stay a real, living function.
HostCall = CFUNCTYPE(None, c_void_p, c_void_p, c_void_p, c_void_p)
host_calls = []
host_function = HostCall(lambda *args: host_calls.append(args))


def test_function_records_are_only_read(build):
    module, host, _ = build
    call = ctypes.cast(host_function, c_void_p).value
    record = host.function_record(call)
    for name in ("set_mesh_calc_normals_function", "set_mesh_calc_normals_split_function",
                 "set_mesh_calc_looptri_function", "set_object_closest_point_on_mesh_function"):
        getattr(module, name)(record)
    module.set_blender_version_number(3201)
    assert c_void_p.from_address(host.address(record, "HostFunctionRecord.call")).value == call
    assert host.is_poison(record, host.offset("HostFunctionRecord.call"))
    assert host_calls == []  # handing a function over does not call it


def test_calls_that_must_do_no_work(build):
    module, host, _ = build
    settings = BrushSettings(hair_type=1)
    buffers = (c_void_p * 1)(host.gpu_buffer((4,)))
    assert module.init_brush_edit_data(None, None, None, None, None, None, None,
                                       buffers, 1, byref(settings)) is None

    draw = CloneDrawArgs(skip=1, points=0x10, point_float_count=-3, edges=0x20, edge_int_count=-4)
    module.get_clone_source_for_draw_wrap(byref(draw))
    assert (draw.points, draw.point_float_count, draw.edges, draw.edge_int_count) == (0x10, -3, 0x20, -4)

    assert module.geom_icon_to_image(None, None, 1, None) == 0
    module.reset_clone_source_wrap(1)
