// Python methods of the drawing module. Host addresses arrive as Python
// integers; host Python objects (batch, vertex-buffer, buffer, texture and
// uniform-buffer objects) are used directly as the records they are. Every
// failure raises a Python exception; none returns NULL without one. An error
// in converting a positional argument names the method and the argument.
#include "drawing/python/binding.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "hostdata/draw_cache.h"
#include "drawing/batch_swap.h"
#include "drawing/curve_table.h"
#include "drawing/gl_api.h"
#include "drawing/gl_calls.h"
#include "drawing/gpu_binding.h"
#include "drawing/gpu_records.h"
#include "drawing/hidden_filter.h"
#include "drawing/strand_buffers.h"
#include "drawing/strand_color.h"
#include "support/py_binding.h"

namespace {

// Transform-feedback names held without a heap list.
constexpr Py_ssize_t kFixedNames = 8;

PyObject* from_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }

// A 32-bit value of an OpenGL call (a GLuint name or enum, a GLint location or
// count) from a Python integer. Outside T's range it raises OverflowError: a
// cast would keep the low 32 bits and reach another object. Errors name the
// argument.
template <typename T>
bool gl_value(PyObject* value, const PyArgument& argument, T* out) {
  // Restricts the template to the two 32-bit GL types that the range check below is written for.
  static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>, "a 32-bit GL type");
  // Accepts ints and objects with __index__; floats and strings fail here.
  PyObject* index = PyNumber_Index(value);
  if (index == nullptr) return py_argument_error(argument);
  int overflow = 0;
  // Values beyond long long set overflow and return -1, so the range check below also catches
  // them.
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  constexpr long long lowest = std::numeric_limits<T>::min(), highest = std::numeric_limits<T>::max();
  // Tells a genuine -1 from a failed conversion.
  const bool failed = v == -1 && PyErr_Occurred() != nullptr;
  // Example: -1 for a uint32_t name, or 4294967296, raises OverflowError instead of being cast to
  // another name.
  if (!failed && (overflow != 0 || v < lowest || v > highest)) {
    PyErr_Format(PyExc_OverflowError, "%R is outside %lld..%lld", index, lowest, highest);
  }
  Py_DECREF(index);
  // Any pending error, including the OverflowError set above, goes through py_argument_error so
  // the message names the argument.
  if (PyErr_Occurred() != nullptr) return py_argument_error(argument);
  *out = static_cast<T>(v);
  return true;
}

// object.method() as a 32-bit GL value; an error of the call itself passes unchanged.
template <typename T>
bool call_for_gl_value(PyObject* object, const char* method, const PyArgument& argument, T* out) {
  // The result is a new reference, released after conversion.
  PyObject* result = PyObject_CallMethod(object, method, nullptr);
  if (result == nullptr) return false;
  const bool ok = gl_value(result, argument, out);
  Py_DECREF(result);
  return ok;
}

PyObject* py_set_mesh_surface_gpu_batch(PyObject*, PyObject* args) {
  PyObject* batch;
  void* mesh;
  // The batch is passed through as an object; the mesh arrives as an address.
  if (!py_parse_args(args, "set_mesh_surface_gpu_batch", "OA", {"pygpu_batch", "mesh"}, &batch, &mesh)) {
    return nullptr;
  }
  return from_bool(batch_swap_mesh_surface(batch, mesh));
}

PyObject* py_set_mesh_surface_material_gpu_batch(PyObject*, PyObject* args) {
  PyObject* batch;
  void* mesh;
  int index;
  if (!py_parse_args(args, "set_mesh_surface_material_gpu_batch", "OAi", {"pygpu_batch", "mesh", "index"}, &batch,
                     &mesh, &index)) {
    return nullptr;
  }
  return from_bool(batch_swap_mesh_material(batch, mesh, index));
}

PyObject* py_clearup_mesh_surface_gpu_batch(PyObject*, PyObject* mesh_obj) {
  void* mesh;
  if (!py_address(mesh_obj, {"clearup_mesh_surface_gpu_batch", 1, "mesh"}, &mesh)) return nullptr;
  batch_clear_mesh_surface(mesh);
  Py_RETURN_NONE;
}

PyObject* py_set_edit_hair_gpu_batch(PyObject*, PyObject* args) {
  void* psys;
  PyObject* batch;
  if (!py_parse_args(args, "set_edit_hair_gpu_batch", "AO", {"psys", "pygpu_batch"}, &psys, &batch)) return nullptr;
  // Without an edit-hair batch in the cache nothing is swapped and None is returned; otherwise the
  // previous batch's address is returned as an int.
  if (psys_batch_cache_edit_hair_batch(psys) == nullptr) Py_RETURN_NONE;
  return PyLong_FromVoidPtr(batch_swap_edit_hair(psys, batch));
}

PyObject* py_get_hair_cache_info(PyObject*, PyObject* args) {
  void* psys;
  PyObject* use_edit;
  if (!py_parse_args(args, "get_hair_cache_info", "AO", {"psys", "use_edit"}, &psys, &use_edit)) return nullptr;
  HairCacheCounts counts;
  // Only the True singleton selects the edit counts; 1 or any other truthy object selects the
  // non-edit ones.
  if (!hair_cache_info(psys, use_edit == Py_True, &counts)) {
    PyErr_SetString(PyExc_ValueError, "get_hair_cache_info: the particle system address is 0");
    return nullptr;
  }
  // Each count is converted with "i", as a C int.
  return Py_BuildValue("(iii)", counts.points, counts.elems, counts.strands);
}

PyObject* py_fill_hair_position_buffer(PyObject*, PyObject* args) {
  void* psys;
  PyObject* vertbuf;
  if (!py_parse_args(args, "fill_hair_position_buffer", "AO", {"psys", "pygpu_vertbuf"}, &psys, &vertbuf)) {
    return nullptr;
  }
  // The filler receives the gpu_vertbuf that the object wraps, not the Python object.
  hair_fill_positions(psys, pygpu_vertbuf_get(vertbuf));
  Py_RETURN_NONE;
}

PyObject* py_fill_hair_strand_data(PyObject*, PyObject* args) {
  void* psys;
  PyObject *firsts, *segments;
  if (!py_parse_args(args, "fill_hair_strand_data", "AOO", {"psys", "first_points", "segments"}, &psys, &firsts,
                     &segments)) {
    return nullptr;
  }
  // Both objects are unwrapped to their gpu_vertbuf records before the filler runs.
  hair_fill_strand_data(psys, pygpu_vertbuf_get(firsts), pygpu_vertbuf_get(segments));
  Py_RETURN_NONE;
}

PyObject* py_fill_hair_segments_indices(PyObject*, PyObject* args) {
  void* psys;
  PyObject* buffer;
  int res, unused;
  if (!py_parse_args(args, "fill_hair_segments_indices", "AOii", {"psys", "gpu_buffer", "res", "unused"}, &psys,
                     &buffer, &res, &unused)) {
    return nullptr;
  }
  // The filler's return value is handed back to Python as an int.
  return PyLong_FromLong(hair_fill_segment_indices(psys, buffer, res));
}

PyObject* py_fill_hair_frand_buffer(PyObject*, PyObject* vertbuf) {
  // METH_O: the single argument is the vertex-buffer object itself.
  hair_fill_frand(pygpu_vertbuf_get(vertbuf));
  Py_RETURN_NONE;
}

PyObject* py_fill_hair_strand_color_buf(PyObject*, PyObject* args) {
  void* psys;
  PyObject *vertbuf, *palette;
  if (!py_parse_args(args, "fill_hair_strand_color_buf", "AOO", {"psys", "pygpu_vertbuf", "palette"}, &psys,
                     &vertbuf, &palette)) {
    return nullptr;
  }
  // The filler's return value is handed back to Python as a bool.
  return from_bool(hair_fill_strand_colors(psys, pygpu_vertbuf_get(vertbuf), palette));
}

PyObject* py_hair_cache_is_dirty(PyObject*, PyObject* psys_obj) {
  void* psys;
  if (!py_address(psys_obj, {"hair_cache_is_dirty", 1, "psys"}, &psys)) return nullptr;
  return from_bool(psys_batch_cache_is_dirty(psys));
}

PyObject* py_set_hair_cache_dirty(PyObject*, PyObject* psys_obj) {
  void* psys;
  if (!py_address(psys_obj, {"set_hair_cache_dirty", 1, "psys"}, &psys)) return nullptr;
  psys_batch_cache_set_dirty(psys);
  Py_RETURN_NONE;
}

PyObject* py_update_curve_mapping_table(PyObject*, PyObject* args) {
  void* cumap;
  PyObject* buffer;
  int last_curve, last_timestamp;
  if (!py_parse_args(args, "update_curve_mapping_table", "AOii",
                     {"curve_mapping", "table_buffer", "last_curve", "last_timestamp"}, &cumap, &buffer, &last_curve,
                     &last_timestamp)) {
    return nullptr;
  }
  // Both outputs start at 0, so the tuple holds 0 for any output the upload leaves unset.
  int32_t curve = 0, timestamp = 0;
  const bool updated = curve_table_upload(cumap, buffer, last_curve, last_timestamp, &curve, &timestamp);
  // "N" hands the bool's reference to the tuple, so it is not released separately.
  return Py_BuildValue("(Nii)", from_bool(updated), curve, timestamp);
}

// The batch record's address, as a Python int.
PyObject* py_get_gpu_batch(PyObject*, PyObject* batch) { return PyLong_FromVoidPtr(batch_get(batch)); }

PyObject* py_restore_gpu_batch(PyObject*, PyObject* args) {
  PyObject* batch;
  void* address;
  if (!py_parse_args(args, "restore_gpu_batch", "OA", {"pygpu_batch", "batch"}, &batch, &address)) return nullptr;
  // The address converted from argument 2 is handed to batch_restore unchanged.
  batch_restore(batch, address);
  Py_RETURN_NONE;
}

// Names beyond the eight fixed slots go to a heap list, like the Linux export,
// which takes any count. The items stay referenced until the call is made.
PyObject* py_transform_feedback_names_set(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "transform_feedback_names_set";
  PyObject *program_obj, *names;
  uint32_t program;
  if (!py_parse_args(args, kMethod, "OO", {"program", "names"}, &program_obj, &names) ||
      !gl_value(program_obj, {kMethod, 1, "program"}, &program)) {
    return nullptr;
  }
  // A non-sequence names argument returns None without any OpenGL call.
  if (!PySequence_Check(names)) Py_RETURN_NONE;
  const Py_ssize_t count = PySequence_Size(names);
  // A size error from the sequence propagates as it is.
  if (count < 0) return nullptr;
  // Both arrays are zeroed so that the release loop's Py_XDECREF sees null in slots that were
  // never fetched.
  const char* fixed[kFixedNames] = {};
  PyObject* fixed_items[kFixedNames] = {};
  const char** pointers = fixed;
  PyObject** items = fixed_items;
  if (count > kFixedNames) {
    // PyMem_Calloc also zeroes, for the same reason as the fixed arrays.
    pointers = static_cast<const char**>(PyMem_Calloc(static_cast<size_t>(count), sizeof(const char*)));
    items = static_cast<PyObject**>(PyMem_Calloc(static_cast<size_t>(count), sizeof(PyObject*)));
    if (pointers == nullptr || items == nullptr) {
      // Either allocation may have succeeded; freeing a null pointer does nothing.
      PyMem_Free(pointers);
      PyMem_Free(items);
      return PyErr_NoMemory();
    }
  }
  bool ok = true;
  // Stops at the first item that fails, leaving the later slots null.
  for (Py_ssize_t i = 0; i < count && ok; ++i) {
    items[i] = PySequence_GetItem(names, i);
    // "s" yields a pointer into the str's UTF-8 buffer that stays valid only while the item is
    // referenced; a non-str item or an embedded null fails.
    ok = items[i] != nullptr && PyArg_Parse(items[i], "s", &pointers[i]);
  }
  // The names are passed only when every item converted.
  if (ok) gl_feedback_varyings(program, pointers, static_cast<int32_t>(count));
  // Released only after the OpenGL call has read the name pointers.
  for (Py_ssize_t i = 0; i < count; ++i) Py_XDECREF(items[i]);
  if (count > kFixedNames) {
    PyMem_Free(pointers);
    PyMem_Free(items);
  }
  if (!ok) {
    // The pending error from fetching or parsing an item is passed on with argument 2 named.
    py_argument_error({kMethod, 2, "names"});
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* py_begin_transform_feedback(PyObject*, PyObject* primitive_obj) {
  uint32_t primitive;
  // The primitive is range-checked as a 32-bit GL enum before the OpenGL call.
  if (!gl_value(primitive_obj, {"begin_transform_feedback", 1, "primitive"}, &primitive)) return nullptr;
  gl_feedback_begin(primitive);
  Py_RETURN_NONE;
}

PyObject* py_end_transform_feedback(PyObject*, PyObject*) {
  // Takes no arguments; the call is forwarded unchanged.
  gl_feedback_end();
  Py_RETURN_NONE;
}

// Calls object.method() and converts the result to a C long; -1 with an
// exception on failure (the caller checks PyErr_Occurred).
long call_for_long(PyObject* object, const char* method) {
  PyObject* result = PyObject_CallMethod(object, method, nullptr);
  if (result == nullptr) return -1;
  // PyLong_AsLong returns -1 with an exception for non-ints or values out of range.
  const long value = PyLong_AsLong(result);
  Py_DECREF(result);
  return value;
}

// The index object's length: its method len() when it has one (the add-on's
// index class), else the built-in length.
Py_ssize_t index_length(PyObject* index) {
  // Any attribute named len counts, not only a callable one; calling it then raises if it is not
  // callable.
  if (PyObject_HasAttrString(index, "len")) {
    const long n = call_for_long(index, "len");
    // A -1 without an exception is a real value and is rejected by the check below.
    if (n == -1 && PyErr_Occurred()) return -1;
    if (n < 0) {
      PyErr_SetString(PyExc_ValueError, "set_vertex_array_binding: the index object's len() is negative");
      return -1;
    }
    return n;
  }
  // Returns -1 with an exception when the object has no length.
  return PyObject_Length(index);
}

// Binds the format's attributes to the dictionary's locations. The entries are
// built from a snapshot of the items: converting a location runs Python code
// (__index__) that may add or remove keys, and the snapshot keeps every name
// alive and the entry count fixed until the binding is done. A name or location
// that does not convert raises naming the argument.
bool bind_attribute_dictionary(void* vertbuf, PyObject* attributes, const PyArgument& argument) {
  // A new list of (key, value) tuples; it keeps every key and value alive, whatever the
  // conversions below do to the dictionary.
  PyObject* items = PyDict_Items(attributes);
  if (items == nullptr) return false;
  const Py_ssize_t entry_count = PyList_GET_SIZE(items);
  bool ok = true;
  // An empty dictionary binds nothing and succeeds.
  if (entry_count > 0) {
    auto* entries = static_cast<AttributeBindingEntry*>(
        PyMem_Calloc(static_cast<size_t>(entry_count), sizeof(AttributeBindingEntry)));
    ok = entries != nullptr;
    // Setting the error lets the loop skip and the function return false with MemoryError.
    if (!ok) PyErr_NoMemory();
    for (Py_ssize_t i = 0; ok && i < entry_count; ++i) {
      PyObject* item = PyList_GET_ITEM(items, i);
      PyObject* key = PyTuple_GET_ITEM(item, 0);
      if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "attribute names must be str");
        // The TypeError is passed on with the argument named.
        py_argument_error(argument);
        ok = false;
        break;
      }
      // A name that cannot be encoded raises its own error, before the
      // location's conversion runs any code.
      entries[i].name = PyUnicode_AsUTF8(key);
      ok = entries[i].name != nullptr && gl_value(PyTuple_GET_ITEM(item, 1), argument, &entries[i].location);
    }
    // Binding happens only after every entry converted, so a failed conversion leaves the
    // attribute state untouched.
    if (ok) vertbuf_bind_attributes(vertbuf, entries, static_cast<int32_t>(entry_count));
    // Also reached with a null entries pointer, which PyMem_Free accepts.
    PyMem_Free(entries);
  }
  Py_DECREF(items);
  return ok;
}

// Steps 4 and 5 of the vertex-array binding, with the vertex array bound.
// False with an exception on failure.
bool bind_attributes_and_indices(void* vertbuf, PyObject* index, PyObject* attributes) {
  // Attributes are bound before the index is looked at, so an index error still leaves them bound.
  if (!bind_attribute_dictionary(vertbuf, attributes, {"set_vertex_array_binding", 4, "attributes"})) return false;
  if (index == Py_None) return true;

  uint32_t ibo;
  // The element-buffer name is converted and range-checked like any other GL name.
  if (!call_for_gl_value(index, "get_ibo_id", {"set_vertex_array_binding", 3, "index.get_ibo_id()"}, &ibo)) {
    return false;
  }
  // The length is read even when the name is 0, so an error in len() still surfaces.
  const Py_ssize_t length = index_length(index);
  if (length < 0) return false;
  // A zero name means there is no element buffer; this counts as success.
  if (ibo == 0) return true;
  PyObject* buffer = PyObject_CallMethod(index, "get_index_buffer", nullptr);
  if (buffer == nullptr) return false;
  bool ok = true;
  // A None buffer binds nothing and uploads nothing, and still succeeds.
  if (buffer != Py_None) {
    PyObject* binded = PyObject_CallMethod(index, "get_binded", nullptr);
    ok = binded != nullptr;
    if (ok) {
      // Bound while the vertex array is bound, so the vertex array records this element buffer
      // even when no upload follows.
      gl_api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
      // Only the False singleton triggers an upload; any other value counts as already uploaded.
      if (binded == Py_False) {
        if (!elements_upload(buffer, length)) {
          PyErr_SetString(PyExc_ValueError, "set_vertex_array_binding: len() exceeds the index buffer");
          ok = false;
        } else {
          // Marked only after a successful upload, so a failed upload is retried on the next call.
          PyObject* done = PyObject_CallMethod(index, "set_binded", nullptr);
          ok = done != nullptr;
          Py_XDECREF(done);
        }
      }
      Py_DECREF(binded);
    }
  }
  Py_DECREF(buffer);
  return ok;
}

PyObject* py_set_vertex_array_binding(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "set_vertex_array_binding";
  PyObject *vertex_array_obj, *vertex, *index, *attributes;
  uint32_t vertex_array, vertex_buffer;
  if (!py_parse_args(args, kMethod, "OOOO", {"vertex_array", "vertex", "index", "attributes"}, &vertex_array_obj,
                     &vertex, &index, &attributes) ||
      !gl_value(vertex_array_obj, {kMethod, 1, "vertex_array"}, &vertex_array)) {
    return nullptr;
  }
  // The type check runs before any Python method of the arguments is called or any OpenGL call is
  // made.
  if (!PyDict_Check(attributes)) {
    PyErr_Format(PyExc_TypeError, "must be dict, not %.200s", Py_TYPE(attributes)->tp_name);
    py_argument_error({kMethod, 4, "attributes"});
    return nullptr;
  }
  if (!call_for_gl_value(vertex, "get_vbo_id", {kMethod, 2, "vertex.get_vbo_id()"}, &vertex_buffer)) return nullptr;
  // Checked before get_vert_buffer() is called, in the method's order;
  // vertex_array_begin, which both interfaces call, holds the same check.
  if (!vertex_array_names_usable(vertex_array, vertex_buffer)) {
    PyErr_SetString(PyExc_ValueError, "set_vertex_array_binding: the vertex array or vertex buffer name is 0");
    return nullptr;
  }
  PyObject* vert = PyObject_CallMethod(vertex, "get_vert_buffer", nullptr);
  if (vert == nullptr) return nullptr;
  // The names were already checked, so a false here can only come from a None vertex buffer.
  if (!vertex_array_begin(vertex_array, vertex_buffer, vert == Py_None ? nullptr : vert)) {
    Py_DECREF(vert);
    PyErr_SetString(PyExc_ValueError, "set_vertex_array_binding: get_vert_buffer() gave None");
    return nullptr;
  }
  // The vert object is still referenced, which keeps the record read here alive through the
  // binding.
  void* vertbuf = pygpu_vertbuf_get(vert);
  const bool ok = bind_attributes_and_indices(vertbuf, index, attributes);
  // The vertex array is unbound on failure too, so later buffer binds cannot change its recorded
  // state.
  gl_api.BindVertexArray(0);
  Py_DECREF(vert);
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

PyObject* py_bind_vert_buffer(PyObject*, PyObject* args) {
  PyObject *vertbuf, *name_obj;
  uint32_t name;
  if (!py_parse_args(args, "bind_vert_buffer", "OO", {"pygpu_vertbuf", "buffer"}, &vertbuf, &name_obj) ||
      !gl_value(name_obj, {"bind_vert_buffer", 2, "buffer"}, &name)) {
    return nullptr;
  }
  // Always returns True; vertbuf_upload reports nothing back.
  vertbuf_upload(pygpu_vertbuf_get(vertbuf), name);
  Py_RETURN_TRUE;
}

PyObject* py_bind_texbuf_to_vertbuf(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "bind_texbuf_to_vertbuf";
  PyObject *texture_obj, *buffer_obj, *vertbuf;
  uint32_t texture, buffer;
  if (!py_parse_args(args, kMethod, "OOO", {"texture", "buffer", "pygpu_vertbuf"}, &texture_obj, &buffer_obj,
                     &vertbuf) ||
      !gl_value(texture_obj, {kMethod, 1, "texture"}, &texture) ||
      !gl_value(buffer_obj, {kMethod, 2, "buffer"}, &buffer)) {
    return nullptr;
  }
  const BufferTexture result = vertbuf_bind_buffer_texture(vertbuf, texture, buffer);
  // A zero name raises ValueError; a format that cannot be attached returns False instead.
  if (result == BufferTexture::zero_name) {
    PyErr_SetString(PyExc_ValueError, "bind_texbuf_to_vertbuf: the texture or buffer name is 0");
    return nullptr;
  }
  return from_bool(result == BufferTexture::attached);
}

PyObject* py_bind_uniform_buffer(PyObject*, PyObject* args) {
  PyObject *ubo, *slot_obj;
  uint32_t slot;
  if (!py_parse_args(args, "bind_uniform_buffer", "OO", {"pygpu_uniformbuf", "slot"}, &ubo, &slot_obj) ||
      !gl_value(slot_obj, {"bind_uniform_buffer", 2, "slot"}, &slot)) {
    return nullptr;
  }
  // The slot is range-checked as a 32-bit GL value before the uniform buffer is bound.
  uniform_buffer_bind(ubo, slot);
  Py_RETURN_NONE;
}

// The name is unsigned, so it is built with PyLong_FromUnsignedLong and never reads as negative.
PyObject* py_get_texture_id(PyObject*, PyObject* texture) { return PyLong_FromUnsignedLong(texture_gl_name(texture)); }

PyObject* py_batch_draw_instanced(PyObject*, PyObject* args) {
  static constexpr char kMethod[] = "batch_draw_instanced";
  PyObject *mode_obj, *count_obj, *instances_obj, *use_elements_obj;
  int use_elements;
  uint32_t mode;
  int32_t count, instances;
  // Converted left to right, as the parser would.
  if (!py_parse_args(args, kMethod, "OOOO", {"mode", "count", "instances", "use_elements"}, &mode_obj, &count_obj,
                     &instances_obj, &use_elements_obj) ||
      !gl_value(mode_obj, {kMethod, 1, "mode"}, &mode) || !gl_value(count_obj, {kMethod, 2, "count"}, &count) ||
      !gl_value(instances_obj, {kMethod, 3, "instances"}, &instances) ||
      !py_parse_argument(use_elements_obj, 'i', {kMethod, 4, "use_elements"}, &use_elements)) {
    return nullptr;
  }
  // Any non-zero use_elements selects the element draw.
  gl_draw_instanced(mode, count, instances, use_elements != 0);
  Py_RETURN_NONE;
}

PyObject* py_set_primitive_restart_index(PyObject*, PyObject*) {
  // Takes no arguments; the call is forwarded unchanged.
  gl_restart_index_set();
  Py_RETURN_NONE;
}

PyObject* py_pack_material_info_to_buffer(PyObject*, PyObject* args) {
  PyObject* buffer;
  int index;
  float rgb[3], alpha, roughness, metallic;
  // Each "f" converts a Python number to a C float, so the values lose precision beyond float
  // range.
  if (!py_parse_args(args, "pack_material_info_to_buffer", "Oiffffff",
                     {"gpu_buffer", "index", "red", "green", "blue", "alpha", "roughness", "metallic"}, &buffer,
                     &index, &rgb[0], &rgb[1], &rgb[2], &alpha, &roughness, &metallic)) {
    return nullptr;
  }
  material_info_pack(buffer, index, rgb, alpha, roughness, metallic);
  Py_RETURN_NONE;
}

PyObject* py_hide_hidden_edit_hair_path(PyObject*, PyObject* psys_obj) {
  void* psys;
  if (!py_address(psys_obj, {"hide_hidden_edit_hair_path", 1, "psys"}, &psys)) return nullptr;
  // Takes a single address argument, which is converted before the filter runs.
  hair_hide_hidden_edit_paths(psys);
  Py_RETURN_NONE;
}

// Each table row pairs a method name with its py_-prefixed function; the cast lets the METH_NOARGS
// and METH_O handlers share the table type.
#define METHOD(name, flags, doc) {#name, reinterpret_cast<PyCFunction>(py_##name), flags, doc}

// The all-null row ends the table; Python stops reading the methods there.
PyMethodDef methods[] = {
    METHOD(set_mesh_surface_gpu_batch, METH_VARARGS,
           "Set the surface gpu batch of the mesh to pygpu_batch passed, return true if set successfully."),
    METHOD(set_mesh_surface_material_gpu_batch, METH_VARARGS,
           "Set a material surface gpu batch of the mesh to pygpu_batch passed, return true if set successfully."),
    METHOD(clearup_mesh_surface_gpu_batch, METH_O, "Set gpu batch dirty and clear shader binding."),
    METHOD(set_edit_hair_gpu_batch, METH_VARARGS,
           "Set the edit hair gpu batch of the psys to pygpu_batch passed, return the origin gpu batch."),
    METHOD(get_hair_cache_info, METH_VARARGS,
           "Get the ParticleSystem BatchCache's point_len, elems_len and strands_len."),
    METHOD(fill_hair_position_buffer, METH_VARARGS, "Fill hair position buffer."),
    METHOD(fill_hair_strand_data, METH_VARARGS, "Fill hair strands data."),
    METHOD(fill_hair_segments_indices, METH_VARARGS, "Fill hair segments indices."),
    METHOD(fill_hair_frand_buffer, METH_O, "Fill psys frand seed data to a buffer."),
    METHOD(fill_hair_strand_color_buf, METH_VARARGS,
           "Fill hair color index data to a vert buffer, and fill color groups to a gpu buffer."),
    METHOD(hair_cache_is_dirty, METH_O, "Return is hair cache dirty."),
    METHOD(set_hair_cache_dirty, METH_O, "Set hair cache dirty."),
    METHOD(update_curve_mapping_table, METH_VARARGS,
           "Update curve mapping table to buffer, return update status, current curve index and changed timestamp."),
    METHOD(get_gpu_batch, METH_O, "Get batch pointer of the pygpu_batch."),
    METHOD(restore_gpu_batch, METH_VARARGS, "Restore the origin gpu_batch of the pygpu_batch."),
    METHOD(transform_feedback_names_set, METH_VARARGS,
           "Set transform feedback names, names count must not 0 and less 8."),
    METHOD(begin_transform_feedback, METH_O,
           "Begin transform feedback, one param is the prim_type, and you must bind the transform feedback buffer "
           "before."),
    METHOD(end_transform_feedback, METH_NOARGS, "End transform feedback."),
    METHOD(set_vertex_array_binding, METH_VARARGS, "Set vertex array's binding info."),
    METHOD(bind_vert_buffer, METH_VARARGS, "Bind and upload data to GPU."),
    METHOD(bind_texbuf_to_vertbuf, METH_VARARGS, "Bind texbuf to verbuf."),
    METHOD(bind_uniform_buffer, METH_VARARGS, "Bind uniform buffer to slot."),
    METHOD(get_texture_id, METH_O, "Get gpu texutre id."),
    METHOD(batch_draw_instanced, METH_VARARGS, "Batch draw instanced."),
    METHOD(set_primitive_restart_index, METH_NOARGS, "Set primitive restart index."),
    METHOD(pack_material_info_to_buffer, METH_VARARGS,
           "Pack material info: (rgb_color[3], alpha, roughness, metallic) to a float BPyGPUBuffer with offset."),
    METHOD(hide_hidden_edit_hair_path, METH_O, "Hide hidden edit hair path."),
    {nullptr, nullptr, 0, nullptr},
};

#undef METHOD

// m_name is left null here and filled in at init; an m_size of 0 gives the module no per-module
// state.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, nullptr, "The vistrel module", 0, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* vistrel_python_init(const char* name) {
  // The OpenGL entry points load before the module exists; on failure the import raises
  // ImportError and no module is created.
  const int status = gl_start();
  if (status != 0) {
    PyErr_SetString(PyExc_ImportError, gl_api_error_string(status));
    return nullptr;
  }
  // The module name is written into the one shared definition, so it takes the name passed in the
  // last init.
  module_def.m_name = name;
  // Creates the module against the API version in kPyModuleApiVersion, not the default version.
  return PyModule_Create2(&module_def, kPyModuleApiVersion);
}
