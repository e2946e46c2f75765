# korvan_lazy_link(<target> <shared library path>...)
#   Links <target> with the stubs of each library (see lazy.h) in place of the library itself: the
#   target korvan_lazy_<name>, <name> taken from the file name (libgdk_pixbuf-2.0.so: gdk_pixbuf_2_0),
#   generated at build time from that very file. Each start of the job tool loaded 77 libraries that
#   few jobs use; with the stubs a job loads only what it calls.
include_guard(GLOBAL)

function(korvan_lazy_target library out)
  get_filename_component(file ${library} NAME)
  string(REGEX REPLACE "^lib" "" name ${file})
  string(REGEX REPLACE "\\.so(\\..*)?$" "" name ${name})
  string(MAKE_C_IDENTIFIER ${name} name)
  set(target korvan_lazy_${name})
  set(${out} ${target} PARENT_SCOPE)
  if(TARGET ${target})
    return()
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    # The stubs are x86-64 assembly: on other processors the library is linked as before and loaded at
    # each start.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${library})
    return()
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lazy_stubs.cmake)
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${target}.s)
  add_custom_command(
    OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DLIBRARY=${library} -DOUTPUT=${stubs} -DNM=${CMAKE_NM}
            -DOBJDUMP=${CMAKE_OBJDUMP} -P ${script}
    DEPENDS ${script} ${library}
    COMMENT "Generating the stubs of ${file}"
    VERBATIM)
  add_library(${target} STATIC ${stubs})
  # Plain assembly: the project's C++ options (sanitizers, warnings) mean nothing to it, nor does
  # CMake's dependency option to clang.
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  if(CMAKE_ASM_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-unused-command-line-argument)
  endif()
  target_link_libraries(${target} PUBLIC platform_lazy)
endfunction()

function(korvan_lazy_link target)
  foreach(library ${ARGN})
    korvan_lazy_target(${library} stubs)
    target_link_libraries(${target} PUBLIC ${stubs})
  endforeach()
endfunction()
