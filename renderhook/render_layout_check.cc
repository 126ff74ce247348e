// Transcription guard of the renderer table, compiled as the renderer's Linux
// build is (pre-C++11 string): the Linux widths of its standard-library members
// are the real ones, and within every record and column no field runs into
// the next one.
#include "renderhook/render_std.h"
#include "renderhook/render_layout_table.h"
#include "renderhook/render_thread.h"

namespace render {

static_assert(linux_std_widths.mutex == sizeof(std::mutex));
static_assert(linux_std_widths.condvar == sizeof(std::condition_variable));
static_assert(linux_std_widths.function == sizeof(std::function<void()>));
static_assert(linux_std_widths.string == sizeof(std::string));
static_assert(linux_std_widths.object_map ==
              sizeof(std::_Rb_tree_node_base) + sizeof(std::size_t));
// libstdc++ keeps the map's header node one word into the map object.
static_assert(sizeof(std::map<int, void*>) == 48);
static_assert(find_row("RenderThread", "size")->value[0] == sizeof(RenderThreadObject));

static_assert(no_overlap_in_any_column(), "two renderer fields overlap: check the table's offsets");

}  // namespace render
