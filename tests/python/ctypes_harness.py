"""What the ctypes harnesses of every module share (conftest.py for the brush
and drawing modules, corvane_harness.py for the render hook): the host versions
built, where the build outputs are, loading one with its functions declared
from a table, and reading or writing a record's field by name at the offset a
fake library reports for the build's host version."""

import ctypes
import importlib
import os
import sys
from ctypes import c_char_p, c_int, c_int64, c_void_p

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("GROOM_BUILD_DIR", os.path.join(ROOT, "build"))
# The extension modules of every build.
PYTHON_DIR = os.path.join(BUILD_DIR, "python")

# Every host version as it appears in build names, with the Python tag of its
# builds (cmake/hostversions.cmake builds the same matrix).
HOST_BUILDS = [("293", "py39"), ("2934", "py39"), ("300", "py39"),
               ("310", "py310"), ("320", "py310"), ("330", "py310")]
PY_TAGS = dict(HOST_BUILDS)
# The render hook's Linux libraries: the renderer's records are known for Linux
# up to host 3.2 only (3.3's for Windows).
RENDERHOOK_LINUX_BUILDS = [(version, tag) for version, tag in HOST_BUILDS if version != "330"]


def import_from_build(name, directory=PYTHON_DIR):
    """Imports the extension module `name` from `directory` of the build, failing
    the test when the build did not make it, and checks that the module came
    from there and not from elsewhere on the path."""
    path = os.path.join(directory, name + ".so")
    if not os.path.exists(path):
        pytest.fail(f"build output missing: {path}")
    if directory not in sys.path:
        sys.path.insert(0, directory)
    module = importlib.import_module(name)
    assert os.path.realpath(module.__file__) == os.path.realpath(path)
    return module


def build_ids(builds):
    """Test ids of a list of (version, tag) builds: the versions."""
    return [version for version, _ in builds]


# The fake host's own C interface that every harness declares.
FAKEHOST_BASICS = {
    "fakehost_create": (c_void_p, []),
    "fakehost_destroy": (None, [c_void_p]),
    "fakehost_host_version": (c_int, []),
    "fakehost_field_offset": (c_int64, [c_char_p]),
    "fakehost_constant": (c_int64, [c_char_p]),
}


def fakehost_path(version):
    return os.path.join(BUILD_DIR, "tests", "fakehost", f"libfakehost_c_{version}.so")


def declare(lib, table):
    """Sets restype and argtypes of every function of `table` (name: (restype,
    argtypes)) on `lib`; returns `lib`."""
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def load_library(path, *tables, mode=ctypes.DEFAULT_MODE):
    """The build output at `path` with the functions of `tables` declared; the
    test fails (rather than errors) when the build did not make it."""
    if not os.path.exists(path):
        pytest.fail(f"build output missing: {path}")
    lib = ctypes.CDLL(path, mode=mode)
    for table in tables:
        declare(lib, table)
    return lib


class FieldAccess:
    """Record fields by name ("Record.field"): a subclass gives
    `field_offset(name)`, negative for a field the build does not have, and
    `owner`, which names the library in a failed lookup."""

    owner = "the fake library"

    def field_offset(self, field):
        raise NotImplementedError

    def has(self, field):
        return self.field_offset(field) >= 0

    def offset(self, field):
        off = self.field_offset(field)
        assert off >= 0, f"{self.owner} knows no field {field} in this build"
        return off

    def address(self, record, field):
        return record + self.offset(field)

    def read(self, record, field, ctype):
        return ctype.from_address(self.address(record, field)).value

    def write(self, record, field, ctype, value):
        ctype.from_address(self.address(record, field)).value = value
