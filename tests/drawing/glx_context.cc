/*
 * Sets up an OpenGL context for tests and tears it down again, keeping the display connection, the
 * context and the pbuffer in file-scope globals. glxtest_make_current builds all three on its
 * first successful call and only rebinds them on later calls. Every failure goes through fail,
 * which prints the reason and calls glxtest_release, so the globals are cleared and the next call
 * starts again from scratch. glxtest_release unbinds first, then destroys the pbuffer, the context
 * and the connection.
 */
#include "tests/drawing/glx_context.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Signature of glXCreateContextAttribsARB, an extension entry point looked up at run time.
typedef GLXContext (*CreateContextAttribs)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

Display* g_display = nullptr;
// Non-null only after setup has fully succeeded: each failure after the context is created calls
// fail, which resets this to null.
GLXContext g_context = nullptr;
GLXPbuffer g_pbuffer = 0;

// Returns 0 so callers can write `return fail(...)`, and frees whatever was built before the
// failure.
int fail(const char* why) {
  std::fprintf(stderr, "glx test context: %s\n", why);
  glxtest_release();
  return 0;
}

}  // namespace

int glxtest_make_current(void) {
  if (g_context != nullptr) return glXMakeContextCurrent(g_display, g_pbuffer, g_pbuffer, g_context) ? 1 : 0;
  // The virtual X server now and then turns a connection away while many test
  // processes connect at once: a few tries, a tenth of a second apart.
  for (int attempt = 0; attempt < 20 && g_display == nullptr; attempt++) {
    // With 20 attempts there are at most 19 waits of 100 ms, about 1.9 s in all.
    if (attempt > 0) usleep(100000);
    g_display = XOpenDisplay(nullptr);
  }
  if (g_display == nullptr) return fail("cannot open the X display (is DISPLAY set?)");
  const int config_attribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int config_count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(g_display, DefaultScreen(g_display), config_attribs, &config_count);
  if (configs == nullptr || config_count == 0) return fail("no pbuffer-capable frame-buffer config");
  // Takes the first matching config; XFree frees only the array, not the config handle copied out
  // of it.
  const GLXFBConfig config = configs[0];
  XFree(configs);
  auto create = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (create == nullptr) return fail("no glXCreateContextAttribsARB");
  const int context_attribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                 GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  // No context to share with, and a direct context is requested.
  g_context = create(g_display, config, nullptr, True, context_attribs);
  if (g_context == nullptr) return fail("cannot create a 3.3 core-profile context");
  const int pbuffer_attribs[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
  g_pbuffer = glXCreatePbuffer(g_display, config, pbuffer_attribs);
  if (g_pbuffer == 0) return fail("cannot create a pbuffer");
  if (!glXMakeContextCurrent(g_display, g_pbuffer, g_pbuffer, g_context)) return fail("cannot make the context current");
  return 1;
}

void glxtest_release(void) {
  // Without a display nothing was created, so a second release does nothing.
  if (g_display == nullptr) return;
  // Unbinds the context before the pbuffer and the context are destroyed.
  glXMakeContextCurrent(g_display, None, None, nullptr);
  if (g_pbuffer != 0) glXDestroyPbuffer(g_display, g_pbuffer);
  if (g_context != nullptr) glXDestroyContext(g_display, g_context);
  XCloseDisplay(g_display);
  g_display = nullptr;
  g_context = nullptr;
  g_pbuffer = 0;
}
