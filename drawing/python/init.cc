// The build's module initialiser, PyInit_ followed by the build name.
#include "drawing/python/binding.h"

#define VISTREL_STRINGIFY2(x) #x
#define VISTREL_STRINGIFY(x) VISTREL_STRINGIFY2(x)
#define VISTREL_INIT_NAME2(name) PyInit_##name
#define VISTREL_INIT_NAME(name) VISTREL_INIT_NAME2(name)

PyMODINIT_FUNC VISTREL_INIT_NAME(VISTREL_BUILD_NAME)(void) {
  return vistrel_python_init(VISTREL_STRINGIFY(VISTREL_BUILD_NAME));
}
