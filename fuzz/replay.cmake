# The corpus replay test links every fuzz target's body (listed in
# fuzz/targets.txt) without the fuzzer driver; included from tests/.
file(STRINGS ${CMAKE_SOURCE_DIR}/fuzz/targets.txt TAMZEL_FUZZ_TARGETS REGEX "^[a-z0-9_]+$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets.txt)
if(TARGET test_fuzz_replay)
  target_sources(test_fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/fuzz_target.cc)
  foreach(t ${TAMZEL_FUZZ_TARGETS})
    target_sources(test_fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/${t}_fuzz.cc)
  endforeach()
endif()
