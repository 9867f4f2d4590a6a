# Every library of the game exposes the headers of its own folder only. They are reached
# through a folder of the library's own in the build tree (layers/<target>/<folder> links to
# the source folder), which becomes the library's public include path. A library therefore
# sees the headers of the libraries it links and nothing else: an include that reaches a
# higher folder fails to compile ("No such file or directory") instead of passing review.
#
# orv_expose_headers(<target> <folder> [TOP_LEVEL_ONLY])
#   TOP_LEVEL_ONLY exposes the headers directly in <folder> and none of its subfolders, for
#   a library whose subfolders hold its private parts (the platform's backends). The
#   library's own sources still reach those through the source root.
function(orv_expose_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 EXPOSE "TOP_LEVEL_ONLY" "" "")
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  # Links only: removing them never touches the source folders they point to.
  file(REMOVE_RECURSE "${root}")
  if(EXPOSE_TOP_LEVEL_ONLY)
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(header IN LISTS headers)
      get_filename_component(name "${header}" NAME)
      file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  else()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
