// The OpenGL entry points the drawing module calls, in one table filled once at
// start-up. Every GL call of the module goes through it, so a test can replace
// entries with a recording double and flip the three extension flags, which a
// real driver cannot switch off.
#pragma once

// The one file that includes GLEW's header, so GLEW's settings live here.
// GLEW is linked statically on both platforms: Windows must be told, Linux
// takes the archive as it is. The module calls no glu function.
#if defined(_WIN32) && !defined(GLEW_STATIC)
#define GLEW_STATIC
#endif
#ifndef GLEW_NO_GLU
#define GLEW_NO_GLU
#endif
#include <GL/glew.h>

struct GlApi {
  void(GLAPIENTRY* BindBuffer)(GLenum target, GLuint buffer);
  void(GLAPIENTRY* BufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void(GLAPIENTRY* BufferSubData)(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
  void(GLAPIENTRY* BindVertexArray)(GLuint array);
  void(GLAPIENTRY* EnableVertexAttribArray)(GLuint index);
  void(GLAPIENTRY* VertexAttribDivisor)(GLuint index, GLuint divisor);
  void(GLAPIENTRY* VertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                        const void* pointer);
  void(GLAPIENTRY* VertexAttribIPointer)(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer);
  void(GLAPIENTRY* ActiveTexture)(GLenum texture);
  void(GLAPIENTRY* BindTexture)(GLenum target, GLuint texture);
  void(GLAPIENTRY* TextureBuffer)(GLuint texture, GLenum internal_format, GLuint buffer);
  void(GLAPIENTRY* TexBuffer)(GLenum target, GLenum internal_format, GLuint buffer);
  void(GLAPIENTRY* BindBufferBase)(GLenum target, GLuint index, GLuint buffer);
  void(GLAPIENTRY* TransformFeedbackVaryings)(GLuint program, GLsizei count, const GLchar* const* varyings,
                                              GLenum buffer_mode);
  void(GLAPIENTRY* BeginTransformFeedback)(GLenum primitive_mode);
  void(GLAPIENTRY* EndTransformFeedback)();
  void(GLAPIENTRY* PrimitiveRestartIndex)(GLuint index);
  void(GLAPIENTRY* DrawElementsInstancedBaseVertexBaseInstance)(GLenum mode, GLsizei count, GLenum type,
                                                                const void* indices, GLsizei instances,
                                                                GLint base_vertex, GLuint base_instance);
  void(GLAPIENTRY* DrawElementsInstancedBaseVertex)(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                    GLsizei instances, GLint base_vertex);
  void(GLAPIENTRY* DrawArraysInstancedBaseInstance)(GLenum mode, GLint first, GLsizei count, GLsizei instances,
                                                    GLuint base_instance);
  void(GLAPIENTRY* DrawArraysInstanced)(GLenum mode, GLint first, GLsizei count, GLsizei instances);
  GLenum(GLAPIENTRY* GetError)();

  bool has_direct_state_access;  // GL_ARB_direct_state_access
  bool has_base_instance;        // GL_ARB_base_instance
  bool has_es3_compatibility;    // GL_ARB_ES3_compatibility
};

// Module-wide; all null until gl_api_load succeeds.
extern GlApi gl_api;

// Runs GLEW's initialisation on the current context and fills the table from
// it. Returns 0 on success, else GLEW's error code (the table is then left as
// it was). Host drawing thread only.
int gl_api_load();

// GLEW's text for an error code of gl_api_load.
const char* gl_api_error_string(int code);
