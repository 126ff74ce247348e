// Argument conversions of the brush module's Python binding: host addresses held
// in Python integers, coordinate tuples, and the stroke settings dictionary.
// Every function returns false with a Python exception set when it fails, and
// takes nothing that the caller must release.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "brush/velloria.h"

// A host address: a Python integer through the interpreter's integer-to-pointer
// conversion (TypeError for a non-integer, OverflowError outside 64 bits). 0 is
// a valid result; host pointers are not validated.
bool py_address(PyObject* value, void** out);

// A coordinate argument: parsed with the format ("ff", "fff") only when it is a
// tuple of exactly `count` items; any other object leaves `out` zeroed, without
// an error. A tuple of the right size holding a non-number fails.
bool py_float_tuple(PyObject* value, int count, float* out);
// The same for a colour of three doubles ("ddd").
bool py_double3_tuple(PyObject* value, double out[3]);

// A Python int into a C int32 (TypeError, OverflowError).
bool py_int32(PyObject* value, int32_t* out);

// Fills `settings` (zeroed first) from the stroke settings dictionary, every key
// parsed before the caller creates anything. Missing keys leave their field 0.
// The first value that fails raises TypeError naming its key, with the parser's
// message; a non-dict raises TypeError.
bool py_brush_settings(PyObject* dict, BrushSettings* settings);

// Runs a callable when the scope ends, so that temporaries are released on
// every return path.
template <class F>
struct PyScopeExit {
  F release;
  ~PyScopeExit() { release(); }
};
template <class F>
PyScopeExit(F) -> PyScopeExit<F>;
