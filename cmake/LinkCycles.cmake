# korvan_check_link_cycles()
#   Fails the configuration when the project's own targets link each other in a circle. CMake accepts
#   such a circle among static libraries (it repeats them on the link line), so nothing else would
#   stop one: a library that links a library that links it back can no longer be built, tested or
#   reasoned about on its own. Call it once at the end of the top-level CMakeLists.txt, when every
#   target and every target_link_libraries() call is known. Only targets made in this build count;
#   imported and system libraries end no circle.

# The targets made in a folder and every folder below it.
function(korvan_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    korvan_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The project's targets that <target> links: its own link list and what it hands on to its users
# ($<LINK_ONLY:x> is x). Other generator expressions and the markers CMake puts around links made
# from another folder (::@...) are left out.
function(korvan_linked_targets target known out)
  get_target_property(own ${target} LINK_LIBRARIES)
  get_target_property(handed ${target} INTERFACE_LINK_LIBRARIES)
  set(linked)
  foreach(item IN LISTS own handed)
    if(item MATCHES "^\\$<LINK_ONLY:([^<>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "^::@" OR item MATCHES "\\$<")
      continue()
    endif()
    if(item IN_LIST known AND NOT item IN_LIST linked)
      list(APPEND linked ${item})
    endif()
  endforeach()
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

function(korvan_check_link_cycles)
  korvan_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    korvan_linked_targets(${t} "${targets}" edges_${t})
    set(state_${t} new)
  endforeach()
  # Depth-first walk with an explicit stack; a target met again while it is still on the stack closes
  # a circle, which is the stack from that target on. Every circle the walk meets is named.
  set(found "")
  foreach(start ${targets})
    if(NOT state_${start} STREQUAL "new")
      continue()
    endif()
    set(stack ${start})
    set(state_${start} open)
    set(next_${start} 0)
    while(stack)
      list(GET stack -1 top)
      list(LENGTH edges_${top} count)
      if(next_${top} LESS count)
        list(GET edges_${top} ${next_${top}} dep)
        math(EXPR next_${top} "${next_${top}} + 1")
        if(state_${dep} STREQUAL "open")
          list(FIND stack ${dep} from)
          list(SUBLIST stack ${from} -1 circle)
          list(APPEND circle ${dep})
          list(JOIN circle " -> " shown)
          string(APPEND found "  ${shown}\n")
        elseif(state_${dep} STREQUAL "new")
          list(APPEND stack ${dep})
          set(state_${dep} open)
          set(next_${dep} 0)
        endif()
      else()
        list(POP_BACK stack)
        set(state_${top} done)
      endif()
    endwhile()
  endforeach()
  if(found)
    message(FATAL_ERROR "Link cycle among the project's targets:\n${found}"
                        "A library must not link, directly or through others, a library that links it back: "
                        "move what both need into a library below them.")
  endif()
endfunction()
