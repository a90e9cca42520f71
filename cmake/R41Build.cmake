# Build options and helpers shared by every folder.

option(R41_WERROR "Treat warnings as errors" ON)
set(R41_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE R41_SANITIZE PROPERTY STRINGS "" address thread)
option(R41_BENCHMARKS "Build the benchmarks" OFF)

add_compile_options(-Wall -Wextra)
if(R41_WERROR)
  add_compile_options(-Werror)
endif()

if(R41_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(R41_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT R41_SANITIZE STREQUAL "")
  message(FATAL_ERROR "R41_SANITIZE must be empty, 'address' or 'thread'")
endif()

find_program(R41_CCACHE ccache)
if(R41_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${R41_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${R41_CCACHE})
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
if(R41_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# A thread-sanitizer tree builds only the tests that exercise threads.
function(r41_thread_tree_only out)
  if(R41_SANITIZE STREQUAL "thread")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# r41_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [THREADED] [QT] [TIMEOUT s])
#   THREADED: the test exercises threads and also runs under ThreadSanitizer.
#   QT:       the test needs a QApplication (offscreen); the shared main creates it.
# Every test runs with its own temporary settings, runtime and config folders, and
# finds the source and build trees through R41_SOURCE_DIR and R41_BUILD_DIR
# (see platform/testing/TestEnvironment.cpp).
function(r41_add_test name)
  cmake_parse_arguments(T "THREADED;QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  r41_thread_tree_only(thread_tree)
  if(thread_tree AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE r41_testmain_qt)
  else()
    target_link_libraries(${name} PRIVATE r41_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  set(labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY R41_THREADED_TESTS ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT labels)
    set(labels unlabelled)
  endif()
  # The discovery script flattens its properties into one list, which splits a
  # list of labels and shifts the properties after it. The labels are therefore
  # joined into one ("tarnveil+threaded"); ctest -L takes a regular expression, so
  # "-L threaded" still selects that test.
  list(JOIN labels "+" labels)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  set_property(GLOBAL APPEND PROPERTY R41_ALL_TESTS ${name})
endfunction()

# r41_add_benchmark(<name> SOURCES ... [LIBS ...]): built only with R41_BENCHMARKS=ON.
function(r41_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT R41_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Aggregate targets: 'all_tests' and 'threaded_tests' build just the test executables
# (and what they depend on).
function(r41_finish_test_targets)
  get_property(all GLOBAL PROPERTY R41_ALL_TESTS)
  get_property(threaded GLOBAL PROPERTY R41_THREADED_TESTS)
  add_custom_target(all_tests)
  add_custom_target(threaded_tests)
  if(all)
    add_dependencies(all_tests ${all})
  endif()
  if(threaded)
    add_dependencies(threaded_tests ${threaded})
  endif()
endfunction()
