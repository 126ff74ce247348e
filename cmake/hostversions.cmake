# The host versions every module is built for, as they appear in build names.
set(HOST_VERSIONS 293 2934 300 310 320 330)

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
