// Renderer nodes: sockets found by name through the node's type, and the
// SceneSync's object map walked in key order. Old-ABI unit: see render_std.h.
#pragma once

#include <cstdint>

// The input socket type named `name` of the node's type, first in array order;
// a null name on either side compares as the empty text. Null when none.
const void* render_socket_find(const void* node, const char* name);
// ORs the socket's modified-flag bit into the node's mask; no effect when the
// node's type has no such socket.
void render_socket_tag_modified(void* node, const char* name);
// The node address stored in the named socket of `node` (a pointer-valued
// socket such as "geometry"); null when the socket is missing.
void* render_socket_node(const void* node, const char* name);

// One entry of the object map: the key record and the mapped RenderObject.
struct RenderObjectEntry {
  const void* key;
  void* object;
};
// Calls visit(data, entry) for every entry of the SceneSync's object map in key
// order.
void render_object_map_each(const void* scene_sync, void (*visit)(void* data, const RenderObjectEntry& entry),
                            void* data);

// The in-order walk of a map of the Microsoft library from its head node (the
// Windows object map); built on every platform so it can be tested on hand-
// built nodes.
void render_msvc_map_each(const void* head, void (*visit)(void* data, const RenderObjectEntry& entry), void* data);

// Visits with any callable; the map is read without a lock.
template <class Fn>
void render_object_map_for_each(const void* scene_sync, Fn&& fn) {
  render_object_map_each(
      scene_sync, [](void* data, const RenderObjectEntry& e) { (*static_cast<Fn*>(data))(e); }, &fn);
}
