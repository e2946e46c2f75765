# Build helpers shared by every folder.
#
# korvan_library(<target> [DEPS <targets/libs>...] [EXCLUDE <files>...])
#   A static library from every *.cpp in the current folder except *_test.cpp, *_bench.cpp and a
#   program's main.cpp. Headers are included from the project root: #include "platform/ini/ini.h".
#   EXCLUDE names files of the folder that another target of it builds (tool/: the dispatch).
# korvan_program(<program> <library>)
#   The program built from the folder's main.cpp and its library, so that the library (and every test
#   linked with it) holds no main().
# korvan_tests(<target> [SKIPPABLE] [DEPS ...] [NEEDS <targets>...] [ENV <VAR=value>...]
#              [FIXTURES <names>...] [PROGRAM <name>] [SEPARATE <tests>...] [SLOW <tests>...])
#   One GoogleTest program for the folder, <target>_tests (or PROGRAM), from every *_test.cpp in it,
#   linked with <target> and the test-support library; and still one CTest test per *_test.cpp, named
#   after the file, that runs only that file's tests (--korvan_file=<file>). One program per folder
#   keeps the number of link steps small. SEPARATE names tests (file names without .cpp) that get a
#   program of their own, for a test that must run from its own file or folder. NEEDS names targets
#   built before the tests (programs and libraries they start or load). SKIPPABLE (implied by
#   FIXTURES): a test that skipped because its peer or outside program is missing shows as skipped,
#   not passed.
#   Labels: "peers" for tests that need a peer fixture or start a peer server of their own, "slow" for
#   the tests named in SLOW, "unit" for every other one (ctest -L unit runs the quick set while
#   working). The SLOW tests are started first on a run without earlier times (COST).

function(korvan_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|/main)\\.cpp$")
  if(A_EXCLUDE)
    list(TRANSFORM A_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM srcs ${A_EXCLUDE})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

function(korvan_program name lib)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${lib})
endfunction()

# Whether a test file starts a peer server of its own (FTP, HTTP, SMTP, POP3, a spooler ...): itself or
# through its folder's *_test_support.h.
function(korvan_uses_peer file out)
  set(peer "tests/support/(peer|ftp_peer|mariadb_peer|spooler|mail_reader)\\.h|KORVAN_MISSING_PEER")
  file(READ ${file} text)
  set(found FALSE)
  if(text MATCHES "${peer}")
    set(found TRUE)
  else()
    string(REGEX MATCHALL "#include \"[^\"]*_test_support\\.h\"" includes "${text}")
    foreach(include ${includes})
      string(REGEX REPLACE "#include \"([^\"]*)\"" "\\1" header "${include}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
        file(READ ${PROJECT_SOURCE_DIR}/${header} support)
        if(support MATCHES "${peer}")
          set(found TRUE)
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(korvan_tests lib)
  if(NOT KORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SKIPPABLE" "PROGRAM" "DEPS;NEEDS;ENV;FIXTURES;SEPARATE;SLOW" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  set(program ${lib}_tests)
  if(A_PROGRAM)
    set(program ${A_PROGRAM})
  endif()
  set(shared)
  set(programs)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    if(n IN_LIST A_SEPARATE)
      add_executable(${n} ${t})
      list(APPEND programs ${n})
    else()
      list(APPEND shared ${t})
    endif()
  endforeach()
  if(shared)
    add_executable(${program} ${shared})
    list(APPEND programs ${program})
  endif()
  foreach(p ${programs})
    target_link_libraries(${p} PRIVATE ${lib} ${A_DEPS} test_support korvan_test_main GTest::gtest GTest::gmock)
    target_precompile_headers(${p} REUSE_FROM korvan_test_pch)
    target_compile_options(${p} PRIVATE -pthread ${KORVAN_TEST_WARNING_OPTIONS} ${KORVAN_TEST_OPTIMISATION})
    if(A_NEEDS)
      add_dependencies(${p} ${A_NEEDS})
    endif()
  endforeach()

  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    get_filename_component(file ${t} NAME)
    if(n IN_LIST A_SEPARATE)
      add_test(NAME ${n} COMMAND ${n})
    else()
      add_test(NAME ${n} COMMAND ${program} --korvan_file=${file})
    endif()
    set_tests_properties(${n} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "KORVAN_SOURCE_DIR=${PROJECT_SOURCE_DIR};KORVAN_BINARY_DIR=${PROJECT_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;${A_ENV}")
    set(labels)
    if(A_FIXTURES)
      set_tests_properties(${n} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
    endif()
    korvan_uses_peer(${t} peer)
    if(A_FIXTURES OR peer)
      list(APPEND labels peers)
    endif()
    if(n IN_LIST A_SLOW)
      list(APPEND labels slow)
      # The long ones start first where ctest has no times of an earlier run (a fresh clone, CI), so
      # that none of them is left running alone at the end.
      set_tests_properties(${n} PROPERTIES COST 1000)
    elseif(NOT labels)
      list(APPEND labels unit)
    endif()
    set_tests_properties(${n} PROPERTIES LABELS "${labels}")
    if(A_SKIPPABLE OR A_FIXTURES)
      # A test whose peer is missing skips (outside CI); ctest then shows it as skipped, not passed.
      set_tests_properties(${n} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
  endforeach()
endfunction()

# What every test program shares: the main() that picks one file's tests, and the precompiled
# GoogleTest and standard headers (made once, used by every test program).
function(korvan_test_common)
  if(NOT KORVAN_TESTS OR TARGET korvan_test_main)
    return()
  endif()
  add_library(korvan_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/test_main.cpp)
  target_link_libraries(korvan_test_main PUBLIC GTest::gtest GTest::gmock)
  add_library(korvan_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  # Compiled as the test programs are (-fPIE, not a library's -fPIC; -pthread, which some libraries
  # add to their users), or GCC refuses the header.
  set_target_properties(korvan_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(korvan_test_pch PRIVATE -fPIE -pthread ${KORVAN_TEST_OPTIMISATION})
  target_link_libraries(korvan_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(korvan_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <set> <sstream> <string> <string_view> <thread> <utility> <variant> <vector>)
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
  set_tests_properties(peer_${name}_start PROPERTIES FIXTURES_SETUP ${name} LABELS peers)
  set_tests_properties(peer_${name}_stop PROPERTIES FIXTURES_CLEANUP ${name} LABELS peers)
endfunction()
