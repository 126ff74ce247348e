/*
 * Fills the module's table of OpenGL entry points once GLEW has loaded them for the current
 * context. It also records which of three extensions the driver offers, and callers choose draw
 * and texture paths from these flags. The table is built in a local and copied into gl_api only
 * after glewInit succeeds, so a failed load changes nothing.
 */
#include "drawing/gl_api.h"

// Zero-initialised: every entry is null and every flag false until gl_api_load succeeds.
GlApi gl_api = {};

int gl_api_load() {
  // glewInit needs a current context, so this runs on the host's drawing thread.
  const GLenum status = glewInit();
  if (status != GLEW_OK) return static_cast<int>(status);
  // Building into a local lets the early return above leave gl_api untouched on failure.
  GlApi api = {};
  api.BindBuffer = glBindBuffer;
  api.BufferData = glBufferData;
  api.BufferSubData = glBufferSubData;
  api.BindVertexArray = glBindVertexArray;
  api.EnableVertexAttribArray = glEnableVertexAttribArray;
  api.VertexAttribDivisor = glVertexAttribDivisor;
  api.VertexAttribPointer = glVertexAttribPointer;
  api.VertexAttribIPointer = glVertexAttribIPointer;
  api.ActiveTexture = glActiveTexture;
  // OpenGL 1.1 entry points: GLEW does not load these, they come from the
  // library the process (the host) has loaded.
  api.BindTexture = &glBindTexture;
  api.GetError = &glGetError;
  api.TextureBuffer = glTextureBuffer;
  api.TexBuffer = glTexBuffer;
  api.BindBufferBase = glBindBufferBase;
  api.TransformFeedbackVaryings = glTransformFeedbackVaryings;
  api.BeginTransformFeedback = glBeginTransformFeedback;
  api.EndTransformFeedback = glEndTransformFeedback;
  api.PrimitiveRestartIndex = glPrimitiveRestartIndex;
  api.DrawElementsInstancedBaseVertexBaseInstance = glDrawElementsInstancedBaseVertexBaseInstance;
  api.DrawElementsInstancedBaseVertex = glDrawElementsInstancedBaseVertex;
  api.DrawArraysInstancedBaseInstance = glDrawArraysInstancedBaseInstance;
  api.DrawArraysInstanced = glDrawArraysInstanced;
  // The flags are read once here; later calls test the table's copies, not GLEW.
  api.has_direct_state_access = GLEW_ARB_direct_state_access != 0;
  api.has_base_instance = GLEW_ARB_base_instance != 0;
  api.has_es3_compatibility = GLEW_ARB_ES3_compatibility != 0;
  gl_api = api;
  return 0;
}

const char* gl_api_error_string(int code) {
  // The int code goes back to GLenum, the type GLEW's lookup takes.
  return reinterpret_cast<const char*>(glewGetErrorString(static_cast<GLenum>(code)));
}
