// Test-only stand-ins for the host's Python objects that the brush module's
// Python binding reads in place: the GPU batch, image and GPU buffer objects.
// Each is a real Python object whose fields sit at the host's offsets (checked
// against the layout table below), so the binding gets the object itself and
// the shared library's export can be handed the same object's address.
//
// A stand-in is built from the address of a fake-host record of its kind and
// copies every byte after the object header, so it refers to the same host
// data (batch, image, shape and data arrays) as that record.
//
// The module also offers the binding's settings parser on its own, so tests can
// compare the record it fills with one laid out by hand.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "brush/python/py_args.h"
#include "hostdata/host_layout.h"

namespace {

struct GPUBatchStandIn {
  PyObject_HEAD
  void* unused;
  void* batch;
};
static_assert(offsetof(GPUBatchStandIn, batch) == host::pygpu_batch::batch.offset);

struct ImBufStandIn {
  PyObject_HEAD
  void* unused;
  void* imbuf;
};
static_assert(offsetof(ImBufStandIn, imbuf) == host::pyimbuf::imbuf.offset);

struct BufferStandIn {
  PyObject_HEAD
  uint8_t unused[20];
  int32_t dimension_count;
  int64_t* shape;
  void* data;
};
static_assert(offsetof(BufferStandIn, dimension_count) == host::BPyGPUBuffer::dimension_count.offset);
static_assert(offsetof(BufferStandIn, shape) == host::BPyGPUBuffer::shape.offset);
static_assert(offsetof(BufferStandIn, data) == host::BPyGPUBuffer::data.offset);

// Bytes of the object header, which a stand-in keeps as Python's own.
constexpr size_t kHeader = sizeof(PyObject);

// Type(record_address=0): a stand-in copying the body of the fake-host record at
// `record_address`, or a zeroed one.
PyObject* stand_in_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  unsigned long long record = 0;
  static const char* keywords[] = {"record_address", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|K", const_cast<char**>(keywords), &record)) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  if (record != 0) {
    std::memcpy(reinterpret_cast<char*>(self) + kHeader, reinterpret_cast<const char*>(record) + kHeader,
                static_cast<size_t>(type->tp_basicsize) - kHeader);
  }
  return self;
}

PyObject* stand_in_address(PyObject* self, void*) { return PyLong_FromVoidPtr(self); }

PyGetSetDef kGetSet[] = {
    {"address", stand_in_address, nullptr, "Address of the object, as the shared library takes it.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(stand_in_new)},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};

PyType_Spec kGPUBatchSpec = {"velloria_host_stand_ins.GPUBatch", sizeof(GPUBatchStandIn), 0, Py_TPFLAGS_DEFAULT,
                             kSlots};
PyType_Spec kImBufSpec = {"velloria_host_stand_ins.ImBuf", sizeof(ImBufStandIn), 0, Py_TPFLAGS_DEFAULT, kSlots};
PyType_Spec kBufferSpec = {"velloria_host_stand_ins.Buffer", sizeof(BufferStandIn), 0, Py_TPFLAGS_DEFAULT,
                           kSlots};

// brush_settings_bytes(dict) -> the 128 bytes of the BrushSettings the binding
// would pass on.
PyObject* brush_settings_bytes(PyObject*, PyObject* dict) {
  BrushSettings settings;
  if (!py_brush_settings(dict, &settings)) return nullptr;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(&settings), sizeof(settings));
}

PyMethodDef kMethods[] = {
    {"brush_settings_bytes", brush_settings_bytes, METH_O, "The settings record parsed from a dict."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "velloria_host_stand_ins", "Test-only stand-ins for the host's Python objects.", -1,
    kMethods, nullptr, nullptr, nullptr, nullptr,
};

bool add_type(PyObject* module, const char* name, PyType_Spec* spec) {
  PyObject* type = PyType_FromSpec(spec);
  if (type == nullptr) return false;
  if (PyModule_AddObject(module, name, type) != 0) {
    Py_DECREF(type);
    return false;
  }
  return true;
}

}  // namespace

PyMODINIT_FUNC PyInit_velloria_host_stand_ins(void) {
  PyObject* module = PyModule_Create(&kModule);
  if (module == nullptr) return nullptr;
  PyObject* offsets = Py_BuildValue("{s:i,s:i,s:i,s:i,s:i}", "pygpu_batch.batch", int(offsetof(GPUBatchStandIn, batch)),
                                    "pyimbuf.imbuf", int(offsetof(ImBufStandIn, imbuf)),
                                    "BPyGPUBuffer.dimension_count", int(offsetof(BufferStandIn, dimension_count)),
                                    "BPyGPUBuffer.shape", int(offsetof(BufferStandIn, shape)),
                                    "BPyGPUBuffer.data", int(offsetof(BufferStandIn, data)));
  if (offsets == nullptr || PyModule_AddObject(module, "OFFSETS", offsets) != 0) {
    Py_XDECREF(offsets);
    Py_DECREF(module);
    return nullptr;
  }
  if (!add_type(module, "GPUBatch", &kGPUBatchSpec) || !add_type(module, "ImBuf", &kImBufSpec) ||
      !add_type(module, "Buffer", &kBufferSpec)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
