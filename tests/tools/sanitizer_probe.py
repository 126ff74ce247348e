"""Run only by the sanitizer leg's check that a Python test's sanitizer report
reaches the test log: writes past the end of a heap block, which the
AddressSanitizer loaded into the interpreter reports, ending the process."""

import ctypes


def test_overflow_is_reported():
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    block = libc.malloc(8)
    ctypes.memset(block, 0, 16)
