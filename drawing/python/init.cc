// The build's module initialiser, PyInit_ followed by the build name.
#include "drawing/python/binding.h"

PY_MODULE_INIT(VISTREL_BUILD_NAME) { return vistrel_python_init(PY_BUILD_NAME(VISTREL_BUILD_NAME)); }
