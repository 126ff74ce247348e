// Argument conversions of the brush module's Python binding: coordinate
// tuples, 32-bit ints and the stroke settings dictionary (host addresses and
// the method's positional arguments: support/py_binding.h). Every function
// returns false with a Python exception set when it fails, and takes nothing
// that the caller must release.
#pragma once

#include <cstdint>

#include "brush/velloria.h"
#include "support/py_binding.h"

// A coordinate argument: parsed with the format ("ff", "fff") only when it is a
// tuple of exactly `count` items; any other object leaves `out` zeroed, without
// an error. A tuple of the right size holding a non-number fails, naming the
// argument.
bool py_float_tuple(PyObject* value, int count, const PyArgument& argument, float* out);
// The same for a colour of three doubles ("ddd").
bool py_double3_tuple(PyObject* value, const PyArgument& argument, double out[3]);

// A Python int into a C int32 (TypeError, OverflowError, naming the argument).
bool py_int32(PyObject* value, const PyArgument& argument, int32_t* out);

// Fills `settings` (zeroed first) from the stroke settings dictionary, every key
// parsed before the caller creates anything. Missing keys leave their field 0.
// The first value that fails raises TypeError naming its key, with the parser's
// message; a non-dict raises TypeError.
bool py_brush_settings(PyObject* dict, BrushSettings* settings);
