"""The shipped library shows exactly the 25 exports and links nothing of the host."""

import os
import re
import subprocess

import pytest

from conftest import EXPORTS, module_path
from ctypes_harness import HOST_BUILDS, PYTHON_DIR, build_ids

# Libraries a build may need: the C library (with its loader, for the thread-local
# storage of the oneTBB built in), the C++ runtime, and the sanitizer runtimes of
# the instrumented build. Anything else (TBB, OpenGL, GLEW, Python, the host
# itself) is a fault.
ALLOWED_NEEDED = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux-x86-64|libasan|libubsan)\.so(\.\d+)*$")


SOURCE_DIR = os.path.join(os.path.dirname(__file__), "..", "..")


def header_exports():
    """Names declared with the export macro in the public header, in order."""
    with open(os.path.join(SOURCE_DIR, "brush", "velloria.h")) as f:
        text = f.read()
    return re.findall(r"^VELLORIA_EXPORT\b[^(;]*?\b(\w+)\(", text, re.M)


def version_script_exports():
    """Names of the version script's global section, in order."""
    with open(os.path.join(SOURCE_DIR, "brush", "velloria.map")) as f:
        text = f.read()
    global_part = text.split("global:", 1)[1].split("local:", 1)[0]
    return re.findall(r"(\w+)\s*;", global_part)


def test_header_declares_exactly_the_version_script_names():
    declared = header_exports()
    assert len(declared) == 25
    assert declared == version_script_exports()
    assert set(declared) == set(EXPORTS)


def defined_dynamic_symbols(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def needed_libraries(path):
    out = subprocess.run(["readelf", "-d", "-W", path], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


@pytest.mark.parametrize("version,tag", HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def test_dynamic_symbols_are_exactly_the_exports(version, tag):
    assert len(EXPORTS) == 25
    assert defined_dynamic_symbols(module_path(version, tag)) == set(EXPORTS)


def extension_path(version, tag):
    return os.path.join(PYTHON_DIR, f"velloria_{version}_{tag}.so")


# Both kinds of brush build: the shared library and the extension module.
BRUSH_BUILDS = [(kind, version, tag) for kind in ("library", "extension") for version, tag in HOST_BUILDS]


@pytest.mark.parametrize("kind,version,tag", BRUSH_BUILDS, ids=[f"{k}-{v}" for k, v, _ in BRUSH_BUILDS])
def test_links_no_tbb_opengl_or_host_library(kind, version, tag):
    path = (module_path if kind == "library" else extension_path)(version, tag)
    needed = needed_libraries(path)
    assert "libc.so.6" in needed
    assert [lib for lib in needed if not ALLOWED_NEEDED.match(lib)] == []
    # oneTBB is inside, bound to itself: none of its symbols is seen or wanted outside.
    out = subprocess.run(["nm", "-D", "-C", path], check=True, capture_output=True, text=True).stdout
    assert [line for line in out.splitlines() if re.search(r"\btbb\b|tbb::", line)] == []
