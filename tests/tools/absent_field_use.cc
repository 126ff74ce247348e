// Compiled only by the absent-field checks: reads the vertex record's normal
// unconditionally, which must not compile for a host version without it.
#include "hostdata/host_layout.h"

short first_normal_component(const void* vert) { return host_ptr(vert, host::MVert::normal)[0]; }
