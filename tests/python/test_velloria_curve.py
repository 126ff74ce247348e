"""convert_curve_to_hair through ctypes, as the add-on calls it (three raw
addresses), on fake emitter and curve objects of every host version's build."""

import math
from ctypes import POINTER, c_float, c_int, c_int32, c_uint8, c_uint32, c_void_p

from conftest import declare

CURVE_FUNCTIONS = {
    "fakehost_emitter_mesh": (c_void_p, [c_void_p, c_int, POINTER(c_float), POINTER(c_float), c_int,
                                         POINTER(c_uint32), POINTER(c_uint8)]),
    "fakehost_particle_object": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_particle_world_matrix": (None, [POINTER(c_float)]),
    "fakehost_psys_modifier": (c_void_p, [c_void_p, c_void_p, c_void_p, c_void_p]),
    "fakehost_particle_settings": (c_void_p, [c_void_p, c_int, c_int]),
    "fakehost_particle_system": (c_void_p, [c_void_p, c_void_p, c_int, c_int]),
    "fakehost_particle": (c_void_p, [c_void_p, c_int]),
    "fakehost_curve_object": (c_void_p, [c_void_p, POINTER(c_float)]),
    "fakehost_curve_add_spline": (c_void_p, [c_void_p, c_void_p, c_int, POINTER(c_float), c_int, c_int]),
}


def floats(values):
    return (c_float * len(values))(*values)


def curve_scene(host, hairs, splines):
    """(emitter, psys, curve): an emitter of one unit quad in its z = 0 plane with
    a hair system of `hairs` hairs of 5 keys, and a curve object (curve space =
    emitter space) with one spline per (bezier, points) of `splines`."""
    lib = declare(host.lib, CURVE_FUNCTIONS)
    verts = floats([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0])
    mesh = lib.fakehost_emitter_mesh(host.handle, 4, verts, floats([0, 0, 1] * 4), 1, (c_uint32 * 4)(0, 1, 2, 3),
                                     None)
    emitter = lib.fakehost_particle_object(host.handle, mesh)
    settings = lib.fakehost_particle_settings(host.handle, host.constant("HostParticleSettings.type_hair"),
                                              host.constant("HostParticleSettings.emit_from_faces"))
    psys = lib.fakehost_particle_system(host.handle, settings, hairs, 5)
    lib.fakehost_psys_modifier(host.handle, emitter, psys, mesh)
    host.write(psys, "ParticleSystem.flag", c_int32, 0)
    world = (c_float * 16)()
    lib.fakehost_particle_world_matrix(world)
    curve = lib.fakehost_curve_object(host.handle, world)
    for bezier, points in splines:
        lib.fakehost_curve_add_spline(host.handle, curve, int(bezier), floats([c for p in points for c in p]),
                                      len(points), 0)
    return emitter, psys, curve


def test_curve_splines_become_hairs(build):
    module, host, _ = build
    lib = host.lib
    # A Bezier spline of 7 points and a plain one of 3, both rising from above
    # the quad.
    bezier = [(0.25, 0.5, 1.0 + 0.5 * k) for k in range(7)]
    poly = [(0.75, 0.25, 0.5), (0.75, 0.75, 0.5), (0.75, 0.75, 1.5)]
    emitter, psys, curve = curve_scene(host, 3, [(True, bezier), (False, poly)])
    untouched = bytes((c_uint8 * 200).from_address(lib.fakehost_particle(psys, 2)))

    module.convert_curve_to_hair(emitter, psys, curve)

    key_stride = host.constant("BakeKey.stride")

    def keys(i):
        pa = lib.fakehost_particle(psys, i)
        count = host.read(pa, "ParticleData.hair_key_count", c_int32)
        base = host.read(pa, "ParticleData.hair_keys", c_void_p)
        return [(tuple((c_float * 3).from_address(base + k * key_stride)),
                 c_float.from_address(base + k * key_stride + host.offset("BakeKey.time")).value)
                for k in range(count)]

    for i, spline, times in ((0, bezier, [0, 25, 50, 75, 100]), (1, poly, [0, 50, 100])):
        got = keys(i)
        assert [t for _, t in got] == times
        pa = lib.fakehost_particle(psys, i)
        assert host.read(pa, "ParticleData.emitter_index", c_int32) == 0
        assert host.read(pa, "ParticleData.final_index", c_int32) == -1
        # The root sits at the origin of hair space; the hair keeps the spline's
        # shape, so its segments keep the spline's lengths.
        assert math.dist(got[0][0], (0, 0, 0)) < 1e-5
        for k in range(1, len(got)):
            assert abs(math.dist(got[k][0], got[k - 1][0]) - math.dist(spline[k], spline[k - 1])) < 1e-5

    assert bytes((c_uint8 * 200).from_address(lib.fakehost_particle(psys, 2))) == untouched
    assert host.read(psys, "ParticleSystem.flag", c_int32) == 0x800
