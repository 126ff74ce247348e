// The module as a CPython extension: the same eight operations as methods
// taking Python integers that hold the addresses. A thin shell over the Linux
// exports: it unpacks and checks the arguments, raises where the exports
// print, and lets other threads run while a swap or cancel waits on the
// renderer's mutexes. An argument that is not an address raises before any
// work is done, naming the method and the argument.
//
// CORVANE_BUILD_NAME (e.g. corvane_293_py39) names the module and its
// initialiser PyInit_<build name>.
#include "renderhook/corvane.h"
#include "support/py_binding.h"

namespace {

PyObject* py_modifiy_hair_shape(PyObject*, PyObject* args) {
  void *session, *hook;
  int flag;
  if (!py_parse_args(args, "modifiy_hair_shape", "AAi", {"session", "hook", "flag"}, &session, &hook, &flag)) {
    return nullptr;
  }
  if (session == nullptr || hook == nullptr) {
    PyErr_SetString(PyExc_ValueError, "Session and HairShapeHook must specified.");
    return nullptr;
  }
  return PyBool_FromLong(modifiy_hair_shape(session, hook, flag));
}

PyObject* py_swap_session_data(PyObject*, PyObject* args) {
  void *a, *b;
  if (!py_parse_args(args, "swap_session_data", "AA", {"session_a", "session_b"}, &a, &b)) return nullptr;
  if (a == nullptr || b == nullptr) {
    PyErr_SetString(PyExc_ValueError, "Two sessions must specified.");
    return nullptr;
  }
  // The saved thread state is this call's own, so overlapping calls do not
  // share it. Which overlapping calls the sessions allow: see corvane.h.
  Py_BEGIN_ALLOW_THREADS
  swap_session_data(a, b);
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyObject* py_switch_session_to_render_mode(PyObject*, PyObject* arg) {
  void* session;
  if (!py_address(arg, {"switch_session_to_render_mode", 1, "session"}, &session)) return nullptr;
  switch_session_to_render_mode(session);
  Py_RETURN_NONE;
}

PyObject* py_increase_session_reset_time(PyObject*, PyObject* arg) {
  void* session;
  if (!py_address(arg, {"increase_session_reset_time", 1, "session"}, &session)) return nullptr;
  increase_session_reset_time(session);  // the method returns None in every build
  Py_RETURN_NONE;
}

PyObject* py_cancel_session(PyObject*, PyObject* arg) {
  void* session;
  if (!py_address(arg, {"cancel_session", 1, "session"}, &session)) return nullptr;
  Py_BEGIN_ALLOW_THREADS
  cancel_session(session);
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyObject* py_create_hair_shape_hook(PyObject*, PyObject*) { return PyLong_FromVoidPtr(create_hair_shape_hook()); }

PyObject* py_free_hair_shape_hook(PyObject*, PyObject* arg) {
  void* hook;
  if (!py_address(arg, {"free_hair_shape_hook", 1, "hook"}, &hook)) return nullptr;
  free_hair_shape_hook(hook);
  Py_RETURN_NONE;
}

PyObject* py_is_all_hair_updated(PyObject*, PyObject* arg) {
  void* session;
  if (!py_address(arg, {"is_all_hair_updated", 1, "session"}, &session)) return nullptr;
  return PyBool_FromLong(is_all_hair_updated(session));
}

PyMethodDef methods[] = {
    {"modifiy_hair_shape", py_modifiy_hair_shape, METH_VARARGS,
     "Modifiy hair shape, return whether need reset sample progress."},
    {"swap_session_data", py_swap_session_data, METH_VARARGS, "Swap data of these two sessions."},
    {"switch_session_to_render_mode", py_switch_session_to_render_mode, METH_O, "Switch session to render mode."},
    {"increase_session_reset_time", py_increase_session_reset_time, METH_O, "Increase the reset time of session."},
    {"cancel_session", py_cancel_session, METH_O, "Cancel session."},
    {"create_hair_shape_hook", py_create_hair_shape_hook, METH_NOARGS, "Create a hair shape hook."},
    {"free_hair_shape_hook", py_free_hair_shape_hook, METH_O, "Free the hair shape hook."},
    {"is_all_hair_updated", py_is_all_hair_updated, METH_O, "Return all hair updated."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, PY_BUILD_NAME(CORVANE_BUILD_NAME), "The corvane module", 0, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PY_MODULE_INIT(CORVANE_BUILD_NAME) { return PyModule_Create2(&module_def, kPyModuleApiVersion); }
