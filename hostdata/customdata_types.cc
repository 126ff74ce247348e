// The layer-type table: element sizes, structure names, default layer names and
// the per-type callbacks, row for row as the host numbers its layer types.
#include <cmath>
#include <cstring>

#include "hostdata/customdata.h"

namespace {

// ---- Face UVs and original-space faces: four corner (u, v) pairs -----------------

struct Uv4 {
  // Each Uv4 holds four corners, each one (u, v) float pair.
  float uv[4][2];
};
static_assert(sizeof(Uv4) == 32, "MTFace / OrigSpaceFace record");

// A count of zero or less copies nothing.
void uv4_copy(const void* source, void* dest, int count) {
  if (count > 0) std::memcpy(dest, source, sizeof(Uv4) * static_cast<size_t>(count));
}

void uv4_default(void* data, int count) {
  // The default maps the four corners to the unit square in order (0,0), (1,0), (1,1), (0,1).
  static const Uv4 unit = {{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
  unsigned char* out = static_cast<unsigned char*>(data);
  for (int i = 0; i < count; ++i) std::memcpy(out + sizeof(Uv4) * i, &unit, sizeof(Uv4));
}

// Sums first, written last: the destination may be one of the sources.
void uv4_interp(const void** sources, const float* weights, const float* sub_weights, int count, void* dest) {
  float sum[4][2] = {};
  for (int i = 0; i < count; ++i) {
    Uv4 src;
    std::memcpy(&src, sources[i], sizeof(src));
    const float w = weights[i];
    for (int j = 0; j < 4; ++j) {
      if (sub_weights != nullptr) {
        // Destination corner j mixes all four source corners by the sub-weight row for (i, j),
        // scaled by the element weight. With the row {0.5, 0.5, 0, 0} and w = 1, corner j becomes
        // the midpoint of corners 0 and 1.
        const float* sub = sub_weights + 16 * i + 4 * j;
        for (int k = 0; k < 4; ++k) {
          sum[j][0] += w * (sub[k] * src.uv[k][0]);
          sum[j][1] += w * (sub[k] * src.uv[k][1]);
        }
      }
      else {
        // Without sub-weights, corner j comes only from corner j of each source.
        sum[j][0] += w * src.uv[j][0];
        sum[j][1] += w * src.uv[j][1];
      }
    }
  }
  std::memcpy(dest, sum, sizeof(sum));
}

// Reorders the four corners (each `Bytes` long) of one element.
template <int Bytes>
void swap_corners(void* data, const int* corner_table) {
  // The old corners are copied first, because the table may read a corner that has already been
  // written. With {1, 2, 3, 0}, new corner 0 is old corner 1 and new corner 3 is old corner 0.
  // Table entries must lie in 0..3.
  unsigned char old[4 * Bytes];
  std::memcpy(old, data, sizeof(old));
  unsigned char* out = static_cast<unsigned char*>(data);
  for (int j = 0; j < 4; ++j) std::memcpy(out + Bytes * j, old + Bytes * corner_table[j], Bytes);
}

// ---- Colours -----------------------------------------------------------------

unsigned char round_color(float v) {
  // This rounds half up, then clamps to 0..255. For example, 254.6 gives 255, 300 gives 255 and -3
  // gives 0.
  const float r = std::floor(v + 0.5f);
  if (!(r > 0.0f)) return 0;  // NaN too
  if (r > 255.0f) return 255;
  return static_cast<unsigned char>(r);
}

void face_color_default(void* data, int count) {
  // An element is four 4-byte corners, so 16 bytes per element are set to 255.
  if (count > 0) std::memset(data, 255, 16 * static_cast<size_t>(count));
}

void face_color_interp(const void** sources, const float* weights, const float* sub_weights, int count,
                       void* dest) {
  float sum[4][4] = {};
  for (int i = 0; i < count; ++i) {
    const unsigned char* src = static_cast<const unsigned char*>(sources[i]);
    const float w = weights[i];
    for (int j = 0; j < 4; ++j) {
      for (int b = 0; b < 4; ++b) {
        if (sub_weights != nullptr) {
          const float* sub = sub_weights + 16 * i + 4 * j;
          for (int k = 0; k < 4; ++k) sum[j][b] += w * (sub[k] * src[4 * k + b]);
        }
        else {
          sum[j][b] += w * src[4 * j + b];
        }
      }
    }
  }
  unsigned char* out = static_cast<unsigned char*>(dest);
  for (int j = 0; j < 4; ++j)
    for (int b = 0; b < 4; ++b) out[4 * j + b] = round_color(sum[j][b]);
}

// Each 4-byte element is set to -1, copied byte-wise into the possibly unaligned array.
void origindex_default(void* data, int count) {
  const int32_t none = -1;
  unsigned char* out = static_cast<unsigned char*>(data);
  for (int i = 0; i < count; ++i) std::memcpy(out + 4 * i, &none, 4);
}

void loop_color_default(void* data, int count) {
  if (count > 0) std::memset(data, 255, 4 * static_cast<size_t>(count));
}

// A loop colour has a single corner, so sub-weights are not used.
void loop_color_interp(const void** sources, const float* weights, const float*, int count, void* dest) {
  float sum[4] = {};
  for (int i = 0; i < count; ++i) {
    const unsigned char* src = static_cast<const unsigned char*>(sources[i]);
    for (int b = 0; b < 4; ++b) sum[b] += weights[i] * src[b];
  }
  unsigned char* out = static_cast<unsigned char*>(dest);
  for (int b = 0; b < 4; ++b) out[b] = round_color(sum[b]);
}

bool loop_color_equal(const void* a, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  float sum = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float d = static_cast<float>(x[i]) - static_cast<float>(y[i]);
    sum += d * d;
  }
  // Byte differences are whole numbers, so any difference makes the sum at least 1. Only identical
  // colours compare equal.
  return sum < 0.001f;
}

// Truncated toward zero and kept modulo 256, as a byte store of the product would.
void loop_color_multiply(void* data, float factor) {
  unsigned char* c = static_cast<unsigned char*>(data);
  for (int i = 0; i < 4; ++i) {
    // For example, 200 × 1.5 = 300 keeps 44, and 10 × -1 = -10 becomes 246 through the & 255.
    const float v = std::trunc(static_cast<float>(c[i]) * factor);
    const float m = std::isfinite(v) ? std::fmod(v, 256.0f) : 0.0f;
    c[i] = static_cast<unsigned char>(static_cast<int>(m) & 255);
  }
}

void loop_color_initminmax(void* min, void* max) {
  // min starts at 255 and max at 0, so the first minmax call replaces every byte of both.
  std::memset(min, 255, 4);
  std::memset(max, 0, 4);
}

void loop_color_add(void* data, const void* other) {
  unsigned char* c = static_cast<unsigned char*>(data);
  const unsigned char* o = static_cast<const unsigned char*>(other);
  // Sums wrap modulo 256, so 200 + 100 stores 44.
  for (int i = 0; i < 4; ++i) c[i] = static_cast<unsigned char>(c[i] + o[i]);
}

void loop_color_minmax(const void* data, void* min, void* max) {
  const unsigned char* c = static_cast<const unsigned char*>(data);
  unsigned char* lo = static_cast<unsigned char*>(min);
  unsigned char* hi = static_cast<unsigned char*>(max);
  for (int i = 0; i < 4; ++i) {
    if (c[i] < lo[i]) lo[i] = c[i];
    if (c[i] > hi[i]) hi[i] = c[i];
  }
}

void loop_color_copyvalue(const void* source, void* dest, int mix_mode, float mix_factor) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  // Only the first three bytes of the destination count toward the mean.
  const float mean = (static_cast<float>(d[0]) + static_cast<float>(d[1]) + static_cast<float>(d[2])) / 3.0f;
  bool copy = false;
  // Mode -1 always copies, mode 1 copies when the mean is at least the factor, mode 2 when it is
  // at most the factor, and any other mode never copies. With a destination of (30, 60, 90), the
  // mean is 60, so a factor of 50 copies in mode 1 but not in mode 2.
  if (mix_mode == -1) copy = true;
  else if (mix_mode == 1) copy = !(mean < mix_factor);
  else if (mix_mode == 2) copy = !(mean > mix_factor);
  if (copy) std::memcpy(dest, source, 4);
}

// This is the layers_max callback of rows built with with_max set.
int layers_max_8() { return 8; }

// ---- Rows ----------------------------------------------------------------------

constexpr HostCustomDataTypeInfo plain(int32_t size, const char* struct_name, int32_t struct_count,
                                       const char* default_name) {
  // Value-initialising the row leaves every callback null. Rows built only with plain therefore
  // have no copy, swap or default, and the table can be built at compile time.
  HostCustomDataTypeInfo info{};
  info.size = size;
  info.struct_name = struct_name;
  info.struct_count = struct_count;
  info.default_name = default_name;
  return info;
}

constexpr HostCustomDataTypeInfo uv4_row(const char* struct_name, bool with_max) {
  // A 32-byte row of four 8-byte (u, v) corners, hence swap_corners<8>. Only the MTFace row sets
  // with_max.
  HostCustomDataTypeInfo info = plain(32, struct_name, 1, "UVMap");
  info.copy = uv4_copy;
  info.interp = uv4_interp;
  info.swap = swap_corners<8>;
  info.set_default = uv4_default;
  info.layers_max = with_max ? layers_max_8 : nullptr;
  return info;
}

constexpr HostCustomDataTypeInfo face_color_row(const char* default_name, bool with_max) {
  // Four 4-byte colour corners per 16-byte element, hence swap_corners<4>.
  HostCustomDataTypeInfo info = plain(16, "MCol", 4, default_name);
  info.interp = face_color_interp;
  info.swap = swap_corners<4>;
  info.set_default = face_color_default;
  info.layers_max = with_max ? layers_max_8 : nullptr;
  return info;
}

constexpr HostCustomDataTypeInfo loop_color_row(const char* default_name, bool with_max) {
  // Loop colour rows have no copy or swap. insert_layer duplicates them with memcpy, and corner
  // permutation skips them.
  HostCustomDataTypeInfo info = plain(4, "MLoopCol", 1, default_name);
  info.interp = loop_color_interp;
  info.set_default = loop_color_default;
  info.equal = loop_color_equal;
  info.multiply = loop_color_multiply;
  info.initminmax = loop_color_initminmax;
  info.add = loop_color_add;
  info.dominmax = loop_color_minmax;
  info.copyvalue = loop_color_copyvalue;
  info.layers_max = with_max ? layers_max_8 : nullptr;
  return info;
}

constexpr HostCustomDataTypeInfo origindex_row() {
  // With a null default name, insert_layer keeps this type to one layer. New zero-filled layers
  // are set to -1 in default mode.
  HostCustomDataTypeInfo info = plain(4, "", 0, nullptr);
  info.set_default = origindex_default;
  return info;
}

constexpr HostCustomDataTypeInfo tess_loop_normal_row() {
  // 24 bytes are four corners of 6 bytes each. There is no default name, so the type is limited to
  // one layer.
  HostCustomDataTypeInfo info = plain(24, "", 0, nullptr);
  info.swap = swap_corners<6>;  // four i16 triples
  return info;
}

}  // namespace

// Row 0 follows the build's vertex record: 20 bytes, 16 from 3.1 on.
const HostCustomDataTypeInfo custom_data_type_info[custom_data_type_rows] = {
    /*  0 */ plain(static_cast<int32_t>(host::MVert::stride), "MVert", 1, nullptr),
    /*  1 */ plain(8, "", 1, nullptr),
    /*  2 */ plain(16, "MDeformVert", 1, nullptr),
    /*  3 */ plain(12, "MEdge", 1, nullptr),
    /*  4 */ plain(20, "MFace", 1, nullptr),
    /*  5 */ uv4_row("MTFace", true),
    /*  6 */ face_color_row("Col", true),
    /*  7 */ origindex_row(),
    /*  8 */ plain(12, "vec3f", 1, nullptr),
    /*  9 */ plain(4, "", 0, nullptr),
    /* 10 */ plain(4, "MFloatProperty", 1, "Float"),
    /* 11 */ plain(4, "MIntProperty", 1, "Int"),
    /* 12 */ plain(256, "MStringProperty", 1, "String"),
    /* 13 */ uv4_row("OrigSpaceFace", false),
    /* 14 */ plain(12, "", 0, nullptr),
    /* 15 */ plain(4, "", 0, nullptr),
    /* 16 */ plain(12, "MLoopUV", 1, "UVMap"),
    /* 17 */ loop_color_row("Col", true),
    /* 18 */ plain(64, "", 0, "Tangent"),
    /* 19 */ plain(24, "MDisps", 1, nullptr),
    /* 20 */ face_color_row("PreviewCol", false),
    /* 21 */ plain(16, "", 0, nullptr),
    /* 22 */ face_color_row("TexturedCol", false),
    /* 23 */ plain(12, "", 0, nullptr),
    /* 24 */ plain(4, "MRecast", 1, "Recast"),
    /* 25 */ plain(12, "MPoly", 1, "NGon Face"),
    /* 26 */ plain(8, "MLoop", 1, "NGon Face-Vertex"),
    /* 27 */ plain(4, "", 0, nullptr),
    /* 28 */ plain(12, "", 0, "ShapeKey"),
    /* 29 */ plain(4, "", 0, "BevelWeight"),
    /* 30 */ plain(4, "", 0, "SubSurfCrease"),
    /* 31 */ plain(8, "OrigSpaceLoop", 1, "OS Loop"),
    /* 32 */ loop_color_row("PreviewLoopCol", false),
    /* 33 */ plain(8, "", 1, nullptr),
    /* 34 */ plain(4, "", 0, nullptr),
    /* 35 */ plain(16, "GridPaintMask", 1, nullptr),
    /* 36 */ plain(16, "MVertSkin", 1, nullptr),
    /* 37 */ plain(1, "FreestyleEdge", 1, nullptr),
    /* 38 */ plain(1, "FreestyleFace", 1, nullptr),
    /* 39 */ plain(16, "", 0, nullptr),
    /* 40 */ tess_loop_normal_row(),
    /* 41 */ plain(4, "vec2s", 1, nullptr),
    /* 42 */ plain(4, "", 0, nullptr),
    /* 43 */ plain(12, "vec3f", 1, nullptr),
    /* 44 */ plain(4, "MFloatProperty", 1, nullptr),
    /* 45 */ plain(8, "HairCurve", 1, nullptr),
    /* 46 */ plain(12, "HairMapping", 1, nullptr),
    /* 47 */ plain(16, "MPropCol", 1, "Color"),
    /* 48 */ plain(12, "vec3f", 1, "Float3"),
    /* 49 */ plain(8, "vec2f", 1, "Float2"),
    /* 50 */ plain(1, "bool", 1, "Boolean"),
};

// These are the allocation names that insert_layer passes for data arrays, indexed by type and one
// per row.
const char* const custom_data_type_names[custom_data_type_rows] = {
    "CDMVert",          "CDMSticky",         "CDMDeformVert",     "CDMEdge",
    "CDMFace",          "CDMTFace",          "CDMCol",            "CDOrigIndex",
    "CDNormal",         "CDFaceMap",         "CDMFloatProperty",  "CDMIntProperty",
    "CDMStringProperty", "CDOrigSpace",      "CDOrco",            "CDMTexPoly",
    "CDMLoopUV",        "CDMloopCol",        "CDTangent",         "CDMDisps",
    "CDPreviewMCol",    "CDIDMCol",          "CDTextureMCol",     "CDClothOrco",
    "CDMRecast",        "CDMPoly",           "CDMLoop",           "CDShapeKeyIndex",
    "CDShapeKey",       "CDBevelWeight",     "CDSubSurfCrease",   "CDOrigSpaceLoop",
    "CDPreviewLoopCol", "CDBMElemPyPtr",     "CDPaintMask",       "CDGridPaintMask",
    "CDMVertSkin",      "CDFreestyleEdge",   "CDFreestyleFace",   "CDMLoopTangent",
    "CDTessLoopNormal", "CDCustomLoopNormal", "CDSculptFaceGroups", "CDHairPoint",
    "CDHairCurve",      "CDHairMapping",     "CDPoint",           "CDPropCol",
    "CDPropFloat3",     "CDPropFloat2",      "CDPropBoolean",
};
