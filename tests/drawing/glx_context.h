// Test-only OpenGL context: a GLX 3.3 core-profile context made current on a
// small pbuffer of the X display named by DISPLAY (Xvfb with Mesa's software
// renderer in CI). The same C functions serve the C++ tests (linked statically)
// and the Python tests (libglx_test_context.so through ctypes).
#pragma once

#define GLXTEST_API extern "C" __attribute__((visibility("default")))

// Makes the context current, creating it on the first call. 1 on success, 0
// with a message on stderr when there is no display or no suitable config.
GLXTEST_API int glxtest_make_current(void);
// Releases the context, the pbuffer and the display connection.
GLXTEST_API void glxtest_release(void);
