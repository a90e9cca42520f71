# Building control libraries.
#
# r41_add_control(<target> SOURCES <files>... [LIBS <libraries>...]
#                 [OUTPUT_NAME <name>] [NO_BUILD_REGISTRY])
#   Builds a control library (a shared library in <build>/lib that uses
#   R41_CONTROL_LIBRARY from automation/ControlLibrary.h), linked with
#   r41_automation and LIBS. Only the entry points are exported. After every link the
#   build registers the library into the build tree's class registry
#   (<build>/lib/r41-classes.ini), where hosts look after the per-user registry, so a
#   fresh build needs no registration step. NO_BUILD_REGISTRY leaves that out.
#
# r41_use_controls(<target> <control targets>...)
#   For hosts and tests that create the controls at run time (they do not link
#   them): the controls are built, and registered, before <target>.

set(R41_BUILD_CLASS_REGISTRY ${CMAKE_BINARY_DIR}/lib/r41-classes.ini
    CACHE INTERNAL "The build tree's class registry")

function(r41_add_control target)
  cmake_parse_arguments(C "NO_BUILD_REGISTRY" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${C_SOURCES})
  target_link_libraries(${target} PRIVATE r41_automation ${C_LIBS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  if(C_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${C_OUTPUT_NAME})
  endif()
  if(NOT C_NO_BUILD_REGISTRY)
    add_dependencies(${target} r41-regsvr)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND r41-regsvr --registry ${R41_BUILD_CLASS_REGISTRY} $<TARGET_FILE:${target}>
      COMMENT "Registering ${target} in the build tree's class registry"
      VERBATIM)
  endif()
endfunction()

function(r41_use_controls target)
  # A thread-sanitizer tree leaves out the tests that do not exercise threads.
  if(NOT TARGET ${target})
    return()
  endif()
  if(ARGN)
    add_dependencies(${target} ${ARGN})
  endif()
endfunction()
