// Constant tables of the spare noise bases (noise_tables.cc).
#pragma once

// 256 unit vectors; entry i is the gradient of lattice hash i.
extern const float noise_unit_gradients[256][3];
// 256 points in [0, 1)^3; entry i is the feature point of cell hash i.
extern const float noise_feature_points[256][3];
