# Build helpers shared by every folder.
#
# korvan_library(<target> [DEPS <targets/libs>...])
#   A static library from every *.cpp in the current folder except *_test.cpp, *_bench.cpp and a
#   program's main.cpp. Headers are included from the project root: #include "platform/ini/ini.h".
# korvan_program(<program> <library>)
#   The program built from the folder's main.cpp and its library, so that the library (and every test
#   linked with it) holds no main().
# korvan_tests(<target> [SKIPPABLE] [DEPS ...] [NEEDS <targets>...] [ENV <VAR=value>...]
#              [FIXTURES <names>...])
#   One GoogleTest program and one CTest test per *_test.cpp in the current folder, linked with <target>
#   and the test-support library; NEEDS names targets built before the tests (programs and libraries
#   they start or load). SKIPPABLE (implied by FIXTURES): a test that skipped because its peer or
#   outside program is missing shows as skipped, not passed.

function(korvan_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|/main)\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

function(korvan_program name lib)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${lib})
endfunction()

function(korvan_tests lib)
  if(NOT KORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SKIPPABLE" "" "DEPS;NEEDS;ENV;FIXTURES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    add_executable(${n} ${t})
    target_link_libraries(${n} PRIVATE ${lib} ${A_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    if(A_NEEDS)
      add_dependencies(${n} ${A_NEEDS})
    endif()
    add_test(NAME ${n} COMMAND ${n})
    set_tests_properties(${n} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "KORVAN_SOURCE_DIR=${PROJECT_SOURCE_DIR};KORVAN_BINARY_DIR=${PROJECT_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;${A_ENV}")
    if(A_FIXTURES)
      set_tests_properties(${n} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
    endif()
    if(A_SKIPPABLE OR A_FIXTURES)
      # A test whose peer is missing skips (outside CI); ctest then shows it as skipped, not passed.
      set_tests_properties(${n} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
  endforeach()
endfunction()

# korvan_peer(<name>): CTest fixture that starts tests/peers/<name>.sh start <state dir> before the tests
# that require fixture <name>, and stops it after them. The state dir is build/peers/<name>; the script
# writes what the tests need there (a port file, sockets, settings). Folders that share a peer may each
# call it; the fixture is made once.
function(korvan_peer name)
  get_property(made GLOBAL PROPERTY korvan_peer_${name})
  if(NOT KORVAN_TESTS OR made)
    return()
  endif()
  set_property(GLOBAL PROPERTY korvan_peer_${name} TRUE)
  set(dir ${PROJECT_BINARY_DIR}/peers/${name})
  add_test(NAME peer_${name}_start COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/${name}.sh start ${dir})
  add_test(NAME peer_${name}_stop COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/${name}.sh stop ${dir})
  set_tests_properties(peer_${name}_start PROPERTIES FIXTURES_SETUP ${name})
  set_tests_properties(peer_${name}_stop PROPERTIES FIXTURES_CLEANUP ${name})
endfunction()
