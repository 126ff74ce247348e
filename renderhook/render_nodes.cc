/*
 * Finds a renderer node's input socket by walking its type's socket-type array in fixed-size
 * steps, and uses it to tag a modified bit or read a stored node pointer. Also walks the
 * SceneSync's object map in key order, with a hand-written walk of the Microsoft tree on Windows
 * and libstdc++'s increment elsewhere. Each map entry's mapped RenderObject pointer is read
 * straight after the key record.
 */
#include "renderhook/render_nodes.h"

#include <cstring>

#include "renderhook/render_layout.h"

namespace {

bool same_name(const char* a, const char* b) {
  // Mapping null to the empty text means a null `name` matches a socket whose name is null or
  // empty.
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

}  // namespace

const void* render_socket_find(const void* node, const char* name) {
  const void* type = host_get(node, render::RenderNode::node_type);
  const unsigned char* it = static_cast<const unsigned char*>(host_get(type, render::RenderNodeType::inputs_begin));
  const unsigned char* end = static_cast<const unsigned char*>(host_get(type, render::RenderNodeType::inputs_end));
  // The socket types sit in one array of RenderSocketType::stride bytes each, so the first match
  // in array order wins.
  for (; it < end; it += render::RenderSocketType::stride) {
    if (same_name(static_cast<const char*>(host_get(it, render::RenderSocketType::name)), name)) return it;
  }
  return nullptr;
}

void render_socket_tag_modified(void* node, const char* name) {
  const void* socket = render_socket_find(node, name);
  if (socket == nullptr) return;
  const uint64_t mask = host_get(node, render::RenderNode::modified_mask);
  // Other bits already in the mask are kept, and tagging the same socket again changes nothing.
  host_set(node, render::RenderNode::modified_mask, mask | host_get(socket, render::RenderSocketType::modified_flag));
}

void* render_socket_node(const void* node, const char* name) {
  const void* socket = render_socket_find(node, name);
  if (socket == nullptr) return nullptr;
  void* value;
  // memcpy reads the pointer at value_offset without any alignment demand on the node's bytes.
  std::memcpy(&value, static_cast<const unsigned char*>(node) + host_get(socket, render::RenderSocketType::value_offset),
              sizeof(value));
  return value;
}

namespace {

const void* link_at(const void* node, long long offset) {
  const void* p;
  std::memcpy(&p, static_cast<const unsigned char*>(node) + offset, sizeof(p));
  return p;
}

bool is_nil(const void* node) { return static_cast<const unsigned char*>(node)[render::MsvcTreeNode::is_nil] != 0; }

}  // namespace

void render_msvc_map_each(const void* head, void (*visit)(void* data, const RenderObjectEntry& entry), void* data) {
  namespace N = render::MsvcTreeNode;
  // The head's left link is the leftmost node (the head itself when empty).
  const void* node = link_at(head, N::left);
  // The nil flag marks the head, so reaching the head ends the walk; an empty map starts there.
  // For root 2 with children 1 and 3: 1 (the head's left), then 2 (1 is a left child), then 3
  // (leftmost of 2's right), then the climb from 3 passes 2 and stops at the head.
  while (!is_nil(node)) {
    const unsigned char* key = static_cast<const unsigned char*>(node) + N::value;
    void* object;
    std::memcpy(&object, key + render::RenderObjectKey::size, sizeof(object));
    visit(data, RenderObjectEntry{key, object});
    const void* right = link_at(node, N::right);
    if (!is_nil(right)) {
      node = right;
      while (!is_nil(link_at(node, N::left))) node = link_at(node, N::left);
    } else {
      const void* parent = link_at(node, N::parent);
      // Climbing while the node is a right child skips ancestors that were already visited; the
      // first ancestor reached from its left side is the successor.
      while (!is_nil(parent) && node == link_at(parent, N::right)) {
        node = parent;
        parent = link_at(node, N::parent);
      }
      node = parent;
    }
  }
}

#if defined(_WIN32)
void render_object_map_each(const void* scene_sync, void (*visit)(void* data, const RenderObjectEntry& entry),
                            void* data) {
  render_msvc_map_each(host_get(scene_sync, render::SceneSync::object_map), visit, data);
}
#else
// libstdc++'s red-black tree: the header node sits in the SceneSync at the
// table's offset, its left link is the leftmost node (the header itself when
// empty), and a node's value (key, then mapped pointer) follows its base.
void render_object_map_each(const void* scene_sync, void (*visit)(void* data, const RenderObjectEntry& entry),
                            void* data) {
  const std::_Rb_tree_node_base* header = host_ptr(scene_sync, render::SceneSync::object_map);
  // The header is the end marker, so the loop stops after the rightmost node and does no work on
  // an empty map.
  for (const std::_Rb_tree_node_base* n = header->_M_left; n != header; n = std::_Rb_tree_increment(n)) {
    const unsigned char* key = reinterpret_cast<const unsigned char*>(n) + sizeof(std::_Rb_tree_node_base);
    void* object;
    std::memcpy(&object, key + render::RenderObjectKey::size, sizeof(object));
    visit(data, RenderObjectEntry{key, object});
  }
}
#endif
