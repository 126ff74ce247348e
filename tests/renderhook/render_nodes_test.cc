// Sockets found by name through a node's type, and the object map's walk.
#include <vector>

#include "renderhook/render_nodes.h"
#include "render_test_scene.h"

namespace render_nodes_test {

using render_test_scene::get;

class Nodes : public RenderHookTest {};

TEST_F(Nodes, SocketNamesMatchExactlyAndNullIsTheEmptyText) {
  const char* names[] = {"geometry", nullptr, "curve_radius", "geometry"};
  const int bits[] = {2, 7, 33, 9};
  void* node = fakerender_object(fr, fakerender_node_type(fr, 4, names, bits, nullptr), nullptr);
  const void* geometry = render_socket_find(node, "geometry");
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(get<uint64_t>(geometry, "RenderSocketType.modified_flag"), uint64_t{1} << 2);  // the first match
  EXPECT_EQ(get<uint64_t>(render_socket_find(node, ""), "RenderSocketType.modified_flag"), uint64_t{1} << 7);
  EXPECT_EQ(render_socket_find(node, nullptr), render_socket_find(node, ""));
  EXPECT_EQ(render_socket_find(node, "geometr"), nullptr);
  render_socket_tag_modified(node, "curve_radius");
  render_socket_tag_modified(node, "missing");
  EXPECT_EQ(get<uint64_t>(node, "RenderNode.modified_mask"), uint64_t{1} << 33);
  void* empty = fakerender_object(fr, fakerender_node_type(fr, 0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(render_socket_find(empty, ""), nullptr);
}

TEST_F(Nodes, ObjectMapIsWalkedInKeyOrder) {
  void* session = fakerender_session(fr, 0);
  void* sync = fakerender_session_scene_sync(session);
  std::vector<const void*> seen;
  render_object_map_for_each(sync, [&](const RenderObjectEntry& e) { seen.push_back(e.object); });
  EXPECT_TRUE(seen.empty());  // leftmost is the header itself

  void* objects[3] = {fakehost_hair_object(host), fakehost_hair_object(host), fakehost_hair_object(host)};
  int values[3];
  for (int i : {2, 0, 1}) fakerender_map_insert(fr, sync, objects[i], i & 1, 0, &values[i]);
  std::vector<std::pair<const void*, uint8_t>> keys;
  render_object_map_for_each(sync, [&](const RenderObjectEntry& e) {
    keys.emplace_back(get<void*>(e.key, "RenderObjectKey.object"), get<uint8_t>(e.key, "RenderObjectKey.particle_hair"));
    seen.push_back(e.object);
  });
  ASSERT_EQ(keys.size(), 3u);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].first, keys[i].first);
  for (size_t i = 0; i < keys.size(); ++i) {
    const int index = static_cast<int>(static_cast<const int*>(seen[i]) - values);
    EXPECT_EQ(keys[i].first, objects[index]);
    EXPECT_EQ(keys[i].second, index & 1);
  }
}

}  // namespace render_nodes_test
