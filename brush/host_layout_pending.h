// Host layout facts the brush module uses that the layout table does not hold yet.
// PENDING: to be moved into hostdata/layout_fields.def; nothing else may type them.
#pragma once

#include <cstdint>

namespace host_pending {

// HostPropertyRecord flag word: the bit that makes the host call the update
// callback with context and report the change through its message bus, and the
// whole word a property gets when the hook is switched off. Same in all versions.
inline constexpr int32_t property_flag_update_hooked = 0x40000000;
inline constexpr int32_t property_flag_unhooked = 1;

// Argument block of the host's closest-point-on-mesh RNA function (69 bytes,
// packed), reached through the first word of the host's parameter list. Same in
// all versions.
inline constexpr int closest_point_origin = 0;          // f32[3]
inline constexpr int closest_point_max_distance = 12;   // f32
inline constexpr int closest_point_found = 40;          // u8
inline constexpr int closest_point_location = 41;       // f32[3]
inline constexpr int closest_point_normal = 53;         // f32[3]
inline constexpr int closest_point_face_index = 65;     // i32
inline constexpr int closest_point_block_size = 69;

}  // namespace host_pending
