// Every platform difference of the drawing module sits here: how the module's
// functions are exported, and how GLEW is linked (static on both platforms;
// Windows needs to be told, Linux takes the archive as it is).
#pragma once

// The public header declares the exports inside its extern "C" block.
#if defined(_WIN32)
#define VISTREL_EXPORT __declspec(dllexport)
#ifndef GLEW_STATIC
#define GLEW_STATIC
#endif
#else
#define VISTREL_EXPORT __attribute__((visibility("default")))
#endif

// The module calls no glu function; keep GLEW from pulling in its header.
#ifndef GLEW_NO_GLU
#define GLEW_NO_GLU
#endif
