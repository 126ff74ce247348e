// What the three modules' CPython bindings share: the module API version, the
// initialiser's name, host addresses held in Python integers, and positional
// arguments whose conversion errors name the method and the argument
// ("apply_brush_edit: argument 1 (handle): an address must be an int, not str").
//
// Header-only: the support library itself is built without Python headers;
// only the bindings, which have them, include this. Only interpreter API that
// Python 3.9 offers is used.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "support/scope_guard.h"

// The module API version the host's interpreters (3.9, 3.10) were built with.
inline constexpr int kPyModuleApiVersion = 1013;

// `PY_MODULE_INIT(VELLORIA_BUILD_NAME) { ... }` defines the build's initialiser,
// PyInit_<build name>; PY_BUILD_NAME gives the build name as a string.
#define PY_BINDING_STRING_(x) #x
#define PY_BUILD_NAME(name) PY_BINDING_STRING_(name)
#define PY_BINDING_INIT_(name) PyInit_##name
#define PY_BINDING_INIT(name) PY_BINDING_INIT_(name)
#define PY_MODULE_INIT(name) PyMODINIT_FUNC PY_BINDING_INIT(name)(void)

// One positional argument of a method, for error messages.
struct PyArgument {
  const char* method;
  int position;  // from 1
  const char* name;
};

// Replaces the pending error with one of type `as_type` (null: the same type)
// whose message is "prefix: <the old message>", or prefix + `bare` when the old
// error has none.
inline void py_error_reraise(PyObject* as_type, const char* prefix, const char* bare) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* raised = as_type != nullptr ? as_type : type;
  if (value != nullptr) {
    PyErr_Format(raised, "%s: %S", prefix, value);
  } else {
    PyErr_Format(raised, "%s%s", prefix, bare);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

// Puts "method: argument N (name): " before the message of the pending
// conversion error (TypeError, OverflowError or ValueError), keeping its type.
// Any other error, which the caller's own objects raised, passes unchanged.
// Returns false, so that a conversion can end `return convert(...) ||
// py_argument_error(argument);`.
inline bool py_argument_error(const PyArgument& argument) {
  PyObject* type = PyErr_Occurred();
  if (type != PyExc_TypeError && type != PyExc_OverflowError && type != PyExc_ValueError) return false;
  char prefix[256];
  std::snprintf(prefix, sizeof(prefix), "%s: argument %d (%s)", argument.method, argument.position, argument.name);
  py_error_reraise(nullptr, prefix, "");
  return false;
}

// A host address: a Python int (a bool is one) through the interpreter's
// integer-to-pointer conversion. TypeError naming the type for anything else,
// checked here so that every platform's interpreter gives the same error;
// OverflowError outside the pointer's range. 0 is a valid result; host
// addresses are not validated.
inline bool py_address(PyObject* value, void** out) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "an address must be an int, not %.200s", Py_TYPE(value)->tp_name);
    return false;
  }
  void* address = PyLong_AsVoidPtr(value);
  if (address == nullptr && PyErr_Occurred()) return false;
  *out = address;
  return true;
}

// The same for a method's argument: the error names the method and the argument.
inline bool py_address(PyObject* value, const PyArgument& argument, void** out) {
  return py_address(value, out) || py_argument_error(argument);
}

// One argument of py_parse_args: 'O' keeps the object (PyObject*), 'A' takes
// an address (void*), any other code is PyArg_Parse's own, with its C type.
template <typename T>
bool py_parse_argument(PyObject* value, char code, const PyArgument& argument, T* out) {
  if constexpr (std::is_same_v<T, PyObject*>) {
    if (code == 'O') {
      *out = value;
      return true;
    }
  } else if constexpr (std::is_same_v<T, void*>) {
    if (code == 'A') return py_address(value, argument, out);
  } else {
    if (code != 'O' && code != 'A') {
      const char format[2] = {code, '\0'};
      return PyArg_Parse(value, format, out) || py_argument_error(argument);
    }
  }
  PyErr_Format(PyExc_SystemError, "%s: format code '%c' does not fit argument %d", argument.method, code,
               argument.position);
  return false;
}

// PyArg_ParseTuple for a method's positional arguments, one format code and one
// name per argument, with an error that names the method and the argument:
//   py_parse_args(args, "set_hair_color_group", "AOi", {"psys", "color", "operation"},
//                 &psys, &color, &operation)
// Arguments are converted left to right; the first that fails raises and the
// rest are not converted. A wrong count raises TypeError as the parser does.
template <size_t FormatSize, size_t Count, typename... Out>
bool py_parse_args(PyObject* args, const char* method, const char (&format)[FormatSize],
                   const char* const (&names)[Count], Out*... out) {
  static_assert(FormatSize - 1 == Count && Count == sizeof...(Out), "one code and one name per argument");
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  if (given != static_cast<Py_ssize_t>(Count)) {
    PyErr_Format(PyExc_TypeError, "%s() takes exactly %d argument%s (%zd given)", method, static_cast<int>(Count),
                 Count == 1 ? "" : "s", given);
    return false;
  }
  int i = 0;
  return ((py_parse_argument(PyTuple_GET_ITEM(args, i), format[i], PyArgument{method, i + 1, names[i]}, out) &&
           ++i > 0) &&
          ...);
}
