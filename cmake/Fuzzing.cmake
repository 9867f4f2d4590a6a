# Fuzz targets: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# built outside the project's compiler. Each target gets a bounded run from its seeds in
# ctest, and joins the list that `make fuzz` runs for a long time
# (${CMAKE_BINARY_DIR}/fuzz-targets.txt, one "name binary corpus seeds max_len" a line).

find_program(ORV_FUZZ_CLANGXX NAMES clang++ clang++-14 REQUIRED)
add_custom_target(fuzz_targets)

# orv_add_fuzz_target(<name>
#   SOURCES <files compiled into the fuzzer, the one defining LLVMFuzzerTestOneInput first>
#   HEADERS <files whose change rebuilds it>
#   SEEDS <directory of checked-in inputs, never written to>
#   RUNS <inputs of the ctest run>  MAX_LEN <largest input in bytes>
#   [TEST_NAME <name of the ctest run, the target's name if not given>]
#   [LINK <further libraries and link options>])
function(orv_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "SEEDS;RUNS;MAX_LEN;TEST_NAME" "SOURCES;HEADERS;LINK")
  if(NOT FUZZ_TEST_NAME)
    set(FUZZ_TEST_NAME ${name})
  endif()
  set(binary "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${ORV_FUZZ_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR} ${FUZZ_SOURCES} ${FUZZ_LINK} -o ${binary}
    DEPENDS ${FUZZ_SOURCES} ${FUZZ_HEADERS}
    COMMENT "Building the ${name} fuzz target with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${binary})
  add_dependencies(fuzz_targets ${name})
  # New inputs go to a corpus in the build tree; the seeds in the source tree stay as they are.
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${FUZZ_TEST_NAME}
    COMMAND ${CMAKE_COMMAND} -E env UBSAN_OPTIONS=halt_on_error=1
            ${binary} -runs=${FUZZ_RUNS} -seed=1 -max_len=${FUZZ_MAX_LEN} -timeout=10
            -rss_limit_mb=1024 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
            ${corpus} ${FUZZ_SEEDS})
  set_property(GLOBAL APPEND PROPERTY ORV_FUZZ_TARGETS
               "${name} ${binary} ${corpus} ${FUZZ_SEEDS} ${FUZZ_MAX_LEN}")
endfunction()

# Written once every folder has registered its targets.
function(orv_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY ORV_FUZZ_TARGETS)
  list(JOIN targets "\n" lines)
  file(WRITE "${CMAKE_BINARY_DIR}/fuzz-targets.txt" "${lines}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orv_write_fuzz_target_list)
