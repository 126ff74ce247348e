/*
 * Builds the host records the render hook reads: typed ID-property trees hung off a data-block, a
 * shape-curve block with a singly linked node list, and hair settings, particle systems, objects
 * and modifiers. Properties and nodes are appended at the tail, so a reader walking either list
 * sees them in creation order. Children go into the group passed in, which is either the root from
 * fakehost_idprop_root or a subgroup returned by fakehost_idprop_add_group. Hair objects and
 * modifiers come from the particle fixtures; here only the interaction mode and the modifier mode
 * are set on top.
 */
#include "tests/fakehost/render_hook_fixtures.h"

#include <cstring>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "support/dlist.h"
#include "tests/fakehost/particle_fixtures.h"

namespace render_hook_fixtures {


// Shared constructor for every typed property. The name is zero-filled over 64 bytes and then
// copied with at most 63 characters, so it stays NUL-terminated even for longer input: a
// 70-character name keeps its first 63. Data, children and the integer value start empty or zero,
// so each typed wrapper only has to set its own value field.
void* new_property(FakeHost* host, void* group, const char* name, long long type) {
  void* prop = fakehost_record(host, "HostIDProperty");
  host_set(prop, IDProperty::type, static_cast<uint8_t>(type));
  char* prop_name = host_ptr(prop, IDProperty::name);
  std::memset(prop_name, 0, 64);
  std::strncpy(prop_name, name, 63);
  host_set(prop, IDProperty::data, nullptr);
  std::memset(host_ptr(prop, IDProperty::children), 0, sizeof(DList));
  host_set(prop, IDProperty::int_value, 0);
  // Tail append onto the group's children list, so siblings keep the order in which they were
  // added.
  dlist_add_tail(static_cast<DList*>(host_ptr(group, IDProperty::children)), prop);
  return prop;
}

}  // namespace render_hook_fixtures

// Lazily creates the root. A second call on the same data-block returns the group stored by the
// first call, so all properties of one data-block share a single root. A new root is a group with
// an empty name, no next link and no children.
void* fakehost_idprop_root(FakeHost* host, void* id) {
  void* group = host_get(id, host::HostIDHeader::id_properties);
  if (group == nullptr) {
    group = fakehost_record(host, "HostIDProperty");
    host_set(group, IDProperty::next, nullptr);
    host_set(group, IDProperty::type, static_cast<uint8_t>(IDProperty::type_group));
    std::memset(host_ptr(group, IDProperty::name), 0, 64);
    std::memset(host_ptr(group, IDProperty::children), 0, sizeof(DList));
    host_set(group, IDProperty::int_value, 0);
    host_set(id, host::HostIDHeader::id_properties, group);
  }
  return group;
}

void* fakehost_idprop_add_group(FakeHost* host, void* group, const char* name) {
  return render_hook_fixtures::new_property(host, group, name, host::HostIDProperty::type_group);
}

// The value is written after new_property has zeroed the integer field, so the caller's value is
// the one that stays.
void* fakehost_idprop_add_int(FakeHost* host, void* group, const char* name, int32_t value) {
  void* p = render_hook_fixtures::new_property(host, group, name, host::HostIDProperty::type_int);
  host_set(p, host::HostIDProperty::int_value, value);
  return p;
}

// The float is stored last, after the defaults from new_property.
void* fakehost_idprop_add_float(FakeHost* host, void* group, const char* name, float value) {
  void* p = render_hook_fixtures::new_property(host, group, name, host::HostIDProperty::type_float);
  host_set(p, host::HostIDProperty::float_value, value);
  return p;
}

// The data-block pointer is stored as given in the data field; the property does not own it.
void* fakehost_idprop_add_id(FakeHost* host, void* group, const char* name, void* data) {
  void* p = render_hook_fixtures::new_property(host, group, name, host::HostIDProperty::type_id);
  host_set(p, host::HostIDProperty::data, data);
  return p;
}

// A null first-node pointer is what marks the node list as empty.
void* fakehost_shape_curve_block(FakeHost* host) {
  void* block = fakehost_record(host, "HostShapeCurve");
  host_set(block, host::HostShapeCurve::first_node, nullptr);
  return block;
}

// The name is truncated the same way as property names. The next link is cleared first so that the
// new node ends the list.
void* fakehost_shape_curve_add_node(FakeHost* host, void* block, const char* name, int type, void* storage) {
  void* node = fakehost_record(host, "HostNode");
  host_set(node, host::HostNode::next, nullptr);
  char* node_name = host_ptr(node, host::HostNode::name);
  std::memset(node_name, 0, 64);
  std::strncpy(node_name, name, 63);
  host_set(node, host::HostNode::type, static_cast<int16_t>(type));
  host_set(node, host::HostNode::storage, storage);
  // The walk starts at the head and follows next links until it reaches the node whose next is
  // null. Each append therefore walks the whole list, and nodes keep their insertion order.
  void* last = host_get(block, host::HostShapeCurve::first_node);
  if (last == nullptr) {
    host_set(block, host::HostShapeCurve::first_node, node);
  } else {
    while (host_get(last, host::HostNode::next) != nullptr) last = host_get(last, host::HostNode::next);
    host_set(last, host::HostNode::next, node);
  }
  return node;
}

// The same step count goes into both render and display steps and is narrowed to 16 bits. The
// cleared property group means a later fakehost_idprop_root call creates a fresh root for the
// settings.
void* fakehost_hair_settings(FakeHost* host, int steps) {
  void* part = fakehost_record(host, "HostParticleSettings");
  host_set(part, host::HostIDHeader::id_properties, nullptr);
  host_set(part, ParticleSettings::type, static_cast<int16_t>(ParticleSettings::type_hair));
  host_set(part, ParticleSettings::render_as, static_cast<int16_t>(ParticleSettings::render_as_path));
  host_set(part, ParticleSettings::child_type, static_cast<int16_t>(ParticleSettings::child_type_none));
  host_set(part, ParticleSettings::render_steps, static_cast<int16_t>(steps));
  host_set(part, ParticleSettings::display_steps, static_cast<int16_t>(steps));
  host_set(part, ParticleSettings::child_display_percent, static_cast<int16_t>(100));
  host_set(part, ParticleSettings::extra_steps_mode, static_cast<int16_t>(0));
  host_set(part, ParticleSettings::extra_step_count, 0);
  host_set(part, ParticleSettings::shape_flag, static_cast<uint16_t>(0));
  host_set(part, ParticleSettings::strand_shape, 0.0f);
  host_set(part, ParticleSettings::root_radius, 1.0f);
  host_set(part, ParticleSettings::tip_radius, 0.0f);
  host_set(part, ParticleSettings::radius_scale, 2.0f);
  return part;
}

// Only settings and counts are set, because the render hook reads nothing else from the system.
void* fakehost_hair_psys(FakeHost* host, void* settings, int32_t parent_count, int32_t child_count) {
  void* psys = fakehost_record(host, "ParticleSystem");
  host_set(psys, host::ParticleSystem::settings, settings);
  host_set(psys, host::ParticleSystem::particle_count, parent_count);
  host_set(psys, host::ParticleSystem::child_count, child_count);
  return psys;
}

// Reuses the particle object, with its rotation-plus-translation world matrix and no mesh, and
// only forces object mode.
void* fakehost_hair_object(FakeHost* host) {
  void* object = fakehost_particle_object(host, nullptr);
  host_set(object, host::Object::interaction_mode, 0);
  return object;
}

// The modifier has no final mesh; the caller's mode bits overwrite whatever mode the particle
// fixture left.
void* fakehost_hair_modifier(FakeHost* host, void* object, void* psys, int32_t mode) {
  void* md = fakehost_psys_modifier(host, object, psys, nullptr);
  host_set(md, host::HostModifier::mode, mode);
  return md;
}
