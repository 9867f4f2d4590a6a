# Every library of the game exposes the headers of its own folder only. They are reached
# through a folder of the library's own in the build tree (layers/<target>/<folder> links to
# the source folder), which becomes the library's public include path. A library therefore
# sees the headers of the libraries it links and nothing else: an include that reaches a
# higher folder fails to compile ("No such file or directory") instead of passing review.
#
# orv_expose_headers(<target> <folder> [HEADERS <file names>])
#   HEADERS exposes only the named headers directly in <folder>, for a library that shares
#   its folder with another or whose subfolders hold its private parts (the platform's).
function(orv_expose_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 EXPOSE "" "" "HEADERS")
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  # Links only: removing them never touches the source folders they point to.
  file(REMOVE_RECURSE "${root}")
  if(EXPOSE_HEADERS)
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(name IN LISTS EXPOSE_HEADERS)
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}/${name}" "${root}/${folder}/${name}" SYMBOLIC)
    endforeach()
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
