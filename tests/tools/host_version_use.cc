// Compiled only by the host-version checks: a build for a version the layout
// table has no column for must stop at compile time, not pick a column.
#include "hostdata/host_layout.h"

int build_host_version() { return host::version; }
