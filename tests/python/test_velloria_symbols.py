"""The shipped library shows exactly the 25 exports and links nothing of the host."""

import os
import re
import subprocess

import pytest

from conftest import EXPORTS, module_path
from ctypes_harness import HOST_BUILDS, build_ids

# Libraries a build may need: the C and C++ runtimes, TBB, and the sanitizer
# runtimes of the instrumented build. Anything else (OpenGL, GLEW, Python, the
# host itself) is a fault.
ALLOWED_NEEDED = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|libtbb|libasan|libubsan)\.so(\.\d+)*$")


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


@pytest.mark.parametrize("version,tag", HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def test_links_no_opengl_or_host_library(version, tag):
    needed = needed_libraries(module_path(version, tag))
    assert "libc.so.6" in needed
    assert [lib for lib in needed if not ALLOWED_NEEDED.match(lib)] == []
