/*
 * Makes the module's OpenGL calls that need no host record, each through the gl_api table. Calls
 * that have an extension variant choose it from the table's flags. gl_start must succeed first,
 * because until then every entry is null.
 */
#include "drawing/gl_calls.h"

#include "drawing/gl_api.h"

namespace {

// All ones, the largest 32-bit index, which matches the GL_UNSIGNED_INT indices used by the
// indexed draws below.
constexpr GLuint kRestartIndex = 0xFFFFFFFFu;

}  // namespace

int gl_start() {
  const int status = gl_api_load();
  if (status != 0) return status;
  // Reading the error once clears any flag left by glewInit or by earlier host calls, so later
  // checks see only new errors.
  gl_api.GetError();
  return 0;
}

void gl_feedback_varyings(uint32_t program, const char* const* names, int32_t count) {
  // Interleaved mode writes all the named varyings into one buffer.
  gl_api.TransformFeedbackVaryings(program, count, names, GL_INTERLEAVED_ATTRIBS);
}

void gl_feedback_begin(uint32_t primitive) { gl_api.BeginTransformFeedback(primitive); }

void gl_feedback_end() { gl_api.EndTransformFeedback(); }

void gl_restart_index_set() {
  // With ES3 compatibility the fixed index (all ones) is available instead.
  if (!gl_api.has_es3_compatibility) gl_api.PrimitiveRestartIndex(kRestartIndex);
}

void gl_draw_instanced(uint32_t mode, int32_t count, int32_t instances, bool use_elements) {
  if (use_elements) {
    if (gl_api.has_base_instance) {
      // A null index pointer means offset 0 in the bound element buffer. With base vertex and base
      // instance both 0, both branches draw the same thing.
      gl_api.DrawElementsInstancedBaseVertexBaseInstance(mode, count, GL_UNSIGNED_INT, nullptr, instances, 0, 0);
    } else {
      gl_api.DrawElementsInstancedBaseVertex(mode, count, GL_UNSIGNED_INT, nullptr, instances, 0);
    }
  } else if (gl_api.has_base_instance) {
    // Arrays are always drawn from vertex 0.
    gl_api.DrawArraysInstancedBaseInstance(mode, 0, count, instances, 0);
  } else {
    gl_api.DrawArraysInstanced(mode, 0, count, instances);
  }
}
