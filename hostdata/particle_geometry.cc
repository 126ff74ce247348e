/*
 * Places particle roots on the evaluated emitter mesh and builds hair matrices from them. A root
 * (element index, cached index, weights) is first resolved by psys_map_to_final_mesh to a
 * final-mesh element and weights. Either the vertex branch or psys_face_point_interpolate then
 * turns that into position, normal, tangents and orco, and psys_point_on_emitter adds grid and
 * null-modifier handling on top. Original-space corners from the CD_ORIGSPACE layer tie final
 * faces back to original ones, both for remapping weights and for psys_find_final_face_index. The
 * hair matrices pair a frame built on the particle's face with the root from the same point query
 * as translation, and nothing is kept between calls.
 */
#include "hostdata/particle_geometry.h"

#include <cstdio>
#include <cstring>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "hostdata/vertex_normals.h"
#include "math/geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace {

// The host's emit-from values as ints, so they compare directly with the int parameters; any other
// value is handled as face emission.
constexpr int kEmitFromVertex = static_cast<int>(host::HostParticleSettings::emit_from_vertices);
constexpr int kEmitFromVolume = static_cast<int>(host::HostParticleSettings::emit_from_volume);

// Address of tessellated face i from the face array and the MFace stride; there is no range check,
// so callers bound i first.
const void* mesh_face(const void* mesh, int32_t i) {
  return host_elem(host_get(mesh, host::Mesh::faces), host::MFace::stride, i);
}
const uint32_t* face_verts(const void* face) { return host_ptr(face, host::MFace::verts); }
// A zero fourth vertex index marks a triangle, so a quad's fourth corner can never be vertex 0.
bool face_is_quad(const void* face) { return face_verts(face)[3] != 0; }

const void* vert_data(const void* mesh) { return host_ptr(mesh, host::Mesh::vert_data); }
const void* face_data(const void* mesh) { return host_ptr(mesh, host::Mesh::face_data); }
const void* poly_data(const void* mesh) { return host_ptr(mesh, host::Mesh::poly_data); }

// Original-space corners of final face f, or null without the layer.
const float (*orig_space_corners(const void* mesh, int32_t f))[2] {
  // The active CD_ORIGSPACE layer of the tessellated faces; each element's uv field holds that
  // face's corners in original-face space.
  const void* layer = CustomData_active_layer_data(face_data(mesh), CD_ORIGSPACE);
  if (layer == nullptr) {
    return nullptr;
  }
  return host_ptr(host_elem(layer, host::OrigSpaceFace::stride, f), host::OrigSpaceFace::uv);
}

void write_zero(float v[3]) {
  if (v != nullptr) {
    vec3_zero(v);
  }
}

// The fallback of a root that cannot be placed.
void write_unmapped(float position[3], float normal[3], float u_tangent[3], float v_tangent[3],
                    float orco[3]) {
  write_zero(position);
  if (normal != nullptr) {
    vec3_set(normal, 0.0f, 0.0f, 1.0f);
  }
  write_zero(orco);
  write_zero(u_tangent);
  write_zero(v_tangent);
}

// Fills mat with a frame on the particle's face: z is the corner normal, y is the 3D direction of
// rising orig-space u (or the first edge without that layer), x = y × z, and the translation is
// left zero. With use_orco the corners come from the original-coordinate layer instead of deformed
// positions.
void face_frame(const void* object, const void* mesh, const void* particle, bool use_orco, float mat[4][4]) {
  // The cached final index is preferred; -1 (not found) and -2 (child) fall back to the emitter
  // index, which must then itself be a final-mesh face.
  int32_t i = host_get(particle, host::ParticleData::final_index);
  if (i == host::ParticleData::final_index_not_found || i == host::ParticleData::final_index_child) {
    i = host_get(particle, host::ParticleData::emitter_index);
  }
  // A face index outside the final mesh gives the identity frame instead of reading past the face
  // array.
  if (i < 0 || i >= host_get(mesh, host::Mesh::face_count)) {
    mat4_identity(mat);
    return;
  }
  const uint32_t* v = face_verts(mesh_face(mesh, i));
  const void* verts = host_get(mesh, host::Mesh::verts);
  float corners[3][3];
  const float(*orco)[3] =
      use_orco
          ? static_cast<const float(*)[3]>(CustomData_active_layer_data(vert_data(mesh), host::CustomData::type_orco))
          : nullptr;
  for (int c = 0; c < 3; c++) {
    // Only corners 0, 1 and 2 are read, so a quad's frame comes from its first triangle.
    vec3_copy(corners[c], orco != nullptr ? orco[v[c]] : mesh_vertex_position(verts, static_cast<int>(v[c])));
  }
  // Orco corners are taken to texture space (direction 1: p * size + location) only when the mesh
  // has CD_ORIGINDEX, the same condition the orco matrix applies to its translation.
  if (orco != nullptr && CustomData_layer_exists(vert_data(mesh), CD_ORIGINDEX)) {
    BKE_mesh_texspace_convert_points(host_get(object, host::Object::data), corners, 3, 1);
  }

  // Zeroing first leaves the translation column at 0 and the bottom row as (0, 0, 0, 1) for
  // callers that fill mat[3] later.
  std::memset(mat, 0, sizeof(float[4][4]));
  mat[3][3] = 1.0f;
  tri_normal(mat[2], corners[0], corners[1], corners[2]);

  float e1[3], e2[3];
  vec3_sub(e1, corners[1], corners[0]);
  const float(*os)[2] = orig_space_corners(mesh, i);
  if (os != nullptr) {
    const float* a = os[0];
    const float* b = os[1];
    const float* c = os[2];
    // With s = f1 and t = f2 the orig-space step s(b - a) + t(c - a) works out to (1, 0): u rises
    // by one and v is unchanged, so e1 f1 + e2 f2 is the matching 3D direction. Example a = (0,
    // 0), b = (0, 1), c = (1, 0): det = 1, f1 = 0, f2 = 1, so y follows edge 0 to 2.
    const float det = (c[0] - a[0]) * (b[1] - a[1]) - (b[0] - a[0]) * (c[1] - a[1]);
    if (det != 0.0f) {
      vec3_sub(e2, corners[2], corners[0]);
      const float f1 = -(c[1] - a[1]) / det;
      const float f2 = (b[1] - a[1]) / det;
      for (int k = 0; k < 3; k++) {
        mat[1][k] = e1[k] * f1 + e2[k] * f2;
      }
      vec3_normalize(mat[1]);
    }
  } else {
    // Without orig-space corners y is the unit first edge, corner 0 to corner 1.
    vec3_normalize_to(mat[1], e1);
  }
  // y lies in the face plane, so it is perpendicular to the normal z and the cross product
  // completes a right-handed frame.
  vec3_cross(mat[0], mat[1], mat[2]);
}

}  // namespace

// The same weights give position, smooth normal and orco, so all three describe one point; a
// triangle reads only w0 to w2.
void psys_face_point_interpolate(const void* mesh, const void* face, const void* face_uvs,
                                 const float (*orco_coords)[3], const float w[4], float position[3],
                                 float normal[3], float u_tangent[3], float v_tangent[3], float orco[3]) {
  const uint32_t* fv = face_verts(face);
  const bool quad = fv[3] != 0;
  const int n = quad ? 4 : 3;
  const void* verts = host_get(mesh, host::Mesh::verts);
  const float* co[4] = {};
  for (int c = 0; c < n; c++) {
    co[c] = mesh_vertex_position(verts, static_cast<int>(fv[c]));
  }

  if (quad) {
    vec3_weighted_sum4(position, co[0], co[1], co[2], co[3], w);
  } else {
    vec3_weighted_sum3(position, co[0], co[1], co[2], w);
  }

  if (normal != nullptr) {
    const float* normals = mesh_vertex_normals_array(mesh);
    // Vertex normals are blended only on a face flagged smooth when the mesh has vertex normals;
    // otherwise every point of the face gets the geometric face normal.
    if ((host_get(face, host::MFace::flag) & host::MFace::flag_smooth) && mesh_has_vertex_normals(normals)) {
      float vn[4][3] = {};
      for (int c = 0; c < n; c++) {
        mesh_vertex_normal(verts, normals, static_cast<int>(fv[c]), vn[c]);
      }
      if (quad) {
        vec3_weighted_sum4(normal, vn[0], vn[1], vn[2], vn[3], w);
      } else {
        vec3_weighted_sum3(normal, vn[0], vn[1], vn[2], w);
      }
    } else if (quad) {
      quad_normal(normal, co[0], co[1], co[2], co[3]);
    } else {
      tri_normal(normal, co[0], co[1], co[2]);
    }
  }

  if (u_tangent != nullptr && v_tangent != nullptr) {
    float uv[4][2] = {};
    if (face_uvs != nullptr) {
      const float(*tf)[2] = host_ptr(face_uvs, host::MTFace::uv);
      for (int c = 0; c < n; c++) {
        vec2_copy(uv[c], tf[c]);
      }
    } else {
      for (int c = 0; c < n; c++) {
        // Without an MTFace each corner's position is mapped to sphere uvs to supply the uv
        // differences.
        dir_to_sphere_uv(&uv[c][0], &uv[c][1], co[c][0], co[c][1], co[c][2]);
      }
    }
    // A quad's tangents come from its second triangle (corners 0, 2, 3).
    const int i1 = quad ? 2 : 1;
    const int i2 = quad ? 3 : 2;
    // The uv edge system is solved without dividing by its determinant, so both tangents are
    // scaled by it and are not unit. Example: uvs (0, 0), (1, 0), (0, 1) at corners 0, i1, i2 give
    // s1 = 1, s2 = 0, t1 = 0, t2 = 1, so v_tangent = e2 and u_tangent = -e1.
    const float s1 = uv[i1][0] - uv[0][0];
    const float s2 = uv[i2][0] - uv[0][0];
    const float t1 = uv[i1][1] - uv[0][1];
    const float t2 = uv[i2][1] - uv[0][1];
    float e1[3], e2[3];
    vec3_sub(e1, co[i1], co[0]);
    vec3_sub(e2, co[i2], co[0]);
    for (int k = 0; k < 3; k++) {
      v_tangent[k] = s1 * e2[k] - s2 * e1[k];
      u_tangent[k] = t1 * e2[k] - t2 * e1[k];
    }
  }

  if (orco != nullptr) {
    // orco_coords is indexed by vertex number, so it needs one entry per mesh vertex.
    if (orco_coords != nullptr) {
      const float* oc[4] = {};
      for (int c = 0; c < n; c++) {
        oc[c] = orco_coords[fv[c]];
      }
      if (quad) {
        vec3_weighted_sum4(orco, oc[0], oc[1], oc[2], oc[3], w);
      } else {
        vec3_weighted_sum3(orco, oc[0], oc[1], oc[2], w);
      }
    } else {
      // Without an orco layer the interpolated deformed position stands in.
      vec3_copy(orco, position);
    }
  }
}

int32_t psys_find_final_face_index(const void* final_mesh, const void* orig_mesh, int32_t orig_face_index,
                                   const float w[4]) {
  const int32_t final_count = host_get(final_mesh, host::Mesh::face_count);
  // Matches on original indices first, then tests the weighted point against each candidate's
  // orig-space polygon; the first face that passes wins.
  if (final_count == 0 || (orig_mesh != nullptr && host_get(orig_mesh, host::Mesh::face_count) == 0)) {
    return -1;
  }
  // A negative face index names no face (and must not index the layers below).
  if (orig_face_index < 0) {
    return -1;
  }
  const void* final_faces = face_data(final_mesh);
  // Without orig-space corners no point test is possible, so the original index is taken as the
  // final index when it is in range.
  if (!CustomData_layer_exists(final_faces, CD_ORIGSPACE)) {
    if (orig_face_index < final_count) {
      return orig_face_index;
    }
    std::printf("\tNO CD_ORIGSPACE, error out of range\n");
    return -1;
  }
  // The original-index layer is read from the original mesh when given, else from the final mesh
  // itself.
  const void* source = orig_mesh != nullptr ? orig_mesh : final_mesh;
  if (orig_face_index >= host_get(source, host::Mesh::face_count)) {
    return -1;
  }
  const int32_t* source_index = static_cast<const int32_t*>(CustomData_active_layer_data(face_data(source), CD_ORIGINDEX));
  if (source_index == nullptr) {
    return -1;
  }
  const int32_t orig_poly = source_index[orig_face_index];

  // The weighted point over unit-square corners (0, 0), (1, 0), (1, 1), (0, 1), the same
  // convention psys_map_to_final_mesh uses. Example: w = (0.1, 0.2, 0.3, 0.4) gives (0.5, 0.7).
  const float target[2] = {w[1] + w[2], w[2] + w[3]};
  const int32_t* face_index = static_cast<const int32_t*>(CustomData_active_layer_data(final_faces, CD_ORIGINDEX));
  const int32_t* poly_index = static_cast<const int32_t*>(CustomData_active_layer_data(poly_data(final_mesh), CD_ORIGINDEX));
  for (int32_t f = 0; f < final_count; f++) {
    int32_t m = face_index[f];
    // A face's original index goes through the poly layer when there is one; -1 is left as it is
    // and matches only an orig_poly of -1.
    if (m != -1 && poly_index != nullptr) {
      m = poly_index[m];
    }
    if (m != orig_poly) {
      continue;
    }
    const float(*os)[2] = orig_space_corners(final_mesh, f);
    const bool inside = face_is_quad(mesh_face(final_mesh, f))
                            ? quad2d_contains_point(target, os[0], os[1], os[2], os[3]) != 0
                            : tri2d_contains_point(target, os[0], os[1], os[2]) != 0;
    if (inside) {
      return f;
    }
  }
  return -1;
}

bool psys_map_to_final_mesh(const void* mesh, int emit_from, int32_t index, int32_t cached_index,
                            const float w[4], int32_t* mapped_index, float mapped_weights[4]) {
  if (index < 0) {
    return false;
  }
  const bool from_vertex = emit_from == kEmitFromVertex;
  // On a mesh flagged deformed-only, or for a child cached index (-2), index itself names the
  // final element; only its range is checked and face weights pass through unchanged.
  if (host_get(mesh, host::Mesh::deformed_only) != 0 || cached_index == host::ParticleData::final_index_child) {
    // Vertex emission writes no weights.
    if (from_vertex) {
      if (index >= host_get(mesh, host::Mesh::vert_count)) {
        return false;
      }
      *mapped_index = index;
      return true;
    }
    if (index >= host_get(mesh, host::Mesh::face_count)) {
      return false;
    }
    *mapped_index = index;
    std::memcpy(mapped_weights, w, sizeof(float[4]));
    return true;
  }
  // Any other negative cached index is "not found".
  if (cached_index < 0) {
    return false;
  }
  if (from_vertex) {
    if (cached_index >= host_get(mesh, host::Mesh::vert_count)) {
      return false;
    }
    *mapped_index = cached_index;
    return true;
  }
  if (cached_index >= host_get(mesh, host::Mesh::face_count)) {
    return false;
  }
  *mapped_index = cached_index;
  const float(*os)[2] = orig_space_corners(mesh, cached_index);
  if (os == nullptr) {
    std::memset(mapped_weights, 0, sizeof(float[4]));
    return true;
  }
  const int n = face_is_quad(mesh_face(mesh, cached_index)) ? 4 : 3;
  float corners[4][3];
  for (int c = 0; c < n; c++) {
    vec3_set(corners[c], os[c][0], os[c][1], 0.0f);
  }
  // The root's orig-space point, as in psys_find_final_face_index, is re-expressed as mean value
  // weights over the cached face's orig-space corners at z = 0, so a final face covering part of
  // the original face gets weights of its own.
  const float target[3] = {w[1] + w[2], w[2] + w[3], 0.0f};
  poly_mean_value_weights(mapped_weights, corners, n, target);
  // Only n weights are computed; a triangle's fourth is cleared to keep the w3 = 0 rule.
  if (n == 3) {
    mapped_weights[3] = 0.0f;
  }
  return true;
}

void psys_point_on_final_mesh(const void* mesh, int emit_from, int32_t index, int32_t cached_index,
                              const float w[4], float offset, float position[3], float normal[3],
                              float u_tangent[3], float v_tangent[3], float orco[3]) {
  int32_t mapped = -1;
  float mapped_w[4] = {};
  // A root that does not map gets the fixed fallback instead of reading some element.
  if (!psys_map_to_final_mesh(mesh, emit_from, index, cached_index, w, &mapped, mapped_w)) {
    write_unmapped(position, normal, u_tangent, v_tangent, orco);
    return;
  }
  const float(*orco_coords)[3] =
      static_cast<const float(*)[3]>(CustomData_active_layer_data(vert_data(mesh), host::CustomData::type_orco));

  // Vertex emission: position is the vertex, normal its normalised vertex normal, orco the
  // vertex's orco or its position; tangents are zeroed only when both are given, as on faces.
  if (emit_from == kEmitFromVertex) {
    const void* verts = host_get(mesh, host::Mesh::verts);
    const float* co = mesh_vertex_position(verts, mapped);
    vec3_copy(position, co);
    if (normal != nullptr) {
      mesh_vertex_normal(verts, mesh_vertex_normals_array(mesh), mapped, normal);
      vec3_normalize(normal);
    }
    if (orco != nullptr) {
      vec3_copy(orco, orco_coords != nullptr ? orco_coords[mapped] : co);
    }
    if (u_tangent != nullptr && v_tangent != nullptr) {
      vec3_zero(u_tangent);
      vec3_zero(v_tangent);
    }
    return;
  }

  const void* face = mesh_face(mesh, mapped);
  const void* face_uvs_array = host_get(mesh, host::Mesh::face_uvs);
  const void* face_uvs = face_uvs_array != nullptr ? host_elem(face_uvs_array, host::MTFace::stride, mapped) : nullptr;
  // Face emission returns the normal as interpolated, which is unnormalised on smooth faces.
  if (emit_from != kEmitFromVolume) {
    psys_face_point_interpolate(mesh, face, face_uvs, orco_coords, mapped_w, position, normal, u_tangent,
                                v_tangent, orco);
    return;
  }
  // Volume emission needs the normal even when the caller passes none, so a local one is filled;
  // the caller's copy is taken before normalising, then the position moves by offset against the
  // unit normal. Example: normal (0, 0, 1), offset 0.2 moves the root 0.2 down in z.
  float n[3];
  psys_face_point_interpolate(mesh, face, face_uvs, orco_coords, mapped_w, position, n, u_tangent, v_tangent,
                              orco);
  if (normal != nullptr) {
    vec3_copy(normal, n);
  }
  vec3_normalize(n);
  vec3_madd(position, position, n, -offset);
}

void psys_point_on_emitter(const void* psys_modifier, int emit_from, int32_t index, int32_t cached_index,
                           const float w[4], float offset, float position[3], float normal[3],
                           float u_tangent[3], float v_tangent[3], float orco[3]) {
  // A missing modifier or final mesh leaves every output untouched.
  if (psys_modifier == nullptr) {
    return;
  }
  const void* mesh = host_get(psys_modifier, host::HostParticleSystemModifier::mesh);
  if (mesh == nullptr) {
    return;
  }
  const void* psys = host_get(psys_modifier, host::HostParticleSystemModifier::particle_system);
  const void* settings = host_get(psys, host::ParticleSystem::settings);
  // With grid distribution the weights carry the grid point itself, so no mesh lookup happens and
  // normal and tangents are not written.
  if (host_get(settings, host::HostParticleSettings::distribution) == host::HostParticleSettings::distribution_grid &&
      emit_from != kEmitFromVertex) {
    if (position != nullptr) {
      vec3_copy(position, w);
    }
    if (orco != nullptr) {
      vec3_copy(orco, w);
    }
    return;
  }
  psys_point_on_final_mesh(mesh, emit_from, index, cached_index, w, offset, position, normal, u_tangent,
                           v_tangent, orco);
}

// Walks the modifier list from its first link and returns the first particle-system modifier whose
// system is psys.
void* object_find_psys_modifier(const void* object, const void* psys) {
  for (void* md = host_get(object, host::Object::first_modifier); md != nullptr;
       md = host_get(md, host::HostModifier::next)) {
    if (host_get(md, host::HostModifier::type) == host::HostModifier::type_particle_system &&
        host_get(md, host::HostParticleSystemModifier::particle_system) == psys) {
      return md;
    }
  }
  return nullptr;
}

void psys_hair_to_object_matrix(const void* object, const void* final_mesh, int emit_from,
                                const void* particle, float mat[4][4]) {
  // The identity makes hair space equal object space.
  if (final_mesh == nullptr) {
    mat4_identity(mat);
    return;
  }
  // The translation comes from the same point query used for emission, with only the position
  // written into mat[3] over face_frame's zero.
  face_frame(object, final_mesh, particle, false, mat);
  // The point query already moves a volume root against its normal; the root
  // is taken as it returns it.
  psys_point_on_final_mesh(final_mesh, emit_from, host_get(particle, host::ParticleData::emitter_index),
                           host_get(particle, host::ParticleData::final_index),
                           host_ptr(particle, host::ParticleData::face_weights),
                           host_get(particle, host::ParticleData::normal_offset), mat[3], nullptr, nullptr,
                           nullptr, nullptr);
}

void psys_hair_to_orco_matrix(const void* object, const void* final_mesh, int emit_from,
                              const void* particle, float mat[4][4]) {
  // The frame uses orco corners; the point query writes position unconditionally, so it gets a
  // scratch buffer, while the root's orco becomes the translation.
  face_frame(object, final_mesh, particle, true, mat);
  float position[3];
  psys_point_on_final_mesh(final_mesh, emit_from, host_get(particle, host::ParticleData::emitter_index),
                           host_get(particle, host::ParticleData::final_index),
                           host_ptr(particle, host::ParticleData::face_weights),
                           host_get(particle, host::ParticleData::normal_offset), position, nullptr, nullptr,
                           nullptr, mat[3]);
  // The translation gets the same texture-space conversion as face_frame's corners under the same
  // CD_ORIGINDEX condition, so axes and origin stay in one space.
  if (CustomData_layer_exists(vert_data(final_mesh), CD_ORIGINDEX)) {
    BKE_mesh_texspace_convert_points(host_get(object, host::Object::data), reinterpret_cast<float(*)[3]>(mat[3]),
                                     1, 1);
  }
}

void psys_hair_to_world_matrix(const void* object, const void* final_mesh, int emit_from,
                               const void* particle, float mat[4][4]) {
  float hair[4][4];
  psys_hair_to_object_matrix(object, final_mesh, emit_from, particle, hair);
  float world[4][4];
  // The world matrix is copied out of the host record first; world * hair maps a hair point into
  // object space and then into world space.
  std::memcpy(world, host_ptr(object, host::Object::world_matrix), sizeof(world));
  mat4_multiply(mat, world, hair);
}

void BKE_mesh_texspace_convert_points(const void* mesh, float (*points)[3], int32_t count, int direction) {
  if (count < 1) {
    return;
  }
  // Location and size come from the texture-space source mesh when it is set. Example: size 2,
  // location 1 maps 0.5 to 2 forward and 2 back to 0.5.
  const void* source = host_get(mesh, host::Mesh::texture_space_mesh);
  if (source == nullptr) {
    source = mesh;
  }
  float location[3], size[3];
  std::memcpy(location, host_ptr(source, host::Mesh::texture_space_location), sizeof(location));
  std::memcpy(size, host_ptr(source, host::Mesh::texture_space_size), sizeof(size));
  for (int32_t i = 0; i < count; i++) {
    for (int k = 0; k < 3; k++) {
      points[i][k] = direction != 0 ? points[i][k] * size[k] + location[k] : (points[i][k] - location[k]) / size[k];
    }
  }
}

void psys_interpolate_face_uvs(const float (*uvs)[2], bool quad, const float w[4], float uv[2]) {
  float u = uvs[0][0] * w[0] + uvs[1][0] * w[1] + uvs[2][0] * w[2];
  float v = uvs[0][1] * w[0] + uvs[1][1] * w[1] + uvs[2][1] * w[2];
  if (quad) {
    u += uvs[3][0] * w[3];
    v += uvs[3][1] * w[3];
  }
  uv[0] = u;
  uv[1] = v;
}

float psys_interpolate_value_from_verts(const void* mesh, int emit_from, int32_t index, const float w[4],
                                        const float* values) {
  // A vertex root returns the raw value unclamped; only the weighted face value is clamped.
  if (values == nullptr || index < 0) {
    return 0.0f;
  }
  if (emit_from == kEmitFromVertex) {
    return values[index];
  }
  const uint32_t* fv = face_verts(mesh_face(mesh, index));
  float value = values[fv[0]] * w[0] + values[fv[1]] * w[1] + values[fv[2]] * w[2];
  if (fv[3] != 0) {
    value += values[fv[3]] * w[3];
  }
  return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
