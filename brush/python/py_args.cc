/*
 * Converts Python values into the C types the brush binding hands to its core: fixed-size float
 * and double tuples, range-checked 32-bit ints, and a settings dict read through a table that
 * pairs each key with a parse format and a field offset in BrushSettings. py_brush_settings walks
 * that table and gives each present value to parse_setting, which writes it into the field at that
 * offset. The first value that fails is rethrown as a TypeError naming its key. Every failure
 * leaves a Python exception set, and per-argument failures go through py_argument_error so the
 * argument is named.
 */
#include "brush/python/py_args.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

bool py_float_tuple(PyObject* value, int count, const PyArgument& argument, float* out) {
  // Zeroing first means that an object which is not a tuple, or a tuple of another size, returns
  // zeros and raises no error.
  for (int i = 0; i < count; i++) out[i] = 0.0f;
  if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != count) return true;
  // The size check above guarantees the tuple has `count` items, so a failure here means an item
  // is not a number.
  const bool parsed = count == 2 ? PyArg_ParseTuple(value, "ff", &out[0], &out[1]) != 0
                                 : PyArg_ParseTuple(value, "fff", &out[0], &out[1], &out[2]) != 0;
  return parsed || py_argument_error(argument);
}

// Follows py_float_tuple: zeros and no error for anything but a 3-tuple.
bool py_double3_tuple(PyObject* value, const PyArgument& argument, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 3) return true;
  return PyArg_ParseTuple(value, "ddd", &out[0], &out[1], &out[2]) != 0 || py_argument_error(argument);
}

bool py_int32(PyObject* value, const PyArgument& argument, int32_t* out) {
  // PyLong_Check rejects floats and other numbers instead of truncating them; bool passes because
  // it subclasses int, so True becomes 1.
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "an int is required, not %.200s", Py_TYPE(value)->tp_name);
    return py_argument_error(argument);
  }
  const long long v = PyLong_AsLongLong(value);
  // -1 is a valid result, so only -1 with an error pending means failure, for example an int
  // beyond the long long range.
  if (v == -1 && PyErr_Occurred()) return py_argument_error(argument);
  // For example 2147483648 converts to long long but exceeds INT32_MAX, so it raises OverflowError
  // here.
  if (v < INT32_MIN || v > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "the int does not fit in 32 bits");
    return py_argument_error(argument);
  }
  *out = static_cast<int32_t>(v);
  return true;
}

namespace {

// Scalar fields are parsed straight into place by PyArg_Parse; the tuple kinds need a size check,
// and an address goes through py_address.
enum class SettingKind { scalar, float2, double3, address };

struct SettingKey {
  const char* key;
  // Because the format ends in ":name", the parser's own error messages mention the key.
  const char* format;  // scalar keys: the parser's format, naming the key
  SettingKind kind;
  size_t offset;
};

// For example SCALAR(rad_3d, "f") expands to {"rad_3d", "f:rad_3d", scalar,
// offsetof(BrushSettings, rad_3d)}. The code must match the field's C type ("h" short, "i" int,
// "f" float) because PyArg_Parse writes that many bytes at the offset.
#define SCALAR(name, code) {#name, code ":" #name, SettingKind::scalar, offsetof(BrushSettings, name)}

// Looked up in this order; the first failure is the one reported.
const SettingKey kSettingKeys[] = {
    SCALAR(hair_type, "h"),
    SCALAR(brush_type, "h"),
    SCALAR(widget_unit, "h"),
    SCALAR(smooth_mode, "h"),
    SCALAR(orient_mode, "h"),
    SCALAR(part_mode, "h"),
    SCALAR(weight_mode, "h"),
    SCALAR(flag, "i"),
    SCALAR(rad_3d, "f"),
    SCALAR(strength_adjust, "f"),
    SCALAR(limited_length, "f"),
    SCALAR(curving, "f"),
    SCALAR(attract_mode, "h"),
    SCALAR(random_control, "f"),
    SCALAR(percent_control, "f"),
    SCALAR(continuous_attract, "h"),
    SCALAR(attract_method, "h"),
    SCALAR(falloff_shape, "h"),
    SCALAR(rotation_direction, "h"),
    SCALAR(head_strength, "f"),
    SCALAR(middle_strength, "f"),
    SCALAR(endpoint_strength, "f"),
    SCALAR(rough_seed, "i"),
    SCALAR(noise_flag, "i"),
    {"clip_range", "ff:clip_range", SettingKind::float2, offsetof(BrushSettings, clip_range)},
    SCALAR(clone_mode, "h"),
    SCALAR(clone_coordinate, "h"),
    SCALAR(clone_rotation_angle, "f"),
    SCALAR(direction_random, "f"),
    SCALAR(strength_random, "f"),
    {"brush_color", "ddd:brush_color", SettingKind::double3, offsetof(BrushSettings, brush_color)},
    {"brush_data", "O:brush_data", SettingKind::address, offsetof(BrushSettings, brush_data)},
};

#undef SCALAR

// `field` is the setting's byte address inside BrushSettings. The result is false with a Python
// error pending. The tuple and address kinds parse into locals and copy only on success, but a
// scalar is written in place.
bool parse_setting(const SettingKey& k, PyObject* value, char* field) {
  switch (k.kind) {
    case SettingKind::scalar:
      return PyArg_Parse(value, k.format, field) != 0;
    case SettingKind::float2: {
      if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 2) {
        PyErr_Format(PyExc_TypeError, "a tuple of 2 numbers is required, not %.200s", Py_TYPE(value)->tp_name);
        return false;
      }
      float v[2];
      if (!PyArg_ParseTuple(value, k.format, &v[0], &v[1])) return false;
      // memcpy writes the parsed values into the byte-addressed field without casting it to a
      // float pointer.
      std::memcpy(field, v, sizeof(v));
      return true;
    }
    case SettingKind::double3: {
      if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 3) {
        PyErr_Format(PyExc_TypeError, "a tuple of 3 numbers is required, not %.200s", Py_TYPE(value)->tp_name);
        return false;
      }
      double v[3];
      if (!PyArg_ParseTuple(value, k.format, &v[0], &v[1], &v[2])) return false;
      std::memcpy(field, v, sizeof(v));
      return true;
    }
    case SettingKind::address: {
      void* address = nullptr;
      if (!py_address(value, &address)) return false;
      std::memcpy(field, &address, sizeof(address));
      return true;
    }
  }
  // Reached only when `kind` holds a value outside the enum.
  return false;
}

// Replaces the pending parser error with a TypeError that names the key and
// keeps the parser's message.
void raise_for_key(const char* key) {
  // snprintf truncates a key too long for the 128-byte buffer instead of overflowing it.
  char prefix[128];
  std::snprintf(prefix, sizeof(prefix), "settings key '%s'", key);
  py_error_reraise(PyExc_TypeError, prefix, ": bad value");
}

}  // namespace

bool py_brush_settings(PyObject* dict, BrushSettings* settings) {
  // Zeroed before the dict check, so fields of missing keys are 0; after a failure, fields parsed
  // earlier keep their values.
  std::memset(settings, 0, sizeof(*settings));
  if (!PyDict_Check(dict)) {
    PyErr_Format(PyExc_TypeError, "the settings must be a dict, not %.200s", Py_TYPE(dict)->tp_name);
    return false;
  }
  for (const SettingKey& k : kSettingKeys) {
    // Our own reference until the value is converted: converting can run Python
    // code (__float__, __index__) that takes the value, or the tuple holding it,
    // out of the dictionary.
    PyObject* value = PyDict_GetItemString(dict, k.key);
    // A missing key is skipped and its field stays 0. The value is a borrowed reference, hence the
    // INCREF below.
    if (value == nullptr) continue;
    Py_INCREF(value);
    const bool parsed = parse_setting(k, value, reinterpret_cast<char*>(settings) + k.offset);
    Py_DECREF(value);
    // Stops at the first bad value, so later keys are never read.
    if (!parsed) {
      raise_for_key(k.key);
      return false;
    }
  }
  return true;
}
