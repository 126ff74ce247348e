/*
 * Implements the fake host's lifetime and generic lookups. A FakeHost keeps every block that
 * fakehost_array allocates and frees them all in fakehost_destroy; blocks allocated straight
 * through mem_malloc or mem_calloc elsewhere are not on that list. Field offsets, constants and
 * record extents come from the layout table, read in the single column picked at compile time for
 * HOST_VERSION. fakehost_record sizes a record by its extent and then allocates it through
 * fakehost_array, so records are poison-filled and owned the same way as arrays.
 */
#include "tests/fakehost/fakehost.h"

#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "hostdata/host_layout.h"
#include "hostdata/layout_table.h"
#include "support/mem.h"

struct FakeHost {
  std::vector<void*> blocks;  // everything this host allocated, freed on destroy
};

namespace {

// Column of the layout table for this build's host version; the static_assert rejects a build
// where layout_column gives a negative column.
constexpr int kColumn = host::layout_column(HOST_VERSION);
static_assert(kColumn >= 0, "fake host built for an unsupported host version");

// Splits "Record.field" at its dot.
bool split_name(const char* dotted, std::string_view& record, std::string_view& name) {
  if (dotted == nullptr) {
    return false;
  }
  std::string_view all(dotted);
  const size_t dot = all.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  record = all.substr(0, dot);
  name = all.substr(dot + 1);
  return true;
}

}  // namespace

// With nothrow, a failed allocation returns null instead of throwing.
FakeHost* fakehost_create(void) { return new (std::nothrow) FakeHost(); }

void fakehost_destroy(FakeHost* host) {
  if (host == nullptr) {
    return;
  }
  // The blocks came from mem_malloc in fakehost_array, so they go back through mem_free before the
  // host itself is deleted.
  for (void* block : host->blocks) {
    mem_free(block);
  }
  delete host;
}

int fakehost_host_version(void) { return HOST_VERSION; }

int64_t fakehost_field_offset(const char* record_dot_field) {
  std::string_view record, name;
  if (!split_name(record_dot_field, record, name)) {
    return -1;
  }
  const host::LayoutRow* row = host::layout_find(record, name);
  // A field row that holds layout_absent in this version's column counts as missing, just like a
  // name the table does not have.
  if (row == nullptr || row->kind != host::LayoutRowKind::field || row->value[kColumn] == host::layout_absent) {
    return -1;
  }
  return row->value[kColumn];
}

int64_t fakehost_constant(const char* record_dot_name) {
  std::string_view record, name;
  if (!split_name(record_dot_name, record, name)) {
    return INT64_MIN;
  }
  const host::LayoutRow* row = host::layout_find(record, name);
  if (row == nullptr || row->kind != host::LayoutRowKind::constant) {
    return INT64_MIN;
  }
  return row->value[kColumn];
}

int64_t fakehost_record_extent(const char* record) {
  if (record == nullptr) {
    return 0;
  }
  const std::string_view kind(record);
  int64_t extent = 0;
  for (const host::LayoutRow& row : host::layout_rows) {
    // The extent is the largest offset + width over this record's present fields. For example,
    // fields at 0 (width 8) and at 16 (width 4) give 20.
    if (row.kind != host::LayoutRowKind::field || kind != row.record || row.value[kColumn] == host::layout_absent) {
      continue;
    }
    // An inline CustomData record's width is the version's record size.
    const int64_t width = row.width != 0 ? row.width : host::CustomData::size;
    if (row.value[kColumn] + width > extent) {
      extent = row.value[kColumn] + width;
    }
  }
  return extent;
}

// A size of zero or less returns 1, because the loop never runs.
int fakehost_is_poison(const void* address, int64_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(address);
  for (int64_t i = 0; i < size; ++i) {
    if (bytes[i] != fakehost_poison_byte) {
      return 0;
    }
  }
  return 1;
}

void* fakehost_array(FakeHost* host, uint64_t bytes, const char* name) {
  void* block = mem_malloc(bytes, name);
  // When allocation fails, nothing is recorded and the caller gets null.
  if (block == nullptr) {
    return nullptr;
  }
  std::memset(block, fakehost_poison_byte, bytes);
  host->blocks.push_back(block);
  return block;
}

void* fakehost_record(FakeHost* host, const char* record) {
  const int64_t extent = fakehost_record_extent(record);
  // An unknown record, or one with no present fields, has extent 0 and yields null.
  if (extent <= 0) {
    return nullptr;
  }
  return fakehost_array(host, static_cast<uint64_t>(extent), record);
}
