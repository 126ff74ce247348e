// The OpenGL helpers against a real context (Mesa's software renderer), read
// back with the GL, and against a recording double for what the driver cannot
// switch off (no DSA, no base instance, no ES3 compatibility).
#include "drawing/gl_api.h"  // first: GLEW's header must precede any GL header

#include <cmath>
#include <string>
#include <vector>

#include "tests/drawing/drawing_rig.h"
#include "tests/drawing/glx_context.h"

namespace gl_helpers_test {

using drawing_rig::attr;
using drawing_rig::DrawingTest;
namespace VA = host::gpu_vertattr;
namespace VB = host::gpu_vertbuf;

// One context for the whole suite; every test must leave no GL error behind.
class GlTest : public DrawingTest {
 protected:
  // One GLX context and one init_vistrel call serve the whole suite; the result is kept so that
  // each test can stop early rather than call GL without a current context.
  static void SetUpTestSuite() {
    context_ready = glxtest_make_current() == 1 && init_vistrel() == 1;
  }
  void SetUp() override {
    DrawingTest::SetUp();
    // ASSERT in SetUp skips the test body, so no test below issues GL calls when there is no
    // context.
    ASSERT_TRUE(context_ready) << "no GLX context (DISPLAY, Mesa) or init_vistrel failed";
  }
  void TearDown() override {
    if (context_ready) {
      // Any GL error a test leaves behind is charged to that test here; the check is skipped when
      // there is no context.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    DrawingTest::TearDown();
  }
  // glGenBuffers only reserves a name; the buffer has no storage until something fills it, which
  // is why gpu_size reads 0 for a name nothing was ever uploaded to.
  static GLuint make_buffer() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    return name;
  }
  static std::vector<unsigned char> gpu_bytes(GLuint buffer, int64_t size) {
    std::vector<unsigned char> out(static_cast<size_t>(size));
    // Reading through GL_COPY_READ_BUFFER leaves the array and element-array bindings that the
    // tests check untouched.
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, out.data());
    return out;
  }
  static GLint gpu_size(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
  }
  static inline bool context_ready = false;
};

// Replaces the table's entries with recorders while alive; the flags are the
// caller's to set.
class GlRecorder {
 public:
  // Copies the whole table, flags included, so the destructor also undoes any flag a test flips
  // while the recorder is alive.
  GlRecorder() : saved_(gl_api) {
    calls().clear();
    // Captureless lambdas convert to the table's plain function pointers; each one only appends
    // its name and arguments to the shared log.
    gl_api.PrimitiveRestartIndex = [](GLuint i) { log("PrimitiveRestartIndex", {i}); };
    gl_api.DrawElementsInstancedBaseVertexBaseInstance = [](GLenum m, GLsizei c, GLenum t, const void* p, GLsizei n,
                                                           GLint bv, GLuint bi) {
      log("DrawElementsInstancedBaseVertexBaseInstance", {m, c, t, (long long)p, n, bv, bi});
    };
    gl_api.DrawElementsInstancedBaseVertex = [](GLenum m, GLsizei c, GLenum t, const void* p, GLsizei n, GLint bv) {
      log("DrawElementsInstancedBaseVertex", {m, c, t, (long long)p, n, bv});
    };
    gl_api.DrawArraysInstancedBaseInstance = [](GLenum m, GLint f, GLsizei c, GLsizei n, GLuint bi) {
      log("DrawArraysInstancedBaseInstance", {m, f, c, n, bi});
    };
    gl_api.DrawArraysInstanced = [](GLenum m, GLint f, GLsizei c, GLsizei n) {
      log("DrawArraysInstanced", {m, f, c, n});
    };
    gl_api.ActiveTexture = [](GLenum t) { log("ActiveTexture", {t}); };
    gl_api.BindTexture = [](GLenum t, GLuint n) { log("BindTexture", {t, n}); };
    gl_api.TextureBuffer = [](GLuint t, GLenum f, GLuint b) { log("TextureBuffer", {t, f, b}); };
    gl_api.TexBuffer = [](GLenum t, GLenum f, GLuint b) { log("TexBuffer", {t, f, b}); };
  }
  // Restoring the copy puts back both the real entry points and the capability flags.
  ~GlRecorder() { gl_api = saved_; }
  // A copy would restore the table a second time when it is destroyed, so copying is deleted.
  GlRecorder(const GlRecorder&) = delete;
  GlRecorder& operator=(const GlRecorder&) = delete;

  // A function-local static shared by every recorder; the constructor clears it, so the log holds
  // only the calls made since the newest recorder was built.
  static std::vector<std::string>& calls() {
    static std::vector<std::string> log_;
    return log_;
  }

 private:
  // Formats a call as name(a,b,...) with each argument as a decimal integer, so enum arguments
  // appear as plain numbers and a zero pointer offset appears as 0.
  static void log(const char* name, std::initializer_list<long long> args) {
    std::string call = std::string(name) + "(";
    const char* separator = "";
    for (long long a : args) {
      call += separator + std::to_string(a);
      separator = ",";
    }
    calls().push_back(call + ")");
  }
  GlApi saved_;
};

// These entry points must be loaded in the real context, and the flags that the recorder tests
// switch off must all be on here.
TEST_F(GlTest, ContextHasTheEntryPointsAndFlags) {
  EXPECT_NE(gl_api.BindBuffer, nullptr);
  EXPECT_NE(gl_api.DrawElementsInstancedBaseVertexBaseInstance, nullptr);
  EXPECT_NE(gl_api.GetError, nullptr);
  // Mesa's llvmpipe has all three; the recorder covers their absence.
  EXPECT_TRUE(gl_api.has_direct_state_access && gl_api.has_base_instance && gl_api.has_es3_compatibility);
}

TEST_F(GlTest, UploadsOnlyDirtyVertexBuffers) {
  // 1024 vertices of three floats, 12 bytes each: 12288 bytes to compare after the upload.
  void* vb = vertbuf({attr(VA::component_f32, 3, "frand")}, 1024);
  fill_hair_frand_buffer(vb);
  const GLuint name = make_buffer();
  EXPECT_EQ(bind_vert_buffer(vb, name), 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(host_get(inner(vb), VB::status), 5u) << "uploaded set, dirty cleared";
  EXPECT_EQ(gpu_bytes(name, 12 * 1024), bytes(vb));

  // Not dirty: bound but not uploaded again.
  data(vb)[0] ^= 0xFF;
  // After a CPU byte is flipped, the second bind skips the upload because the status no longer
  // asks for one, so GPU and CPU bytes now differ while the buffer stays bound to GL_ARRAY_BUFFER.
  bind_vert_buffer(vb, name);
  EXPECT_NE(gpu_bytes(name, 12 * 1024), bytes(vb));
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), name);
  glDeleteBuffers(1, &name);
}

// One vertex attribute's state as GL reports it for the bound vertex array; with a buffer bound,
// the attribute pointer is a byte offset into it.
struct AttribState {
  GLint enabled, size, type, normalised, integer, stride, divisor;
  long long offset;
};

// Queries the enabled flag, size, type, normalised and integer flags, stride, divisor and pointer
// of one location; the values mean something only while the target vertex array is bound.
AttribState attrib_state(GLuint location) {
  AttribState s = {};
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.enabled);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &s.size);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &s.type);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &s.normalised);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &s.integer);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &s.stride);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &s.divisor);
  void* pointer = nullptr;
  glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  s.offset = reinterpret_cast<long long>(pointer);
  return s;
}

TEST_F(GlTest, VertexArrayBindsAttributesAndUploadsIndices) {
  // pos f32x4 (0), nor i16x4 normalised (16), id i32 integer (24), mat f32x16 (28); stride 92.
  void* vb = vertbuf({attr(VA::component_f32, 4, "pos"), attr(VA::component_i16, 4, "nor", VA::fetch_int_to_unit),
                      attr(VA::component_i32, 1, "id", VA::fetch_int), attr(VA::component_f32, 16, "mat")},
                     10);
  // Every byte is set to 7, so any byte the upload misses or reorders shows up in the final
  // comparison with the VBO.
  std::memset(data(vb), 7, 92 * 10);
  // Status 3 is a state that the binding uploads from: the VBO read-back at the end matches the
  // CPU bytes.
  host_set(inner(vb), VB::status, 3u);
  void* indices = gpu_buffer(6);
  // Six indices, 0, 3, ..., 15, which make 24 bytes for the element buffer.
  for (int i = 0; i < 6; ++i) elements<uint32_t>(indices)[i] = uint32_t(i * 3);

  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  const GLuint vbo = make_buffer(), ebo = make_buffer();
  // The entries come out of the format's order and are matched by name; the second field is the
  // shader location each attribute goes to.
  AttributeBindingEntry entries[] = {{0, 5, "mat"}, {0, 1, "nor"}, {0, 0, "pos"}, {0, 2, "id"}};
  VertexArrayBindingArgs args = {};
  args.vertex_array = vao;
  args.vertex_buffer = vbo;
  args.entry_count = 4;
  args.index_buffer = ebo;
  args.index_count = 6;
  args.vertbuf = vb;
  args.index_data = indices;
  EXPECT_TRUE(set_vertex_array_binding(&args, entries));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Every entry whose name was found has its bound field set to 1.
  for (const AttributeBindingEntry& e : entries) EXPECT_EQ(e.bound, 1) << e.name;
  GLint current = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
  // The call leaves no vertex array bound, so the state checks below bind vao themselves.
  EXPECT_EQ(current, 0);

  glBindVertexArray(vao);
  struct Expect {
    GLuint location;
    AttribState state;
  };
  // mat's 16 floats take four locations, 5 to 8, as vec4 columns 16 bytes apart from offset 28;
  // nor stays GL_SHORT with normalisation, and id is read as an integer attribute.
  const Expect expected[] = {
      {0, {1, 4, GL_FLOAT, 0, 0, 92, 0, 0}},         {1, {1, 4, GL_SHORT, 1, 0, 92, 0, 16}},
      {2, {1, 1, GL_INT, 0, 1, 92, 0, 24}},          {5, {1, 4, GL_FLOAT, 0, 0, 92, 0, 28}},
      {6, {1, 4, GL_FLOAT, 0, 0, 92, 0, 28 + 16}},   {7, {1, 4, GL_FLOAT, 0, 0, 92, 0, 28 + 32}},
      {8, {1, 4, GL_FLOAT, 0, 0, 92, 0, 28 + 48}},
  };
  for (const Expect& e : expected) {
    const AttribState s = attrib_state(e.location);
    EXPECT_EQ(std::vector<long long>({s.enabled, s.size, s.type, s.normalised, s.integer, s.stride, s.divisor, s.offset}),
              std::vector<long long>({e.state.enabled, e.state.size, e.state.type, e.state.normalised, e.state.integer,
                                      e.state.stride, e.state.divisor, e.state.offset}))
        << "location " << e.location;
  }
  // No entry names location 3, so it stays disabled.
  EXPECT_EQ(attrib_state(3).enabled, 0);
  GLint element_buffer = 0;
  // The element buffer binding belongs to the vertex array, so it is read while vao is bound.
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
  EXPECT_EQ(static_cast<GLuint>(element_buffer), ebo);
  glBindVertexArray(0);
  EXPECT_EQ(gpu_bytes(ebo, 24), std::vector<unsigned char>(reinterpret_cast<unsigned char*>(elements<uint32_t>(indices)),
                                                          reinterpret_cast<unsigned char*>(elements<uint32_t>(indices)) + 24));
  // 92 bytes by 10 vertices: the whole vertex buffer was uploaded.
  EXPECT_EQ(gpu_bytes(vbo, 92 * 10), bytes(vb));

  // Already uploaded, or a count beyond the buffer (or below 0): nothing uploaded.
  const GLuint fresh = make_buffer();
  args.index_buffer = fresh;
  // With index_uploaded set, the call reports false and the fresh buffer gets no storage.
  args.index_uploaded = 1;
  EXPECT_FALSE(set_vertex_array_binding(&args, entries));
  args.index_uploaded = 0;
  // 7 exceeds the 6 indices the buffer holds and -1 is negative; both are refused.
  for (int count : {7, -1}) {
    args.index_count = count;
    EXPECT_FALSE(set_vertex_array_binding(&args, entries)) << count;
  }
  // A size of 0 shows that none of the refused calls uploaded to the fresh name.
  EXPECT_EQ(gpu_size(fresh), 0);
  args.index_count = 6;
  args.index_data = nullptr;
  EXPECT_FALSE(set_vertex_array_binding(&args, entries)) << "no index data";

  GLuint names[] = {vbo, ebo, fresh};
  glDeleteBuffers(3, names);
  glDeleteVertexArrays(1, &vao);
}

// Only the first min(entry count, attribute count) entries are searched.
TEST_F(GlTest, AttributeSearchCoversTheFirstEntries) {
  // Two attributes over 100 vertices, stored as one block after the other instead of interleaved.
  void* vb = vertbuf({attr(VA::component_f32, 3, "pos"), attr(VA::component_f32, 1, "len")}, 100, true);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  const GLuint vbo = make_buffer();
  struct Case {
    std::vector<AttributeBindingEntry> entries;
    std::vector<int> bound;
  };
  const Case cases[] = {
      {{{0, 0, "pos"}, {0, 1, "len"}, {0, 2, "other"}}, {1, 1, 0}},
      {{{0, 2, "other"}, {0, 0, "pos"}, {0, 1, "len"}}, {0, 1, 0}},  // "len" is third of two searched
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so the bound fields start as the case gives them and not as the
    // previous case left them.
    std::vector<AttributeBindingEntry> entries = c.entries;
    VertexArrayBindingArgs args = {};
    args.vertex_array = vao;
    args.vertex_buffer = vbo;
    // Three entries but only two attributes: entries 0 and 1 are the only ones looked at.
    args.entry_count = static_cast<int32_t>(entries.size());
    args.vertbuf = vb;
    set_vertex_array_binding(&args, entries.data());
    std::vector<int> bound;
    for (const auto& e : entries) bound.push_back(e.bound);
    EXPECT_EQ(bound, c.bound);
  }
  // Deinterleaved: the second attribute starts after 100 records of the first.
  glBindVertexArray(vao);
  const AttribState len = attrib_state(1);
  // 100 records of 12 bytes put len at offset 1200, and each block uses its own element size as
  // stride; location 1 keeps what the first case bound, since the second case never reached its
  // len entry.
  EXPECT_EQ(len.offset, 1200);
  EXPECT_EQ(len.stride, 4);
  EXPECT_EQ(attrib_state(0).stride, 12);
  glBindVertexArray(0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

TEST_F(GlTest, BufferTextureFormats) {
  struct Case {
    FakeVertAttr format;
    GLenum internal;
  };
  // Component type, count and fetch mode pick the internal format; the three u16 rows differ only
  // in fetch mode: integer, normalised to unit, and converted to float.
  const Case cases[] = {
      {attr(VA::component_f32, 1, "a"), GL_R32F},
      {attr(VA::component_i32, 2, "a"), GL_RG32I},
      {attr(VA::component_u8, 4, "a"), GL_RGBA8UI},
      {attr(VA::component_u16, 4, "a", VA::fetch_int), GL_RGBA16UI},
      {attr(VA::component_u16, 4, "a", VA::fetch_int_to_unit), GL_RGBA16},
      {attr(VA::component_u16, 4, "a", VA::fetch_int_to_float), GL_RGBA16F},
      {attr(VA::component_f32, 4, "a"), GL_RGBA32F},
  };
  GLuint texture = 0;
  glGenTextures(1, &texture);
  const GLuint buffer = make_buffer();
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  // The buffer needs storage before a texture can use it as its data store; 64 bytes covers the
  // largest row, 4 vertices of 16 bytes.
  glBufferData(GL_TEXTURE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // The direct-state-access path and the bind-based path must give the same format and store; the
  // flag is restored after each pass.
  for (const bool dsa : {true, false}) {
    const bool saved = gl_api.has_direct_state_access;
    gl_api.has_direct_state_access = dsa;
    for (const Case& c : cases) {
      EXPECT_TRUE(bind_texbuf_to_vertbuf(texture, buffer, vertbuf({c.format}, 4)));
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      GLint internal = 0, store = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
      glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &store);
      EXPECT_EQ(static_cast<GLenum>(internal), c.internal) << "dsa " << dsa;
      EXPECT_EQ(static_cast<GLuint>(store), buffer);
    }
    gl_api.has_direct_state_access = saved;
  }
  {
    // From here on the recorder stands in for GL, so texture 3 and buffer 4 need not exist.
    GlRecorder recorder;
    gl_api.has_direct_state_access = false;
    EXPECT_TRUE(bind_texbuf_to_vertbuf(3, 4, vertbuf({attr(VA::component_f32, 1, "a")}, 1)));
    // The bind-based path makes three calls, in this order: select the texture unit, bind the
    // texture, then attach the buffer with the chosen format.
    EXPECT_EQ(GlRecorder::calls(), (std::vector<std::string>{"ActiveTexture(33984)", "BindTexture(35882,3)",
                                                              "TexBuffer(35882,33326,4)"}));
    GlRecorder::calls().clear();
    // No format, or a name of 0: false and no call at all.
    EXPECT_FALSE(bind_texbuf_to_vertbuf(3, 4, vertbuf({attr(VA::component_f32, 3, "a")}, 1)));
    EXPECT_FALSE(bind_texbuf_to_vertbuf(3, 4, vertbuf({attr(VA::component_i10_packed, 4, "a")}, 1)));
    EXPECT_FALSE(bind_texbuf_to_vertbuf(3, 4, vertbuf({attr(VA::component_f32, 1, "a"), attr(VA::component_f32, 1, "b")}, 1)));
    EXPECT_FALSE(bind_texbuf_to_vertbuf(0, 4, vertbuf({attr(VA::component_f32, 1, "a")}, 1)));
    EXPECT_FALSE(bind_texbuf_to_vertbuf(3, 0, vertbuf({attr(VA::component_f32, 1, "a")}, 1)));
    EXPECT_TRUE(GlRecorder::calls().empty());
  }
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
}

TEST_F(GlTest, UniformBufferAndTextureNames) {
  const GLuint ubo = make_buffer();
  glBindBuffer(GL_UNIFORM_BUFFER, ubo);
  glBufferData(GL_UNIFORM_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // Binds the GL buffer held by the Python object to indexed uniform binding point 3, which is
  // read back as that point's binding.
  bind_uniform_buffer(fakehost_pygpu_uniformbuf(host, ubo), 3);
  GLint bound = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), ubo);
  glDeleteBuffers(1, &ubo);
  // get_texture_id returns the GL name the Python texture object carries.
  EXPECT_EQ(get_texture_id(fakehost_pygpu_texture(host, 4242)), 4242u);
}

// A vertex shader whose outputs are a = seed + 10 × instance ID and b = (2, 3); only these
// captured outputs matter, not the position.
GLuint feedback_program(const std::vector<const char*>& varyings) {
  const char* source =
      "#version 330 core\n"
      "layout(location = 0) in float seed;\n"
      "out float a; out vec2 b;\n"
      "void main() { a = seed + float(gl_InstanceID) * 10.0; b = vec2(2.0, 3.0); gl_Position = vec4(0.0); }\n";
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  std::vector<const char*> names = varyings;
  // Transform-feedback names take effect only at link time, so they are set after attaching the
  // shader and before glLinkProgram.
  transform_feedback_names_set(program, names.data(), static_cast<int>(names.size()));
  glLinkProgram(program);
  // Deleting the shader after linking only flags it for deletion; the linked program keeps
  // working.
  glDeleteShader(shader);
  return program;
}

// Captures what instanced draws feed back, in every draw branch.
TEST_F(GlTest, TransformFeedbackOfInstancedDraws) {
  const GLuint program = feedback_program({"a", "b"});
  GLint linked = 0, varyings = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
  ASSERT_EQ(linked, GL_TRUE);
  EXPECT_EQ(varyings, 2);

  void* vb = vertbuf({attr(VA::component_f32, 1, "seed")}, 3);
  const float seeds[3] = {1, 2, 3};
  std::memcpy(data(vb), seeds, sizeof(seeds));
  host_set(inner(vb), VB::status, 3u);
  void* indices = gpu_buffer(2);
  elements<uint32_t>(indices)[0] = 2;
  elements<uint32_t>(indices)[1] = 0;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  const GLuint vbo = make_buffer(), ebo = make_buffer(), feedback = make_buffer();
  AttributeBindingEntry entry = {0, 0, "seed"};
  VertexArrayBindingArgs args = {vao, vbo, 1, ebo, 2, vb, indices, 0};
  ASSERT_TRUE(set_vertex_array_binding(&args, &entry));

  struct Case {
    bool use_elements, base_instance;
    std::vector<float> a;  // the first varying of each captured vertex
  };
  // Indexed, indices 2 and 0 read seeds 3 and 1, and instance 1 adds 10, giving 3, 1, 13, 11;
  // unindexed, vertices 0 and 1 give 1, 2, 11, 12; base instance on or off must not change either
  // result.
  const Case cases[] = {{true, true, {3, 1, 13, 11}}, {true, false, {3, 1, 13, 11}},
                        {false, true, {1, 2, 11, 12}}, {false, false, {1, 2, 11, 12}}};
  glUseProgram(program);
  // Only the captured outputs matter, so rasterisation is switched off.
  glEnable(GL_RASTERIZER_DISCARD);
  glBindVertexArray(vao);
  for (const Case& c : cases) {
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback);
    // 4 captured vertices of 3 floats (a, then b) make 48 bytes; the buffer is reallocated each
    // case so that no earlier result survives.
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 4 * 3 * 4, nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, feedback);
    const bool saved = gl_api.has_base_instance;
    gl_api.has_base_instance = c.base_instance;
    begin_transform_feedback(GL_POINTS);
    // 2 vertices by 2 instances; the last argument picks the indexed or the array branch.
    batch_draw_instanced(GL_POINTS, 2, 2, c.use_elements ? 1 : 0);
    end_transform_feedback();
    // Restored right after the draw, so later cases and tests see the context's own value.
    gl_api.has_base_instance = saved;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<unsigned char> raw = gpu_bytes(feedback, 4 * 3 * 4);
    std::vector<float> a;
    for (int v = 0; v < 4; ++v) {
      // Each captured record is 12 bytes: a, then b's two floats.
      a.push_back(read<float>(raw.data() + 12 * v));
      EXPECT_EQ(read<float>(raw.data() + 12 * v + 4), 2.0f);
      EXPECT_EQ(read<float>(raw.data() + 12 * v + 8), 3.0f);
    }
    EXPECT_EQ(a, c.a) << c.use_elements << c.base_instance;
  }
  glBindVertexArray(0);
  glDisable(GL_RASTERIZER_DISCARD);
  glUseProgram(0);
  glDeleteProgram(program);
  GLuint names[] = {vbo, ebo, feedback};
  glDeleteBuffers(3, names);
  glDeleteVertexArrays(1, &vao);
}

// A vertex buffer without CPU data, as made for a transform-feedback target:
// the upload gives it its storage, and the feedback lands there.
TEST_F(GlTest, FeedbackIntoAVertexBufferWithoutCpuData) {
  const GLuint program = feedback_program({"a", "b"});
  const FakeVertAttr format[] = {attr(VA::component_f32, 1, "a"), attr(VA::component_f32, 2, "b")};
  // Two attributes of 3 floats per vertex, 4 vertices, no slack: 48 bytes, the size checked after
  // the bind.
  void* target = fakehost_pygpu_vertbuf(host, fakehost_vertbuf(host, 2, format, 0, 4, 0, 0));
  host_set(inner(target), VB::status, 3u);
  const GLuint name = make_buffer();
  // There is no CPU data to copy, but the upload still sizes the GL buffer, so the feedback has
  // storage to land in.
  EXPECT_EQ(bind_vert_buffer(target, name), 1);
  EXPECT_EQ(host_get(inner(target), VB::status), 5u);
  ASSERT_EQ(gpu_size(name), 12 * 4);

  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);  // no attribute: seed reads 0
  glUseProgram(program);
  glEnable(GL_RASTERIZER_DISCARD);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, name);
  begin_transform_feedback(GL_POINTS);
  // Non-indexed, 2 vertices by 2 instances: a is 0 for instance 0 and 10 for instance 1, and b is
  // always (2, 3).
  batch_draw_instanced(GL_POINTS, 2, 2, 0);
  end_transform_feedback();
  glDisable(GL_RASTERIZER_DISCARD);
  glUseProgram(0);
  glBindVertexArray(0);
  const std::vector<unsigned char> raw = gpu_bytes(name, 12 * 4);
  std::vector<float> captured(12);
  std::memcpy(captured.data(), raw.data(), raw.size());
  EXPECT_EQ(captured, (std::vector<float>{0, 2, 3, 0, 2, 3, 10, 2, 3, 10, 2, 3}));
  glDeleteProgram(program);
  glDeleteBuffers(1, &name);
  glDeleteVertexArrays(1, &vao);
}

// Every branch passes 0 for the first vertex, the base vertex and the base instance; the logged
// numbers are raw GL values beside the count 6 and the instance count 3.
TEST_F(GlTest, DrawBranchesPassZeroBases) {
  struct Case {
    bool base_instance;
    int use_elements;
    std::string call;
  };
  const Case cases[] = {
      {true, 1, "DrawElementsInstancedBaseVertexBaseInstance(4,6,5125,0,3,0,0)"},
      {false, 1, "DrawElementsInstancedBaseVertex(4,6,5125,0,3,0)"},
      {true, 0, "DrawArraysInstancedBaseInstance(4,0,6,3,0)"},
      {false, 0, "DrawArraysInstanced(4,0,6,3)"},
  };
  for (const Case& c : cases) {
    // One recorder per case, so each log holds a single call and the flag set next is undone when
    // the recorder goes out of scope.
    GlRecorder recorder;
    gl_api.has_base_instance = c.base_instance;
    batch_draw_instanced(GL_TRIANGLES, 6, 3, c.use_elements);
    EXPECT_EQ(GlRecorder::calls(), std::vector<std::string>{c.call});
  }
}

TEST_F(GlTest, PrimitiveRestartIndexWithoutEs3Compatibility) {
  {
    GlRecorder recorder;
    gl_api.has_es3_compatibility = true;
    set_primitive_restart_index();
    EXPECT_TRUE(GlRecorder::calls().empty());
    gl_api.has_es3_compatibility = false;
    set_primitive_restart_index();
    // Without ES3 compatibility the restart index is set explicitly, to the largest 32-bit value.
    EXPECT_EQ(GlRecorder::calls(), std::vector<std::string>{"PrimitiveRestartIndex(4294967295)"});
  }
  const bool saved = gl_api.has_es3_compatibility;
  // Forcing the flag off against the real context runs the actual GL call, which is read back
  // below; the saved value is restored right after.
  gl_api.has_es3_compatibility = false;
  set_primitive_restart_index();
  gl_api.has_es3_compatibility = saved;
  GLint index = 0;
  glGetIntegerv(GL_PRIMITIVE_RESTART_INDEX, &index);
  EXPECT_EQ(static_cast<GLuint>(index), 0xFFFFFFFFu);
}

// Material packing only writes into a host buffer, so it uses the plain drawing rig without a GL
// context.
class MaterialInfo : public DrawingTest {};

TEST_F(MaterialInfo, PacksBytesIntoTheRecord) {
  void* buffer = gpu_buffer(8);
  // Record 1 of a 2-record buffer (8 floats, 4 per record): three floats, then 1.0, 0.5 and 0.0
  // packed into one word as bytes 0xFF, 0x80 and 0x00, highest first.
  pack_material_info_to_buffer(buffer, 1, 0.1f, 0.2f, 0.3f, 1.0f, 0.5f, 0.0f);
  const float* record = elements<float>(buffer) + 4;
  EXPECT_EQ(record[0], 0.1f);
  EXPECT_EQ(record[1], 0.2f);
  EXPECT_EQ(record[2], 0.3f);
  EXPECT_EQ(read<uint32_t>(reinterpret_cast<const unsigned char*>(record + 3)), 0x00FF8000u);
  // Record 0 keeps its poison: the write stayed inside record 1.
  EXPECT_TRUE(fakehost_is_poison(elements<float>(buffer), 16));

  struct Case {
    float value;
    uint32_t byte;
  };
  // The last argument lands in the word's low byte, and the other two packed values are 0 here, so
  // the word equals that byte: -1 and NaN give 0, 2.0 caps at 255, and 0.996 and 0.998039186 land
  // on 254 and 255.
  const Case cases[] = {{0.0f, 0}, {-1.0f, 0}, {NAN, 0}, {0.996f, 254}, {0.998039186f, 255}, {2.0f, 255}, {0.2f, 51}};
  for (const Case& c : cases) {
    pack_material_info_to_buffer(buffer, 0, 0, 0, 0, 0, 0, c.value);
    EXPECT_EQ(read<uint32_t>(reinterpret_cast<const unsigned char*>(elements<float>(buffer) + 3)), c.byte) << c.value;
  }
  // Records outside the buffer are not written.
  for (int index : {-1, 2}) pack_material_info_to_buffer(buffer, index, 1, 1, 1, 1, 1, 1);
  void* short_buffer = gpu_buffer(7);
  // 7 floats cannot hold record 1's four, so nothing is written: its three floats and the slack
  // stay poison.
  pack_material_info_to_buffer(short_buffer, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_TRUE(fakehost_is_poison(elements<float>(short_buffer) + 4, 12 + drawing_rig::kSlack));
  EXPECT_TRUE(buffer_slack_intact(buffer));
}

}  // namespace gl_helpers_test
