// RNA function and property records.
#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

// Function record that holds only the callback pointer `call`; the pointer is stored and never
// invoked here.
void* fakehost_function_record(FakeHost* host, void* call) {
  void* function = fakehost_record(host, "HostFunctionRecord");
  host_set(function, host::HostFunctionRecord::call, call);
  return function;
}

// Property record with the given flag bits and update callback; this function sets no other field.
void* fakehost_property_record(FakeHost* host, int32_t flag, void* update) {
  void* property = fakehost_record(host, "HostPropertyRecord");
  host_set(property, host::HostPropertyRecord::flag, flag);
  host_set(property, host::HostPropertyRecord::update, update);
  return property;
}
