# The host versions every module is built for, as they appear in build names.
set(HOST_VERSIONS 293 2934 300 310 320 330)
# The render hook's Linux libraries: the renderer's records are known for Linux
# up to host 3.2 only (3.3's for Windows).
set(RENDERHOOK_LINUX_VERSIONS 293 2934 300 310 320)

# Python tag of a host version's builds: 2.93 to 3.0 ship Python 3.9, 3.1 on 3.10.
function(host_py_tag version out)
  if(version STREQUAL "293" OR version STREQUAL "2934" OR version STREQUAL "300")
    set(${out} py39 PARENT_SCOPE)
  else()
    set(${out} py310 PARENT_SCOPE)
  endif()
endfunction()

# Build name: module, host version and Python tag joined by underscores.
function(host_build_name module version out)
  host_py_tag(${version} tag)
  set(${out} ${module}_${version}_${tag} PARENT_SCOPE)
endfunction()

# Sources of one folder, without its tests (tests live under tests/).
function(folder_sources dir out)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# One native module for every host version:
#
#   add_host_module(<module>
#     SOURCES <files...>             compiled once per host version
#     [COMMON_SOURCES <files...>]    read no host record: compiled once, built into every version
#     [DEFINITIONS <defs...>]        compile definitions of the two above
#     [LINK <libs...>]               what the core needs beyond hostdata_<v> (with support, vmath)
#     EXPORTS <version script>       the Linux library's exports
#     [LIBRARY_VERSIONS <vers...>]   versions with a Linux library (default: all)
#     [INSTALL_VERSIONS <vers...>]   Linux libraries shipped (default: all built)
#     [HOST_RESOLVES_UNDEFINED]      the loading process provides some symbols (OpenGL)
#     BINDING <files...>             CPython binding, compiled per host version
#     [COMMON_BINDING <files...>]    binding sources compiled once)
#
# makes, for each host version <v> and its build name <name>:
#   <module>_core_<v>  static: the module's code, for the deliverables and the
#                      tests; it links hostdata_<v>, which sets HOST_VERSION;
#   <name>             the Linux library, build/modules/<name>.so (SONAME the file
#                      name): the whole core, and what it calls of the libraries
#                      below it (static archives give only the objects referred to);
#   <name>_python      the CPython extension module, build/python/<name>.so: the
#                      binding and the whole core, as the library, built against the
#                      Python found at the top level, whose interpreter provides
#                      the Python symbols at import. <MODULE>_BUILD_NAME names it
#                      to its sources.
# A deliverable's dynamic symbols are exactly its version script's: the module's
# map for a library, PyInit_<name> for an extension module. With `local: *`, what
# the static archives carry (support, GLEW, oneTBB) binds inside the deliverable,
# never to a copy the process holds.
function(add_host_module module)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HOST_RESOLVES_UNDEFINED"
    "EXPORTS" "SOURCES;COMMON_SOURCES;DEFINITIONS;LINK;LIBRARY_VERSIONS;INSTALL_VERSIONS;BINDING;COMMON_BINDING")
  if(NOT arg_SOURCES OR NOT arg_EXPORTS OR NOT arg_BINDING OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_host_module(${module}): SOURCES, EXPORTS and BINDING are required")
  endif()
  if(NOT DEFINED arg_LIBRARY_VERSIONS)
    set(arg_LIBRARY_VERSIONS ${HOST_VERSIONS})
  endif()
  if(NOT DEFINED arg_INSTALL_VERSIONS)
    set(arg_INSTALL_VERSIONS ${arg_LIBRARY_VERSIONS})
  endif()
  get_filename_component(arg_EXPORTS ${arg_EXPORTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  string(TOUPPER ${module} upper)

  # A shared library needs a source of its own; the code comes from the core.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${module}_library.cc)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The library's code is the whole ${module} core archive.\n")
  set(library_flags -Wl,--version-script=${arg_EXPORTS})
  if(NOT arg_HOST_RESOLVES_UNDEFINED)
    list(APPEND library_flags -Wl,--no-undefined)
  endif()

  if(arg_COMMON_SOURCES)
    add_library(${module}_common OBJECT ${arg_COMMON_SOURCES})
    target_include_directories(${module}_common PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${module}_common PRIVATE ${arg_DEFINITIONS})
    set(common_objects $<TARGET_OBJECTS:${module}_common>)
  endif()
  if(arg_COMMON_BINDING)
    add_library(${module}_python_common OBJECT ${arg_COMMON_BINDING})
    target_include_directories(${module}_python_common PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${module}_python_common PRIVATE Python3::Module)
    set(common_binding_objects $<TARGET_OBJECTS:${module}_python_common>)
  endif()

  foreach(v ${HOST_VERSIONS})
    set(core ${module}_core_${v})
    add_library(${core} STATIC ${arg_SOURCES} ${common_objects})
    target_compile_definitions(${core} PRIVATE ${arg_DEFINITIONS})
    target_link_libraries(${core} PUBLIC hostdata_${v} ${arg_LINK})
    host_build_name(${module} ${v} name)

    if(v IN_LIST arg_LIBRARY_VERSIONS)
      add_library(${name} SHARED ${stub})
      set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/modules)
      target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>" ${library_flags})
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
      if(v IN_LIST arg_INSTALL_VERSIONS)
        install(TARGETS ${name} LIBRARY DESTINATION .)
      endif()
    endif()

    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}_python.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    PyInit_${name};\n  local: *;\n};\n")
    add_library(${name}_python MODULE ${arg_BINDING} ${common_binding_objects})
    target_compile_definitions(${name}_python PRIVATE ${upper}_BUILD_NAME=${name})
    target_link_libraries(${name}_python PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>" Python3::Module
      -Wl,--version-script=${map})
    set_property(TARGET ${name}_python APPEND PROPERTY LINK_DEPENDS ${map})
    set_target_properties(${name}_python PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python)
  endforeach()
endfunction()
