// The drawing module as a CPython extension module: a thin shell over the same
// core as the Linux exports. One module per build; its initialiser (init.cc)
// passes the build name.
#pragma once

#include "support/py_binding.h"

// Loads the OpenGL entry points of the current context and creates the module
// named `name`. Without a usable context: NULL with ImportError carrying GLEW's
// message.
PyObject* vistrel_python_init(const char* name);
