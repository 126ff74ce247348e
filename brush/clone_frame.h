// Frames of the clone brush: the brush frame a source is stored in or placed
// in, each stored hair's own frame, and the rotations carrying one onto the
// other.
#pragma once

extern "C" {

// A frame: rotation carrying +z onto `axis`, its inverse (transpose), and the
// frame's origin.
struct CoordinateBasis {
  float rotation[3][3];
  float inverse[3][3];
  float unused[9];
  float axis[3];
  float origin[3];
};
static_assert(sizeof(CoordinateBasis) == 132, "clone frame record");

// Fills `basis` (any prior content) as the frame along `axis` at `origin`.
// Frames the store owns are made by coordinate_basis_create (brush/clone_store.h).
void coordinate_basis_init(CoordinateBasis* basis, const float axis[3], const float origin[3]);
// Rotation about z by `angle` degrees: (c, s, 0, -s, c, 0, 0, 0, 1) in storage order.
void clone_rotation_set(float m[3][3], float angle);
// Alignment carrying the source frame's horizontal axis onto the target's:
// identity when the frames agree within 1e-4 or either is upright (identity
// within 1e-5); a fixed quarter turn about z for a flipped target; a flipped
// source counts as looking along -y.
void clone_frame_alignment(float out[3][3], const CoordinateBasis* source, const CoordinateBasis* target);

}  // extern "C"
