# The ThreadSanitizer suppressions ignore races whose innermost frame is a member
# of std::atomic<int>, which TBB's headers use for their reference counts. That is
# only safe while none of our own instrumented code uses that instantiation, so
# this fails on any source file that does (std::atomic<int>, <int32_t>,
# <signed>, std::atomic_int, std::atomic_int32_t).
#   cmake -DROOT=<source tree> -P int_atomics_absent.cmake
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/support/*.cc ${ROOT}/support/*.h ${ROOT}/math/*.cc ${ROOT}/math/*.h
  ${ROOT}/hostdata/*.cc ${ROOT}/hostdata/*.h ${ROOT}/brush/*.cc ${ROOT}/brush/*.h
  ${ROOT}/drawing/*.cc ${ROOT}/drawing/*.h ${ROOT}/renderhook/*.cc ${ROOT}/renderhook/*.h
  ${ROOT}/tests/*.cc ${ROOT}/tests/*.h ${ROOT}/bench/*.cc ${ROOT}/bench/*.h)
set(pattern "atomic<[ \t]*(int|int32_t|signed|signed int)[ \t]*>|atomic_int(32_t)?[^a-z0-9_]")
set(found "")
foreach(f ${sources})
  file(STRINGS ${ROOT}/${f} hits REGEX "${pattern}")
  if(hits)
    list(APPEND found "${f}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n  " listing)
  message(FATAL_ERROR "std::atomic<int> in our code, hidden from ThreadSanitizer by "
                      "tests/support/tsan.supp; use another width or signedness:\n  ${listing}")
endif()
