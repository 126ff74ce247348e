// The brush module as a CPython extension module (the Windows builds): one
// build per host version, named by VELLORIA_BUILD_NAME, whose only export is
// PyInit_<build name>. Each method converts its Python arguments, calls the
// same core the shared library's export calls, and converts the result back,
// releasing any result memory itself. The interpreter lock is held throughout.
//
// Every argument is converted and checked before the core is called, so a bad
// argument raises, naming the method and the argument, and changes nothing. Host Python objects (batch, image and
// buffer objects) are the host's own and are read at their fixed offsets
// without a type check, as host addresses are used without validation.
//
// Only interpreter API that Python 3.9 offers is used.
#include <cstdint>
#include <cstdlib>

#include "brush/clone_source.h"
#include "brush/color_groups.h"
#include "brush/curve_to_hair.h"
#include "brush/edit_data.h"
#include "brush/gpu_batch_swap.h"
#include "brush/hide_states.h"
#include "brush/host_hooks.h"
#include "brush/icon_raster.h"
#include "brush/image_convert.h"
#include "brush/python/py_args.h"
#include "brush/stroke_driver.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "support/py_binding.h"

#ifndef VELLORIA_BUILD_NAME
#error "VELLORIA_BUILD_NAME must be the module's build name (velloria_293_py39, ...)"
#endif

namespace {

// Request flags of the icon views: a format and a shape.
constexpr int kIconViewFlags = PyBUF_FORMAT | PyBUF_ND;
// PyBUF_ND without PyBUF_STRIDES asks the exporter for a C-contiguous view with a format and a
// shape; exporters that cannot provide one fail GetBuffer.
static_assert(kIconViewFlags == 12);

// A null host pointer becomes None; any other pointer becomes a Python int holding the address.
PyObject* address_or_none(void* address) {
  if (address == nullptr) Py_RETURN_NONE;
  return PyLong_FromVoidPtr(address);
}

// Reads the data field of a host GPU buffer object at its fixed layout offset, without checking
// the object's type.
void* buffer_data(PyObject* gpu_buffer) { return host_get(gpu_buffer, host::BPyGPUBuffer::data); }

PyObject* set_mesh_surface_gpu_batch(PyObject*, PyObject* args) {
  PyObject* batch_object;
  void* mesh;
  // py_parse_args has already set the error naming the method; returning null raises it.
  if (!py_parse_args(args, "set_mesh_surface_gpu_batch", "OA", {"pygpu_batch", "mesh"}, &batch_object, &mesh)) {
    return nullptr;
  }
  // The swap's returned pointer goes back to Python as an address, or None when it is null.
  return address_or_none(mesh_surface_batch_swap(batch_object, mesh));
}

PyObject* restore_gpu_batch(PyObject*, PyObject* args) {
  PyObject* batch_object;
  void* batch;
  if (!py_parse_args(args, "restore_gpu_batch", "OA", {"pygpu_batch", "batch"}, &batch_object, &batch)) {
    return nullptr;
  }
  // The batch address is passed to the core unchecked.
  gpu_batch_restore(batch_object, batch);
  Py_RETURN_NONE;
}

// The data pointers of the buffer objects in `sequence` (our allocator, zeroed;
// NULL with count 0 for a non-sequence or an empty one). False with an error
// set, nothing allocated, when its length or an item cannot be fetched.
bool buffer_data_pointers(PyObject* sequence, void*** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  // A non-sequence is not an error: the core then gets a null array with count 0.
  if (!PySequence_Check(sequence)) return true;
  const Py_ssize_t n = PySequence_Size(sequence);
  // PySequence_Size returns -1 with an error set when the length cannot be taken.
  if (n < 0) return false;
  if (n == 0) return true;
  // The core takes an int32 count, so a sequence of 2^31 or more items is refused here.
  if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "too many buffers");
    return false;
  }
  auto** data = static_cast<void**>(mem_calloc_array(static_cast<uint64_t>(n), sizeof(void*), "buffer data"));
  if (data == nullptr) {
    PyErr_NoMemory();
    return false;
  }
  // PySequence_GetItem returns a new reference and can run Python code; each item's data pointer
  // is read before that reference is dropped.
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject* item = PySequence_GetItem(sequence, i);
    if (item == nullptr) {
      mem_free(data);
      return false;
    }
    // Items are not type-checked: each is read as a host GPU buffer object.
    data[i] = buffer_data(item);
    Py_DECREF(item);
  }
  *out = data;
  *count = static_cast<int32_t>(n);
  return true;
}

// Settings are converted before the buffers, so a bad settings dict fails before the pointer array
// is allocated. The result is the new edit data's address, or None when creation returns null.
PyObject* init_brush_edit_data(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "init_brush_edit_data";
  // Seven host addresses, from "reserved" to "view3d", passed to the core in order.
  void* p[7];
  PyObject *buffers_arg, *settings_arg;
  if (!py_parse_args(args, kMethod, "AAAAAAAOO",
                     {"reserved", "depsgraph", "scene", "object", "psys", "region", "view3d", "buffers", "settings"},
                     &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &buffers_arg, &settings_arg)) {
    return nullptr;
  }
  BrushSettings settings;
  if (!py_brush_settings(settings_arg, &settings)) {
    // 9 and 8 are the arguments' one-based positions in the call.
    py_argument_error({kMethod, 9, "settings"});
    return nullptr;
  }
  void** data = nullptr;
  int32_t count = 0;
  if (!buffer_data_pointers(buffers_arg, &data, &count)) {
    py_argument_error({kMethod, 8, "buffers"});
    return nullptr;
  }
  // The pointer array is freed as soon as creation returns, so the core must not keep it.
  auto release = scope_exit([&] { mem_free(data); });
  return address_or_none(create_brush_edit_data(p[0], p[1], p[2], p[3], p[4], p[5], p[6], data, count, &settings));
}

PyObject* apply_brush_edit(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "apply_brush_edit";
  void* handle;
  PyObject *mouse_arg, *location_arg, *direction_arg;
  // `unused` is parsed, so its type is checked, but it is not passed on.
  float unused;
  short mode_flag;
  if (!py_parse_args(args, kMethod, "AOOOfh", {"handle", "mouse", "location", "direction", "unused", "mode_flag"},
                     &handle, &mouse_arg, &location_arg, &direction_arg, &unused, &mode_flag)) {
    return nullptr;
  }
  float mouse[2], location[3], direction[3];
  // The checks short-circuit: the first bad tuple raises and the later ones are not converted.
  // Non-tuples give zeros.
  if (!py_float_tuple(mouse_arg, 2, {kMethod, 2, "mouse"}, mouse) ||
      !py_float_tuple(location_arg, 3, {kMethod, 3, "location"}, location) ||
      !py_float_tuple(direction_arg, 3, {kMethod, 4, "direction"}, direction)) {
    return nullptr;
  }
  // The stroke's boolean result becomes True or False.
  return PyBool_FromLong(
      apply_brush_stroke(static_cast<BrushEditData*>(handle), mouse, location, direction, mode_flag));
}

PyObject* free_brush_edit_data(PyObject*, PyObject* handle_arg) {
  void* handle;
  // METH_O: the handle is the call's single argument and is not validated before it is destroyed.
  if (!py_address(handle_arg, {"free_brush_edit_data", 1, "handle"}, &handle)) return nullptr;
  destroy_brush_edit_data(static_cast<BrushEditData*>(handle));
  Py_RETURN_NONE;
}

PyObject* set_clone_source(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "set_clone_source";
  void* handle;
  PyObject *mouse_arg, *location_arg, *direction_arg;
  if (!py_parse_args(args, kMethod, "AOOO", {"handle", "mouse", "location", "direction"}, &handle, &mouse_arg,
                     &location_arg, &direction_arg)) {
    return nullptr;
  }
  float mouse[2], location[3], direction[3];
  if (!py_float_tuple(mouse_arg, 2, {kMethod, 2, "mouse"}, mouse) ||
      !py_float_tuple(location_arg, 3, {kMethod, 3, "location"}, location) ||
      !py_float_tuple(direction_arg, 3, {kMethod, 4, "direction"}, direction)) {
    return nullptr;
  }
  // The store's int result is returned as a Python int.
  return Py_BuildValue("i", store_clone_source(static_cast<BrushEditData*>(handle), mouse, location, direction));
}

// (points, edges) of a flattened preview; the arrays stay the caller's.
PyObject* preview_lists(const float* points, int32_t float_count, const int32_t* edges, int32_t int_count) {
  // Only whole triples and pairs are used; for example a float_count of 7 gives 2 points, and the
  // seventh float is ignored.
  PyObject* point_list = PyList_New(float_count / 3);
  // The edge list is created only after the point list; if either creation fails, what exists is
  // released and null is returned with the error set.
  PyObject* edge_list = point_list != nullptr ? PyList_New(int_count / 2) : nullptr;
  if (edge_list == nullptr) {
    Py_XDECREF(point_list);
    return nullptr;
  }
  bool ok = true;
  // Stops at the first item that cannot be built; slots left unset are NULL, which a list's
  // deallocation tolerates.
  for (int32_t i = 0; ok && i < float_count / 3; i++) {
    PyObject* item = Py_BuildValue("(fff)", points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    ok = item != nullptr;
    if (ok) PyList_SET_ITEM(point_list, i, item);
  }
  for (int32_t i = 0; ok && i < int_count / 2; i++) {
    PyObject* item = Py_BuildValue("(ii)", edges[2 * i], edges[2 * i + 1]);
    ok = item != nullptr;
    if (ok) PyList_SET_ITEM(edge_list, i, item);
  }
  // PyTuple_Pack takes its own references, so both lists are dropped below whether packing
  // succeeded or not.
  PyObject* result = ok ? PyTuple_Pack(2, point_list, edge_list) : nullptr;
  Py_DECREF(point_list);
  Py_DECREF(edge_list);
  return result;
}

// Returns a (points, edges) pair of lists, or None when flattening reports nothing to draw.
PyObject* get_clone_source_for_draw(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "get_clone_source_for_draw";
  short skip, mode;
  void* p[3];
  PyObject *location_arg, *direction_arg;
  float radius, angle;
  if (!py_parse_args(args, kMethod, "hAAAOOfhf",
                     {"skip", "scene", "object", "psys", "location", "direction", "rad_3d", "coordinate_mode",
                      "rotation_angle"},
                     &skip, &p[0], &p[1], &p[2], &location_arg, &direction_arg, &radius, &mode, &angle)) {
    return nullptr;
  }
  float location[3], direction[3];
  if (!py_float_tuple(location_arg, 3, {kMethod, 5, "location"}, location) ||
      !py_float_tuple(direction_arg, 3, {kMethod, 6, "direction"}, direction)) {
    return nullptr;
  }
  CloneDrawResult preview{};
  build_clone_source_preview(skip, p[0], p[1], p[2], location, direction, radius, mode, angle, &preview);
  float* points = nullptr;
  int32_t* edges = nullptr;
  int32_t float_count = 0, int_count = 0;
  // Flattening releases the preview, also when it has nothing to draw.
  if (!clone_draw_result_flatten(&preview, &points, &float_count, &edges, &int_count)) Py_RETURN_NONE;
  // The flattened arrays are released with std::free after the lists copy their values.
  auto release = scope_exit([&] {
    std::free(points);
    std::free(edges);
  });
  return preview_lists(points, float_count, edges, int_count);
}

PyObject* reset_clone_source(PyObject*, PyObject* flag_arg) {
  int32_t flag;
  if (!py_int32(flag_arg, {"reset_clone_source", 1, "flag"}, &flag)) return nullptr;
  // The value is range-checked as int32 and then narrowed to 16 bits, which keeps the low bits:
  // 65537 becomes 1.
  clear_clone_source(static_cast<int16_t>(flag));
  Py_RETURN_NONE;
}

PyObject* set_hair_color_group(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "set_hair_color_group";
  void* psys;
  PyObject* color_arg;
  int operation;
  if (!py_parse_args(args, kMethod, "AOi", {"psys", "color", "operation"}, &psys, &color_arg, &operation)) {
    return nullptr;
  }
  double color[3];
  // A colour that is not a 3-tuple gives zeros, without an error.
  if (!py_double3_tuple(color_arg, {kMethod, 2, "color"}, color)) return nullptr;
  hair_color_group_apply(psys, color, operation);
  Py_RETURN_NONE;
}

// Returns the collected doubles as one flat tuple of `count` floats.
PyObject* get_hair_color_groups(PyObject*, PyObject* psys_arg) {
  void* psys;
  if (!py_address(psys_arg, {"get_hair_color_groups", 1, "psys"}, &psys)) return nullptr;
  int count = 0;
  double* colors = hair_color_groups_collect(psys, &count);
  // A null collection becomes an empty tuple rather than an error.
  if (colors == nullptr) return PyTuple_New(0);
  auto release = scope_exit([&] { std::free(colors); });
  PyObject* result = PyTuple_New(count);
  if (result == nullptr) return nullptr;
  // Any float that cannot be created drops the partly filled tuple; `colors` is still freed on
  // that path.
  for (int i = 0; i < count; i++) {
    PyObject* item = PyFloat_FromDouble(colors[i]);
    if (item == nullptr) {
      Py_DECREF(result);
      return nullptr;
    }
    PyTuple_SET_ITEM(result, i, item);
  }
  return result;
}

PyObject* extend_color_array(PyObject*, PyObject* args) {
  void* psys;
  int count;
  if (!py_parse_args(args, "extend_color_array", "Ai", {"psys", "count"}, &psys, &count)) return nullptr;
  // `count` goes to the core as parsed, with no range check.
  hair_color_array_extend(psys, count);
  Py_RETURN_NONE;
}

PyObject* shrink_color_array(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "shrink_color_array";
  const PyArgument indices_argument{kMethod, 2, "indices"};
  void* psys;
  PyObject* indices;
  if (!py_parse_args(args, kMethod, "AO", {"psys", "indices"}, &psys, &indices)) return nullptr;
  // Only a list is accepted, so its items can be read directly below.
  if (!PyList_Check(indices)) {
    PyErr_Format(PyExc_TypeError, "the hair indices must be a list, not %.200s", Py_TYPE(indices)->tp_name);
    py_argument_error(indices_argument);
    return nullptr;
  }
  const Py_ssize_t n = PyList_GET_SIZE(indices);
  // An empty list returns at once, and the core is not called.
  if (n == 0) Py_RETURN_NONE;
  // The core takes an int count, so the length must fit in 32 bits.
  if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "too many hair indices");
    py_argument_error(indices_argument);
    return nullptr;
  }
  // Not zeroed; every slot is written by the loop before the core reads it.
  auto* kept = static_cast<int32_t*>(mem_malloc_array(static_cast<uint64_t>(n), sizeof(int32_t), "hair indices"));
  if (kept == nullptr) return PyErr_NoMemory();
  auto release = scope_exit([&] { mem_free(kept); });
  // The list is read again on every step: nothing here can run Python code that
  // changes it.
  for (Py_ssize_t i = 0; i < n; i++) {
    // The first item that is not an int, or that does not fit in 32 bits, raises naming argument
    // 2, and the core is not called.
    if (!py_int32(PyList_GET_ITEM(indices, i), indices_argument, &kept[i])) return nullptr;
  }
  hair_color_array_shrink(psys, kept, static_cast<int>(n));
  Py_RETURN_NONE;
}

PyObject* get_hair_color(PyObject*, PyObject* args) {
  void* psys;
  PyObject* gpu_buffer;
  if (!py_parse_args(args, "get_hair_color", "AO", {"psys", "gpu_buffer"}, &psys, &gpu_buffer)) return nullptr;
  // The conversion's success becomes True or False.
  return PyBool_FromLong(hair_color_array_to_gpu_buffer(psys, gpu_buffer));
}

PyObject* set_edit_hair_hide_states(PyObject*, PyObject* args) {
  void* psys;
  int on;
  // "p" takes any object by its truth value, so `on` is 0 or 1.
  if (!py_parse_args(args, "set_edit_hair_hide_states", "Ap", {"psys", "on"}, &psys, &on)) return nullptr;
  edit_hair_set_hide_states(psys, on != 0);
  Py_RETURN_NONE;
}

PyObject* imbuf_to_float_buffer(PyObject*, PyObject* args) {
  PyObject *pyimbuf, *gpu_buffer;
  if (!py_parse_args(args, "imbuf_to_float_buffer", "OO", {"pyimbuf", "gpu_buffer"}, &pyimbuf, &gpu_buffer)) {
    return nullptr;
  }
  // Both objects are host objects read at fixed offsets, without type checks.
  return PyBool_FromLong(imbuf_to_float_buffer_convert(pyimbuf, gpu_buffer));
}

PyObject* geom_icon_to_image(PyObject*, PyObject* args) {
  PyObject *coords_arg, *colors_arg, *pyimbuf;
  int count;
  if (!py_parse_args(args, "geom_icon_to_image", "OOiO", {"coords", "colors", "triangle_count", "pyimbuf"},
                     &coords_arg, &colors_arg, &count, &pyimbuf)) {
    return nullptr;
  }
  // Objects without the buffer protocol give False, not an exception.
  if (!PyObject_CheckBuffer(coords_arg) || !PyObject_CheckBuffer(colors_arg)) Py_RETURN_FALSE;
  Py_buffer coords, colors;
  // If the colours view fails, the coordinates view is released before returning, so no view is
  // leaked.
  if (PyObject_GetBuffer(coords_arg, &coords, kIconViewFlags) != 0) return nullptr;
  if (PyObject_GetBuffer(colors_arg, &colors, kIconViewFlags) != 0) {
    PyBuffer_Release(&coords);
    return nullptr;
  }
  // Once both views exist, they are released on every return, in reverse order of acquisition.
  auto release = scope_exit([&] {
    PyBuffer_Release(&colors);
    PyBuffer_Release(&coords);
  });
  // 6 coordinate bytes and 12 colour bytes per triangle; the views must hold
  // them all, or the rasteriser would read past their ends.
  const int64_t triangles = count > 0 ? count : 0;
  // For example a count of 10 needs at least 60 coordinate bytes and 120 colour bytes. A negative
  // count is checked as 0 but passed to the core as given.
  if (coords.len < 6 * triangles || colors.len < 12 * triangles) Py_RETURN_FALSE;
  return PyBool_FromLong(geom_icon_paint_image_object(static_cast<const uint8_t*>(coords.buf),
                                                      static_cast<const uint8_t*>(colors.buf), count, pyimbuf));
}

PyObject* set_particle_edit_tool_update_func(PyObject*, PyObject* args) {
  void* record;
  int on;
  if (!py_parse_args(args, "set_particle_edit_tool_update_func", "Ai", {"property_record", "on"}, &record, &on)) {
    return nullptr;
  }
  // `on` is passed as an int, unchanged.
  set_property_update_callback(record, on);
  Py_RETURN_NONE;
}

// `method` names the method in errors.
template <void (*store)(const void*), const char* method>
PyObject* set_function_slot(PyObject*, PyObject* record_arg) {
  // Each instantiation is a separate C function bound to one setter, so METH_O can use it
  // directly; the record address goes to `store` unchecked.
  void* record;
  if (!py_address(record_arg, {method, 1, "function_record"}, &record)) return nullptr;
  store(record);
  Py_RETURN_NONE;
}

PyObject* get_widget_unit(PyObject*, PyObject* userdef_arg) {
  void* userdef;
  // host_get reads widget_unit at its fixed offset in the preferences struct.
  if (!py_address(userdef_arg, {"get_widget_unit", 1, "userdef"}, &userdef)) return nullptr;
  // Sign-extended here; the shared library's export zero-extends.
  return PyLong_FromLong(host_get(userdef, host::userdef::widget_unit));
}

PyObject* set_blender_version_number(PyObject*, PyObject* version_arg) {
  int32_t version;
  // The version must fit in 32 bits, or the call raises naming the argument.
  if (!py_int32(version_arg, {"set_blender_version_number", 1, "version"}, &version)) return nullptr;
  store_blender_version_number(version);
  Py_RETURN_NONE;
}

PyObject* convert_curve_to_hair(PyObject*, PyObject* args) {
  void* p[3];
  if (!py_parse_args(args, "convert_curve_to_hair", "AAA", {"emitter", "psys", "curve"}, &p[0], &p[1], &p[2])) {
    return nullptr;
  }
  // The three host addresses go to the core in the order emitter, psys, curve.
  curve_to_hair_convert(p[0], p[1], p[2]);
  Py_RETURN_NONE;
}

// The setters' method names, for their errors.
constexpr char kSetNormals[] = "set_mesh_calc_normals_function";
constexpr char kSetNormalsSplit[] = "set_mesh_calc_normals_split_function";
constexpr char kSetLooptri[] = "set_mesh_calc_looptri_function";
constexpr char kSetClosestPoint[] = "set_object_closest_point_on_mesh_function";

// METH_O entries receive their one argument directly, and METH_VARARGS entries receive the
// argument tuple. The all-null entry ends the table. The setters' names are namespace-scope arrays
// so they can serve as template arguments.
PyMethodDef kMethods[] = {
    {"set_mesh_surface_gpu_batch", set_mesh_surface_gpu_batch, METH_VARARGS,
     "Set the surface gpu batch of the mesh to pygpu_batch passed, return origin gpu_batch of the pygpu_batch."},
    {"restore_gpu_batch", restore_gpu_batch, METH_VARARGS, "Restore the origin gpu_batch of the pygpu_batch."},
    {"init_brush_edit_data", init_brush_edit_data, METH_VARARGS,
     "Init brush edit data and return the inited edit data."},
    {"apply_brush_edit", apply_brush_edit, METH_VARARGS, "Apply brush edit."},
    {"free_brush_edit_data", free_brush_edit_data, METH_O, "Free edit data."},
    {"set_clone_source", set_clone_source, METH_VARARGS, "Store the clone source."},
    {"get_clone_source_for_draw", get_clone_source_for_draw, METH_VARARGS, "Get the clone source for draw."},
    {"reset_clone_source", reset_clone_source, METH_O, "Reset clone source."},
    {"set_hair_color_group", set_hair_color_group, METH_VARARGS,
     "Set hair color according to operate code using the given color."},
    {"get_hair_color_groups", get_hair_color_groups, METH_O, "Get hair color groups of the given ParticleSystem."},
    {"extend_color_array", extend_color_array, METH_VARARGS,
     "Make color array's length correspond with hair count after adding hair."},
    {"shrink_color_array", shrink_color_array, METH_VARARGS,
     "Make color array's length correspond with hair count after deleting hair."},
    {"get_hair_color", get_hair_color, METH_VARARGS, "Save hair color to the buffer."},
    {"set_edit_hair_hide_states", set_edit_hair_hide_states, METH_VARARGS, "Set edit hair hide states."},
    {"imbuf_to_float_buffer", imbuf_to_float_buffer, METH_VARARGS, "Convert an imbuf to float gpu buffer."},
    {"geom_icon_to_image", geom_icon_to_image, METH_VARARGS, "Convert a geom icon to image buffer."},
    {"set_particle_edit_tool_update_func", set_particle_edit_tool_update_func, METH_VARARGS,
     "Set a update func for 'PerticleEdit.tool' property to make it can be notified by msgbus."},
    {kSetNormals, set_function_slot<store_mesh_calc_normals_call, kSetNormals>, METH_O,
     "Set Mesh.calc_normals() function pointer."},
    {kSetNormalsSplit, set_function_slot<store_mesh_calc_normals_split_call, kSetNormalsSplit>, METH_O,
     "Set Mesh.calc_normals_split() function pointer."},
    {kSetLooptri, set_function_slot<store_mesh_calc_looptri_call, kSetLooptri>, METH_O,
     "Set Mesh.calc_loop_triangles() function pointer."},
    {kSetClosestPoint, set_function_slot<store_object_closest_point_on_mesh_call, kSetClosestPoint>, METH_O,
     "Set Object.set_object_closest_point_on_mesh() function pointer."},
    {"get_widget_unit", get_widget_unit, METH_O, "Get widget unit from userdef(Preferences)."},
    {"set_blender_version_number", set_blender_version_number, METH_O, "Set the blender version number."},
    {"convert_curve_to_hair", convert_curve_to_hair, METH_VARARGS,
     "Convert a Curve to ParticleSystem passed, the ParticleSystem mush set the number of particle and hair "
     "segment correctly."},
    {nullptr, nullptr, 0, nullptr},
};

// m_size 0: the module keeps no per-module state. Its name comes from the build macro, the same
// one that names the init function below.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, PY_BUILD_NAME(VELLORIA_BUILD_NAME), "The velloria module", 0, kMethods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

// PyModule_Create2 passes the API version explicitly.
PY_MODULE_INIT(VELLORIA_BUILD_NAME) { return PyModule_Create2(&kModule, kPyModuleApiVersion); }
