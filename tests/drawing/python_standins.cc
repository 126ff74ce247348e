// Test-only CPython extension "vistrel_standins": stand-ins for the host's
// Python GPU objects, laid out as the host lays them out (checked against the
// layout table below), and a function that makes a GLX context current.
//   batch(address), vertbuf(address), texture(address), uniformbuf(address):
//       objects wrapping a host record address;
//   buffer(dimension_count, shape_address, data_address): a GPU buffer object;
//   make_current(): 1 when a GLX 3.3 core context is current.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "hostdata/layout_table.h"
#include "tests/drawing/glx_context.h"

namespace {

// Layout of the host's batch and vertex-buffer objects; the record's offset is checked against the
// layout table below.
struct Wrapper24 {  // pygpu_batch and pygpu_vertbuf
  PyObject_HEAD
  void* reserved;
  void* record;
};
// Same role for textures and uniform buffers, with no reserved slot before the record.
struct Wrapper16 {  // pygpu_texture and pygpu_uniformbuf
  PyObject_HEAD
  void* record;
};
// Mirrors BPyGPUBuffer; the variable head is created with an item count of 0.
struct Buffer {
  PyObject_VAR_HEAD
  PyObject* parent;
  int format;
  int dimension_count;
  int64_t* shape;
  void* data;
};

// The field's offset in every host version's column. Found by index: the
// sanitizer builds do not take pointer comparisons as constant expressions.
constexpr bool offset_everywhere(std::string_view record, std::string_view field, long long offset) {
  // The first row that matches both record and field decides the result. A field missing from the
  // table yields false, so its static_assert fails as well.
  for (int i = 0; i < host::layout_row_count; ++i) {
    const host::LayoutRow& row = host::layout_rows[i];
    if (record != row.record || field != row.name) continue;
    // Every host version's column must agree with this struct's offset.
    for (long long value : row.value)
      if (value != offset) return false;
    return true;
  }
  return false;
}
// Each assertion stops the build if a host version places the field elsewhere.
static_assert(offset_everywhere("pygpu_batch", "batch", offsetof(Wrapper24, record)));
static_assert(offset_everywhere("pygpu_vertbuf", "buffer", offsetof(Wrapper24, record)));
static_assert(offset_everywhere("pygpu_texture", "texture", offsetof(Wrapper16, record)));
static_assert(offset_everywhere("pygpu_uniformbuf", "buffer", offsetof(Wrapper16, record)));
static_assert(offset_everywhere("BPyGPUBuffer", "dimension_count", offsetof(Buffer, dimension_count)));
static_assert(offset_everywhere("BPyGPUBuffer", "shape", offsetof(Buffer, shape)));
static_assert(offset_everywhere("BPyGPUBuffer", "data", offsetof(Buffer, data)));

// Starts from a zeroed type, so any slot not set here is left empty.
PyTypeObject make_type(const char* name, Py_ssize_t size) {
  PyTypeObject type;
  std::memset(&type, 0, sizeof(type));
  type.ob_base.ob_base.ob_refcnt = 1;  // a static type, never freed
  type.tp_name = name;
  type.tp_basicsize = size;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  // With no tp_new the type cannot be called from Python. Objects come only from the module
  // functions.
  type.tp_new = nullptr;
  return type;
}

PyTypeObject batch_type = make_type("vistrel_standins.GPUBatch", sizeof(Wrapper24));
PyTypeObject vertbuf_type = make_type("vistrel_standins.GPUVertBuf", sizeof(Wrapper24));
PyTypeObject texture_type = make_type("vistrel_standins.GPUTexture", sizeof(Wrapper16));
PyTypeObject uniformbuf_type = make_type("vistrel_standins.GPUUniformBuf", sizeof(Wrapper16));
PyTypeObject buffer_type = make_type("vistrel_standins.Buffer", sizeof(Buffer));

// Wraps a host address that is given as a Python int.
template <class W>
PyObject* wrap(PyTypeObject* type, PyObject* args) {
  PyObject* address_obj;
  if (!PyArg_ParseTuple(args, "O", &address_obj)) return nullptr;
  void* address = PyLong_AsVoidPtr(address_obj);
  // A zero address is accepted; only a failed conversion, which sets an error, aborts.
  if (address == nullptr && PyErr_Occurred()) return nullptr;
  W* object = PyObject_New(W, type);
  if (object == nullptr) return nullptr;
  object->record = address;
  // Only the 24-byte wrapper has a reserved field, and this branch is compiled for that type
  // alone.
  if constexpr (sizeof(W) == sizeof(Wrapper24)) object->reserved = nullptr;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* batch(PyObject*, PyObject* args) { return wrap<Wrapper24>(&batch_type, args); }
PyObject* vertbuf(PyObject*, PyObject* args) { return wrap<Wrapper24>(&vertbuf_type, args); }
PyObject* texture(PyObject*, PyObject* args) { return wrap<Wrapper16>(&texture_type, args); }
PyObject* uniformbuf(PyObject*, PyObject* args) { return wrap<Wrapper16>(&uniformbuf_type, args); }

// Neither the dimension count nor the addresses are checked. The shape and data pointers are
// stored as given, and the object does not own them.
PyObject* buffer(PyObject*, PyObject* args) {
  int dimensions;
  PyObject *shape_obj, *data_obj;
  if (!PyArg_ParseTuple(args, "iOO", &dimensions, &shape_obj, &data_obj)) return nullptr;
  void* shape = PyLong_AsVoidPtr(shape_obj);
  if (shape == nullptr && PyErr_Occurred()) return nullptr;
  void* data = PyLong_AsVoidPtr(data_obj);
  if (data == nullptr && PyErr_Occurred()) return nullptr;
  Buffer* object = PyObject_NewVar(Buffer, &buffer_type, 0);
  if (object == nullptr) return nullptr;
  // No parent object and format 0; only the three fields checked above carry caller values.
  object->parent = nullptr;
  object->format = 0;
  object->dimension_count = dimensions;
  object->shape = static_cast<int64_t*>(shape);
  object->data = data;
  return reinterpret_cast<PyObject*>(object);
}

// Passes on 1 or 0 from glxtest_make_current; the failure reason goes to stderr, not to a Python
// exception.
PyObject* make_current(PyObject*, PyObject*) { return PyLong_FromLong(glxtest_make_current()); }

// Terminated by the all-null entry that CPython requires.
PyMethodDef methods[] = {
    {"batch", batch, METH_VARARGS, "A batch object wrapping a host batch address."},
    {"vertbuf", vertbuf, METH_VARARGS, "A vertex-buffer object wrapping a host vertex buffer address."},
    {"texture", texture, METH_VARARGS, "A texture object wrapping a host texture address."},
    {"uniformbuf", uniformbuf, METH_VARARGS, "A uniform-buffer object wrapping a host uniform buffer address."},
    {"buffer", buffer, METH_VARARGS, "A GPU buffer object: dimension count, shape address, data address."},
    {"make_current", make_current, METH_NOARGS, "Make a GLX 3.3 core context current; 1 on success."},
    {nullptr, nullptr, 0, nullptr},
};

// m_size 0 gives the module no per-module state.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "vistrel_standins", "Stand-ins for the host's GPU objects.", 0,
                          methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_vistrel_standins(void) {
  // Each type must be readied before objects of it are created. If PyType_Ready fails, it has set
  // the exception, and returning null makes the import fail.
  for (PyTypeObject* type : {&batch_type, &vertbuf_type, &texture_type, &uniformbuf_type, &buffer_type}) {
    if (PyType_Ready(type) < 0) return nullptr;
  }
  return PyModule_Create(&module_def);
}
