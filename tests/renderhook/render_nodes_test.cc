// Sockets found by name through a node's type, and the object map's walk.
#include <vector>

#include "renderhook/render_nodes.h"
#include "tests/renderhook/render_test_scene.h"

namespace render_nodes_test {

using render_test_scene::get;

class Nodes : public RenderHookTest {};

// Four sockets with "geometry" at both ends and a null name in slot 1. Lookups take the first
// exact match, and a null or empty name finds the null-named socket. A prefix finds nothing, and
// tagging an unknown name changes no bit.
TEST_F(Nodes, SocketNamesMatchExactlyAndNullIsTheEmptyText) {
  const char* names[] = {"geometry", nullptr, "curve_radius", "geometry"};
  const int bits[] = {2, 7, 33, 9};
  void* node = fakerender_object(fr, fakerender_node_type(fr, 4, names, bits, nullptr), nullptr);
  const void* geometry = render_socket_find(node, "geometry");
  ASSERT_NE(geometry, nullptr);
  // Bit 2 from the first "geometry", not bit 9 from the later duplicate.
  EXPECT_EQ(get<uint64_t>(geometry, "RenderSocketType.modified_flag"), uint64_t{1} << 2);  // the first match
  EXPECT_EQ(get<uint64_t>(render_socket_find(node, ""), "RenderSocketType.modified_flag"), uint64_t{1} << 7);
  EXPECT_EQ(render_socket_find(node, nullptr), render_socket_find(node, ""));
  EXPECT_EQ(render_socket_find(node, "geometr"), nullptr);
  render_socket_tag_modified(node, "curve_radius");
  render_socket_tag_modified(node, "missing");
  // Only bit 33 is set, so the mask keeps bits above 31 and the "missing" tag added nothing.
  EXPECT_EQ(get<uint64_t>(node, "RenderNode.modified_mask"), uint64_t{1} << 33);
  void* empty = fakerender_object(fr, fakerender_node_type(fr, 0, nullptr, nullptr, nullptr), nullptr);
  // A type with no sockets yields null even for the empty name that matched above.
  EXPECT_EQ(render_socket_find(empty, ""), nullptr);
}

TEST_F(Nodes, ObjectMapIsWalkedInKeyOrder) {
  void* session = fakerender_session(fr, 0);
  void* sync = fakerender_session_scene_sync(session);
  std::vector<const void*> seen;
  render_object_map_for_each(sync, [&](const RenderObjectEntry& e) { seen.push_back(e.object); });
  // A fresh map holds only its header, so the walk must not report the header as an entry.
  EXPECT_TRUE(seen.empty());  // leftmost is the header itself

  void* objects[3] = {fakehost_hair_object(host), fakehost_hair_object(host), fakehost_hair_object(host)};
  int values[3];
  // Inserted out of order (2, 0, 1) with particle_hair set to i & 1. Each mapped value is
  // &values[i], so the entry's object pointer later gives back i.
  for (int i : {2, 0, 1}) fakerender_map_insert(fr, sync, objects[i], i & 1, 0, &values[i]);
  std::vector<std::pair<const void*, uint8_t>> keys;
  render_object_map_for_each(sync, [&](const RenderObjectEntry& e) {
    keys.emplace_back(get<void*>(e.key, "RenderObjectKey.object"), get<uint8_t>(e.key, "RenderObjectKey.particle_hair"));
    seen.push_back(e.object);
  });
  ASSERT_EQ(keys.size(), 3u);
  // The walk must yield objects in ascending pointer order, whatever the insertion order.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].first, keys[i].first);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Pointer distance from values recovers which insertion produced this entry, so its key and
    // flag can be checked.
    const int index = static_cast<int>(static_cast<const int*>(seen[i]) - values);
    EXPECT_EQ(keys[i].first, objects[index]);
    EXPECT_EQ(keys[i].second, index & 1);
  }
}

}  // namespace render_nodes_test

namespace render_nodes_test {

// Hand-built node graphs of the Microsoft library's map: a head node (nil
// flag set, left link to the leftmost node, parent link to the root), and
// nodes whose missing children link to the head.
class MsvcTree {
 public:
  // The empty tree is a nil head whose left, parent and right all point to itself.
  explicit MsvcTree(const std::vector<int>& shape_order) {
    head_ = node();
    set(head_, "MsvcTreeNode.is_nil", 1);
    link(head_, "MsvcTreeNode.left", head_);
    link(head_, "MsvcTreeNode.parent", head_);
    link(head_, "MsvcTreeNode.right", head_);
    // Insert keys 0..n-1 in the given order as an unbalanced search tree.
    for (int k : shape_order) insert(k);
  }
  ~MsvcTree() {
    for (unsigned char* n : nodes_) delete[] n;
  }
  const void* head() const { return head_; }

 private:
  static int64_t c(const char* name) { return fakerender_constant(name); }
  unsigned char* node() {
    // Room for the bytes before the value, the key record, and one pointer-sized mapped value. The
    // () zero-fills it, so the key record stays all zero.
    const size_t size = c("MsvcTreeNode.value") + c("RenderObjectKey.size") + sizeof(void*);
    nodes_.push_back(new unsigned char[size]());
    return nodes_.back();
  }
  static void set(unsigned char* n, const char* name, unsigned char v) { n[c(name)] = v; }
  // Copied with memcpy because the byte offsets come from the layout constants and need not be
  // pointer-aligned.
  static void link(unsigned char* n, const char* name, const void* to) { std::memcpy(n + c(name), &to, sizeof(to)); }
  static unsigned char* get(unsigned char* n, const char* name) {
    unsigned char* p;
    std::memcpy(&p, n + c(name), sizeof(p));
    return p;
  }
  // The search key lives in the mapped-value slot after the key record. The walk reports that slot
  // as e.object, which is what the test collects.
  static int key_of(unsigned char* n) {
    intptr_t k;
    std::memcpy(&k, n + c("MsvcTreeNode.value") + c("RenderObjectKey.size"), sizeof(k));
    return static_cast<int>(k);
  }
  // Plain unbalanced search-tree insertion. New nodes start with both children linked to the head,
  // which marks a missing child.
  void insert(int k) {
    unsigned char* n = node();
    link(n, "MsvcTreeNode.left", head_);
    link(n, "MsvcTreeNode.right", head_);
    const intptr_t value = k;
    std::memcpy(n + c("MsvcTreeNode.value") + c("RenderObjectKey.size"), &value, sizeof(value));
    unsigned char* root = get(head_, "MsvcTreeNode.parent");
    // When the head's parent is the head itself, the tree is empty and the new node becomes the
    // root.
    if (root == head_) {
      link(head_, "MsvcTreeNode.parent", n);
      link(n, "MsvcTreeNode.parent", head_);
    } else {
      unsigned char* at = root;
      for (;;) {
        const char* side = k < key_of(at) ? "MsvcTreeNode.left" : "MsvcTreeNode.right";
        unsigned char* next = get(at, side);
        if (next == head_) {
          link(at, side, n);
          link(n, "MsvcTreeNode.parent", at);
          break;
        }
        at = next;
      }
    }
    // The head's left and right links track the smallest and largest keys. Inserting 4, 3, 2, 1, 0
    // moves left each time and sets right once.
    if (get(head_, "MsvcTreeNode.left") == head_ || k < key_of(get(head_, "MsvcTreeNode.left")))
      link(head_, "MsvcTreeNode.left", n);
    if (get(head_, "MsvcTreeNode.right") == head_ || k > key_of(get(head_, "MsvcTreeNode.right")))
      link(head_, "MsvcTreeNode.right", n);
  }

  unsigned char* head_ = nullptr;
  std::vector<unsigned char*> nodes_;
};

TEST(MsvcMapWalk, VisitsEveryNodeInKeyOrder) {
  struct Case {
    const char* name;
    std::vector<int> insert_order;
  };
  // The chains give trees of depth n, the full case a balanced tree of depth 3, and the mixed case
  // nodes with a single child on either side.
  const Case cases[] = {
      {"head only", {}},
      {"one node", {0}},
      {"balanced", {1, 0, 2}},
      {"right chain", {0, 1, 2, 3, 4}},
      {"left chain", {4, 3, 2, 1, 0}},
      {"full", {3, 1, 5, 0, 2, 4, 6}},
      {"mixed", {2, 0, 1, 6, 4, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MsvcTree tree(c.insert_order);
    std::vector<int> seen;
    render_msvc_map_each(
        tree.head(),
        [](void* out, const RenderObjectEntry& e) {
          static_cast<std::vector<int>*>(out)->push_back(static_cast<int>(reinterpret_cast<intptr_t>(e.object)));
        },
        &seen);
    std::vector<int> expect(c.insert_order.size());
    for (size_t i = 0; i < expect.size(); ++i) expect[i] = static_cast<int>(i);
    // Keys are 0..n-1 in some order, so an in-order walk must give exactly 0, 1, …, n-1. With no
    // keys it gives the empty list.
    EXPECT_EQ(seen, expect);
  }
}

}  // namespace render_nodes_test
