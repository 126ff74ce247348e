"""Run by test_velloria_without_tbb.py in a process where the system's TBB library
cannot be opened: loads every brush build through both doors (the shared
library with ctypes, the extension module with import) and runs one comb
stroke through each on the fake host. Prints one line per door and build;
any failure raises."""

import ctypes
import math
import sys
from types import SimpleNamespace

from conftest import BUILD_NAMES, FakeHost, HOST_BUILDS, hair_scene_maker, load_build, stand_ins
from ctypes_harness import import_from_build
from test_velloria_two_doors import ExportDoor, MethodDoor

DOWN = (0.0, 0.0, 1.0)


def system_tbb_opens():
    try:
        ctypes.CDLL("libtbb.so.12")
    except OSError:
        return False
    return True


def comb_moves_the_tip(door, host):
    make, close_all = hair_scene_maker(host)
    try:
        scene = make(brush_size=20)
        handle = door.begin(scene, dict(hair_type=0, brush_type=0))
        assert handle, "no stroke handle"
        pixel = scene.pixel(scene.key_world(2, 0))
        tip_before = scene.key_world(2, 4)
        for dx in (-4.0, 4.0):
            mouse = (pixel[0] + dx, pixel[1])
            assert door.apply(handle, mouse, scene.unproject(mouse), DOWN), "sample ignored"
        door.free(handle)
        tip_after = scene.key_world(2, 4)
        assert math.dist(tip_after, tip_before) > 1e-3 and tip_after[0] > tip_before[0], (tip_before, tip_after)
    finally:
        close_all()


def main():
    if system_tbb_opens():
        sys.exit("the system's libtbb.so.12 still opens: nothing would be shown")
    for version, tag in HOST_BUILDS:
        linux, fakelib = load_build(version, tag)
        host = FakeHost(fakelib)
        try:
            b = SimpleNamespace(linux=linux, py=import_from_build(BUILD_NAMES[version]), stand_ins=stand_ins())
            for door in (ExportDoor(b), MethodDoor(b)):
                comb_moves_the_tip(door, host)
                print(f"{type(door).__name__} {version}_{tag}: stroke ran")
        finally:
            host.close()


if __name__ == "__main__":
    main()
