// OpenGL calls that touch no host record: start-up, transform feedback,
// primitive restart and instanced draws.
#pragma once

#include <cstdint>

// Loads the entry points (gl_api_load) and clears any pending error. 0 on
// success, else GLEW's error code.
int gl_start();

void gl_feedback_varyings(uint32_t program, const char* const* names, int32_t count);
void gl_feedback_begin(uint32_t primitive);
void gl_feedback_end();
void gl_restart_index_set();
void gl_draw_instanced(uint32_t mode, int32_t count, int32_t instances, bool use_elements);
