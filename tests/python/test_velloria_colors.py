"""Hair colour groups and hide states through ctypes on every host version's
build: the "hair_color__" property on the fake host's particle settings, edited
in place by the exports as the add-on calls them."""

from ctypes import (POINTER, byref, c_double, c_float, c_int, c_int16, c_uint16, c_void_p)

import pytest

FIXTURES = {
    "fakehost_color_settings": (c_void_p, [c_void_p]),
    "fakehost_particle_system": (c_void_p, [c_void_p, c_void_p, c_int, c_int]),
    "fakehost_particle": (c_void_p, [c_void_p, c_int]),
    "fakehost_hair_color_property": (c_void_p, [c_void_p, c_void_p, POINTER(c_double), c_int]),
    "fakehost_id_property_release_data": (None, [c_void_p]),
    "fakehost_particle_edit_cache": (c_void_p, [c_void_p, c_void_p, c_int, c_int]),
    "fakehost_edit_points": (c_void_p, [c_void_p, c_void_p, c_int, c_int16]),
    "fakehost_root_key_flag": (c_uint16, [c_void_p, c_int]),
    "fakehost_set_root_key_flag": (None, [c_void_p, c_int, c_uint16]),
    "fakehost_release_path_caches": (None, [c_void_p, c_void_p]),
}

EDIT_POINT_HIDDEN = 8
HAIR_ROOT_HIDDEN = 4


class ColorScene:
    """A hair system of `hairs` x 3 keys whose settings hold "hair_color__"."""

    def __init__(self, module, host, hairs, rows):
        self.module, self.host, self.lib = module, host, host.lib
        for name, (restype, argtypes) in FIXTURES.items():
            fn = getattr(self.lib, name)
            fn.restype, fn.argtypes = restype, argtypes
        self.settings = self.lib.fakehost_color_settings(host.handle)
        self.psys = self.lib.fakehost_particle_system(host.handle, self.settings, hairs, 3)
        self.prop = None
        if rows is not None:
            values = [v for row in rows for v in row]
            self.prop = self.lib.fakehost_hair_color_property(
                host.handle, self.settings, (c_double * max(len(values), 1))(*values), len(values))
        self.edit = None

    def close(self):
        if self.prop:
            self.lib.fakehost_id_property_release_data(self.prop)
        if self.edit:
            self.lib.fakehost_release_path_caches(None, self.edit)

    def length(self):
        return self.host.read(self.prop, "HostIDProperty.array_length", c_int)

    def rows(self):
        data = self.host.read(self.prop, "HostIDProperty.data", c_void_p)
        values = list((c_double * self.length()).from_address(data))
        return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]

    def key_flag_address(self, hair, key):
        pa = self.lib.fakehost_particle(self.psys, hair)
        keys = self.host.read(pa, "ParticleData.hair_keys", c_void_p)
        return keys + key * self.host.constant("BakeKey.stride") + self.host.offset("BakeKey.edit_flag")

    def selected(self, hair):
        return [c_uint16.from_address(self.key_flag_address(hair, k)).value & 1 for k in range(3)]

    def select(self, hair, key):
        c_uint16.from_address(self.key_flag_address(hair, key)).value |= 1

    def add_edit(self, paths, point_flags=None):
        self.edit = self.lib.fakehost_particle_edit_cache(self.host.handle, self.psys, paths, 3)
        if point_flags is not None:
            self.lib.fakehost_edit_points(self.host.handle, self.edit, len(point_flags), 0)
            points = self.host.read(self.edit, "ParticleEditCache.points", c_void_p)
            stride = self.host.constant("PTCacheEditPoint.stride")
            self.point_flag_addresses = [points + i * stride + self.host.offset("PTCacheEditPoint.flag")
                                         for i in range(len(point_flags))]
            for address, flag in zip(self.point_flag_addresses, point_flags):
                c_int16.from_address(address).value = flag
        return self.edit

    def point_flags(self):
        return [c_int16.from_address(a).value for a in self.point_flag_addresses]


@pytest.fixture
def make_scene(build):
    module, host, _ = build
    scenes = []

    def make(hairs, rows):
        scene = ColorScene(module, host, hairs, rows)
        scenes.append(scene)
        return scene

    yield make
    for scene in scenes:
        scene.close()


def rgb(*values):
    return (c_double * 3)(*values)


def test_group_operations(make_scene):
    s = make_scene(3, [(1, 0, 0), (0.5, 0, 0), (1, 0, 0)])
    s.module.set_hair_color_group_wrap(s.psys, rgb(1, 0, 0), 1)
    assert s.rows() == [(0, 0, 0), (0.5, 0, 0), (0, 0, 0)]

    s.select(0, 2)
    s.select(2, 0)
    s.module.set_hair_color_group_wrap(s.psys, rgb(0.5, 0, 0), 3)   # adds hair 1
    assert [s.selected(h) for h in range(3)] == [[0, 0, 1], [1, 1, 1], [1, 0, 0]]
    s.module.set_hair_color_group_wrap(s.psys, rgb(0.5, 0, 0), 2)   # only hair 1
    assert [s.selected(h) for h in range(3)] == [[0, 0, 0], [1, 1, 1], [0, 0, 0]]
    s.module.set_hair_color_group_wrap(s.psys, rgb(0.25, 0.5, 1), 0)  # paint the selection
    assert s.rows() == [(0, 0, 0), (0.25, 0.5, 1), (0, 0, 0)]


def test_listing_colours(make_scene):
    s = make_scene(3, [(0, 1, 0), (0, 0, 1), (0, 1, 0)])
    count = c_int(-1)
    result = s.module.get_hair_color_groups(s.psys, byref(count))
    assert result is not None and count.value == 6
    assert list((c_double * 6).from_address(result)) == [0, 0, 1, 0, 1, 0]
    s.module.free_c_memory(result)

    absent = make_scene(2, None)
    count = c_int(-1)
    assert absent.module.get_hair_color_groups(absent.psys, byref(count)) is None
    assert count.value == -1


def test_extend_and_shrink(make_scene):
    s = make_scene(3, [(0.1, 0.2, 0.3)])
    s.module.extend_color_array_wrap(s.psys, 6)
    assert s.length() == 9 and s.host.read(s.prop, "HostIDProperty.array_capacity", c_int) == 9
    assert s.rows() == [(0.1, 0.2, 0.3), (0, 0, 0), (0, 0, 0)]

    data = s.host.read(s.prop, "HostIDProperty.data", c_void_p)
    c_double.from_address(data + 8 * 8).value = 5.0
    s.module.shrink_color_array_wrap(s.psys, (c_int * 2)(2, 0), 2)
    assert s.rows() == [(0, 0, 5.0), (0.1, 0.2, 0.3)]
    assert s.host.read(s.prop, "HostIDProperty.array_capacity", c_int) == 6


def test_colours_into_a_gpu_buffer(make_scene):
    s = make_scene(3, [(1, 2, 3), (4, 5, 6), (7, 8, 9)])
    buffer = s.host.gpu_buffer((3, 3))
    data = s.host.read(buffer, "BPyGPUBuffer.data", c_void_p)
    assert s.module.get_hair_color_wrap(s.psys, buffer) == 0   # no edit data yet
    assert s.host.is_poison(data, 36)

    s.add_edit(3)
    paths = s.host.read(s.edit, "ParticleEditCache.path_cache", c_void_p)
    second = c_void_p.from_address(paths + 8).value
    c_int.from_address(second + s.host.offset("HostPathCacheKey.segment_count")).value = 0
    assert s.module.get_hair_color_wrap(s.psys, buffer) == 1
    assert list((c_float * 6).from_address(data)) == [1, 2, 3, 7, 8, 9]
    assert s.host.is_poison(data + 24, 12)


def test_hide_states(make_scene):
    s = make_scene(3, [])
    for hair, flag in enumerate([HAIR_ROOT_HIDDEN, 0, HAIR_ROOT_HIDDEN | 1]):
        s.lib.fakehost_set_root_key_flag(s.psys, hair, flag)
    s.add_edit(3, [0, 2, 0])
    # Only the low byte is the flag: 0x100 means off, which restores.
    s.module.set_edit_hair_hide_states_wrap(s.psys, 0x100)
    assert s.point_flags() == [EDIT_POINT_HIDDEN, 2, EDIT_POINT_HIDDEN]

    s.module.set_edit_hair_hide_states_wrap(s.psys, 1)  # on: forget the saved bits
    assert [s.lib.fakehost_root_key_flag(s.psys, h) for h in range(3)] == [0, 0, 1]
    assert s.point_flags() == [EDIT_POINT_HIDDEN, 2, EDIT_POINT_HIDDEN]


def test_colours_must_fit_the_gpu_buffer(make_scene):
    s = make_scene(3, [(1, 2, 3), (4, 5, 6), (7, 8, 9)])
    s.add_edit(3)
    paths = s.host.read(s.edit, "ParticleEditCache.path_cache", c_void_p)
    for path, segments in enumerate([5, 0, 5]):
        key = c_void_p.from_address(paths + 8 * path).value
        c_int.from_address(key + s.host.offset("HostPathCacheKey.segment_count")).value = segments
    small = s.host.gpu_buffer((5,))
    data = s.host.read(small, "BPyGPUBuffer.data", c_void_p)
    assert s.module.get_hair_color_wrap(s.psys, small) == 0   # two rows, five floats
    assert s.host.is_poison(data, 20)
    exact = s.host.gpu_buffer((2, 3))
    data = s.host.read(exact, "BPyGPUBuffer.data", c_void_p)
    assert s.module.get_hair_color_wrap(s.psys, exact) == 1
    assert list((c_float * 6).from_address(data)) == [1, 2, 3, 7, 8, 9]

    # A length without data: rows to write, none to read.
    s.lib.fakehost_id_property_release_data(s.prop)
    c_int.from_address(s.prop + s.host.offset("HostIDProperty.array_length")).value = 9
    assert s.module.get_hair_color_wrap(s.psys, exact) == 0
    assert s.module.get_hair_color_groups(s.psys, byref(c_int(-1))) is None
    s.module.set_hair_color_group_wrap(s.psys, rgb(1, 2, 3), 2)
    c_int.from_address(s.prop + s.host.offset("HostIDProperty.array_length")).value = 0


def test_odd_sizes_and_values(make_scene):
    nan = float("nan")
    s = make_scene(3, [(nan, 0, 0), (1, 0, 0), (nan, 0, 0)])
    count = c_int(-1)
    result = s.module.get_hair_color_groups(s.psys, byref(count))
    assert count.value == 6
    listed = list((c_double * 6).from_address(result))
    assert listed[:3] == [1, 0, 0] and listed[3] != listed[3] and listed[4:] == [0, 0]
    s.module.free_c_memory(result)

    before = s.rows()
    s.module.extend_color_array_wrap(s.psys, -3)
    s.module.shrink_color_array_wrap(s.psys, (c_int * 1)(0), -1)
    assert s.length() == 9 and str(s.rows()) == str(before)
    s.module.shrink_color_array_wrap(s.psys, (c_int * 3)(1, 7, -1), 3)
    assert s.rows() == [(1, 0, 0), (0, 0, 0), (0, 0, 0)]
