# Build options and helpers shared by every folder.

option(R41_WERROR "Treat warnings as errors" ON)
set(R41_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE R41_SANITIZE PROPERTY STRINGS "" address thread)
option(R41_BENCHMARKS "Build the benchmarks" OFF)
option(R41_UNITY "Unity builds: each target's sources compiled in batches" ON)
option(R41_TESTS_CHECK_ONLY
       "Test sources are only compiled for the compiler's warnings, not built into programs" OFF)
option(R41_FUZZ "Build the libFuzzer targets (clang; product code gets coverage instrumentation)" OFF)
option(R41_REQUIRE_TEST_BEDS
       "Stop at the configure step when the tests or a test bed miss a library, instead of leaving them out" OFF)

add_compile_options(-Wall -Wextra)
if(R41_WERROR)
  add_compile_options(-Werror)
endif()

# Unity batches parse the Qt and GoogleTest headers once for several sources, which
# more than halves the build. A name at file scope (also in an unnamed namespace)
# must therefore be unique within its target.
if(R41_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # g++ takes the sources of a batch for headers and would warn about classes that
  # use a type of an unnamed namespace, which is sound in a source file.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Sanitizer trees exist to run the tests: line tables are enough for their reports,
# product code is built at -O1 (what the sanitizers are tuned for) and the tests
# themselves at -O0 (see r41_add_test, in every tree), which keeps them quick to build.
if(R41_SANITIZE)
  foreach(config RELWITHDEBINFO RELEASE DEBUG MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_${config} "-O1 -g1 -DNDEBUG")
  endforeach()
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

# lld links the many test executables several times faster than the default linker.
find_program(R41_LLD ld.lld)
if(R41_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Fuzz targets: the product code carries libFuzzer's coverage instrumentation; test
# executables (marked R41_TEST) do not need it.
if(R41_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "R41_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:R41_TEST>>>:-fsanitize=fuzzer-no-link>")
endif()

find_program(R41_CCACHE ccache)
if(R41_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${R41_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${R41_CCACHE})
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network)
if(R41_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The programs build with what they need to run; the tests and their test beds need
# libraries of their own (scripts/install-packages.sh test). A missing one leaves
# its part out of the build with one line saying so, or, with
# R41_REQUIRE_TEST_BEDS (scripts/test.sh), stops the configure step.
function(r41_left_out what packages)
  if(R41_REQUIRE_TEST_BEDS)
    message(FATAL_ERROR "${what} need the Debian packages ${packages}, which are not installed: "
                        "scripts/install-packages.sh test installs them")
  endif()
  message(STATUS "Left out of the build: ${what} (the Debian packages ${packages} are not installed)")
endfunction()

# R41_TESTS: the tests are built (GoogleTest and Qt's test library are there).
find_package(GTest QUIET)
find_package(Qt6 QUIET COMPONENTS Test)
if(GTest_FOUND AND TARGET GTest::gmock AND Qt6Test_FOUND)
  set(R41_TESTS ON)
  include(GoogleTest)
else()
  set(R41_TESTS OFF)
  r41_left_out("the tests" "libgtest-dev libgmock-dev")
endif()

# The library that shows a process emulated usbfs nodes (Debian package umockdev),
# by the full path where the build found umockdev: the tests and the device host
# load that one, whatever LD_LIBRARY_PATH holds. Empty when umockdev is not there.
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET GLOBAL umockdev-1.0)
if(UMOCKDEV_FOUND)
  pkg_get_variable(R41_UMOCKDEV_LIBDIR umockdev-1.0 libdir)
  set(R41_UMOCKDEV_PRELOAD "${R41_UMOCKDEV_LIBDIR}/libumockdev-preload.so.0")
else()
  set(R41_UMOCKDEV_PRELOAD "")
  r41_left_out("the emulated usbfs nodes (sim/usbfs, r41-devhost --via-usbfs) and their tests" "libumockdev-dev umockdev")
endif()

# A thread-sanitizer tree builds only the tests that exercise threads.
function(r41_thread_tree_only out)
  if(R41_SANITIZE STREQUAL "thread")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The desktops the DESKTOPS tests run on: each font size (points, of the family
# below) at each scale factor, on a screen of 1280 x 1024 at that factor; then
# one more desktop, R41_LARGE_DESKTOP: a large font on a small screen, where the
# forms keep their own font, the windows Qt lays out itself take the desktop's
# and every window opens wholly on the screen. A desktop is named
# <points>pt_x<scale>, followed by _<width>x<height> for a screen of that many
# pixels.
set(R41_DESKTOP_FONT_FAMILY "DejaVu Sans")
set(R41_DESKTOP_FONT_SIZES 9 10 11)
set(R41_DESKTOP_SCALES 1 1.25 2)
set(R41_LARGE_DESKTOP 14pt_x1_1024x768)

# r41_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [THREADED] [QT] [X11] [DESKTOPS] [DESKTOP d] [UMOCKDEV]
#              [KERNEL_PROTECTIONS] [TIMEOUT s])
#   THREADED: the test exercises threads and also runs under ThreadSanitizer.
#   QT:       the test needs a QApplication (offscreen); the shared main creates it.
#   X11:      the test needs a real window (focus, activation): its shared main
#             starts a private Xvfb and creates the QApplication on it (xcb).
#   DESKTOPS: an X11 test run once on each desktop above, the whole executable in
#             one process per desktop (named <name>_<points>pt_x<scale>, labelled
#             'desktop'): the desktop's font reaches Qt through its GTK platform
#             theme (platform/testing/include/testing/Desktop.h).
#   DESKTOP:  an X11 test run on the one desktop named (as above), in one run named
#             <name>_<desktop> and labelled 'desktop'.
#   UMOCKDEV: the test runs with libumockdev-preload loaded, for emulated usbfs nodes
#             (sim/usbfs); it is also labelled 'usbfs'.
#   KERNEL_PROTECTIONS: the executable has suites whose names end in
#             'KernelProtectionsTest', whose tests turn the kernel's protections for
#             shared folders off or read them, settings of the whole machine
#             (testing/KernelProtections.h): each of those tests runs with no other
#             test beside it (RUN_SERIAL), and a run that ran one ends by putting
#             back what a killed one left off (the fixture r41_kernel_protections).
# Every test runs with its own temporary settings, runtime and config folders, and
# finds the source and build trees through R41_SOURCE_DIR and R41_BUILD_DIR
# (see platform/testing/TestEnvironment.cpp).
# r41_add_test_program(<name> <source>...): the executable of a test, built at -O0.
# A tree that only checks the tests' sources (R41_TESTS_CHECK_ONLY) compiles them for
# the compiler's warnings and builds nothing of them: an object library whose
# compiles stop after the checks.
function(r41_add_test_program name)
  if(NOT R41_TESTS)
    return()
  elseif(R41_TESTS_CHECK_ONLY)
    add_library(${name} OBJECT ${ARGN})
    target_compile_options(${name} PRIVATE -fsyntax-only)
  else()
    add_executable(${name} ${ARGN})
    target_compile_options(${name} PRIVATE -O0)
  endif()
  set_target_properties(${name} PROPERTIES R41_TEST TRUE)
endfunction()

function(r41_add_test name)
  cmake_parse_arguments(T "THREADED;QT;X11;DESKTOPS;UMOCKDEV;KERNEL_PROTECTIONS" "TIMEOUT;DESKTOP" "SOURCES;LIBS;LABELS"
                        ${ARGN})
  r41_thread_tree_only(thread_tree)
  if(NOT R41_TESTS OR (thread_tree AND NOT T_THREADED) OR (T_UMOCKDEV AND NOT UMOCKDEV_FOUND))
    return()
  endif()
  r41_add_test_program(${name} ${T_SOURCES})
  if(T_X11 OR T_DESKTOPS OR T_DESKTOP)
    target_link_libraries(${name} PRIVATE r41_testmain_x11)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE r41_testmain_qt)
  else()
    target_link_libraries(${name} PRIVATE r41_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(R41_TESTS_CHECK_ONLY)
    set_property(GLOBAL APPEND PROPERTY R41_ALL_TESTS ${name})
    return()
  endif()
  set(labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY R41_THREADED_TESTS ${name})
  endif()
  # A test that starts a device host can run again with its instruments on the
  # libusb path (R41_DEVHOST_VIA_USBFS=1, see devhost/tests/HostProcess.h).
  if("r41_devhost_testhost" IN_LIST T_LIBS)
    list(APPEND labels devhost)
  endif()
  set(environment "")
  if(T_UMOCKDEV)
    list(APPEND labels usbfs)
    set(environment ENVIRONMENT "LD_PRELOAD=${R41_UMOCKDEV_PRELOAD}")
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
  if(T_DESKTOPS OR T_DESKTOP)
    list(APPEND labels desktop)
    list(JOIN labels "+" labels)
    if(T_DESKTOPS)
      foreach(points IN LISTS R41_DESKTOP_FONT_SIZES)
        foreach(scale IN LISTS R41_DESKTOP_SCALES)
          r41_add_desktop_run(${name} ${points}pt_x${scale} "${labels}" ${T_TIMEOUT})
        endforeach()
      endforeach()
      r41_add_desktop_run(${name} ${R41_LARGE_DESKTOP} "${labels}" ${T_TIMEOUT})
    else()
      r41_add_desktop_run(${name} ${T_DESKTOP} "${labels}" ${T_TIMEOUT})
    endif()
    set_property(GLOBAL APPEND PROPERTY R41_ALL_TESTS ${name})
    return()
  endif()
  list(JOIN labels "+" labels)
  set(others_only "")
  if(T_KERNEL_PROTECTIONS)
    gtest_discover_tests(${name}
      TEST_FILTER "*KernelProtectionsTest.*"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} RUN_SERIAL TRUE FIXTURES_REQUIRED r41_kernel_protections
                 ${environment})
    set(others_only TEST_FILTER "-*KernelProtectionsTest.*")
  endif()
  gtest_discover_tests(${name}
    ${others_only}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ${environment})
  set_property(GLOBAL APPEND PROPERTY R41_ALL_TESTS ${name})
endfunction()

# One run of a test executable on a desktop named as above: its font, scale factor
# and screen reach the run through the environment (testing/Desktop.h).
function(r41_add_desktop_run name desktop labels timeout)
  if(NOT desktop MATCHES "^([0-9.]+)pt_x([0-9.]+)(_([0-9]+x[0-9]+))?$")
    message(FATAL_ERROR "${name}: '${desktop}' names no desktop (<points>pt_x<scale>[_<width>x<height>])")
  endif()
  set(environment "R41_DESKTOP_FONT=${R41_DESKTOP_FONT_FAMILY} ${CMAKE_MATCH_1}" "QT_SCALE_FACTOR=${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_4)
    list(APPEND environment "R41_DESKTOP_SCREEN=${CMAKE_MATCH_4}")
  endif()
  set(run ${name}_${desktop})
  add_test(NAME ${run} COMMAND ${name})
  set_tests_properties(${run} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# r41_add_benchmark(<name> SOURCES ... [LIBS ...]): built only with R41_BENCHMARKS=ON.
function(r41_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT R41_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # testing/BenchmarkFigures.h: the figures scripts/bench.sh shows.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/testing/include)
  set_property(GLOBAL APPEND PROPERTY R41_BENCHMARKS ${name})
endfunction()

# r41_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <folder>): a libFuzzer target,
# built only with R41_FUZZ=ON. <folder> (in the source tree) holds its seed corpus.
# The test 'fuzz_<name>' (label 'fuzz') runs it for R41_FUZZ_SECONDS on the seeds,
# collecting new inputs in the build tree, never in the source tree;
# scripts/fuzz.sh runs the targets for longer.
set(R41_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs")
function(r41_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT R41_FUZZ)
    return()
  endif()
  if(NOT F_CORPUS OR NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
    message(FATAL_ERROR "r41_add_fuzzer(${name}): CORPUS must name a folder beside it")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  set(found ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_COMMAND} -E env R41_FUZZ_TARGET=$<TARGET_FILE:${name}>
            ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh ${found} ${seeds} ${R41_FUZZ_SECONDS})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY R41_FUZZERS ${name})
  set_property(GLOBAL APPEND PROPERTY R41_FUZZ_CORPORA "${name}=${seeds}")
endfunction()

# Aggregate targets: 'all_tests' and 'threaded_tests' build just the test executables
# (and what they depend on).
function(r41_finish_test_targets)
  get_property(all GLOBAL PROPERTY R41_ALL_TESTS)
  get_property(threaded GLOBAL PROPERTY R41_THREADED_TESTS)
  get_property(fuzzers GLOBAL PROPERTY R41_FUZZERS)
  get_property(benchmarks GLOBAL PROPERTY R41_BENCHMARKS)
  add_custom_target(benchmarks)
  if(benchmarks)
    add_dependencies(benchmarks ${benchmarks})
  endif()
  # scripts/bench.sh runs these.
  list(JOIN benchmarks "\n" benchmark_list)
  file(WRITE ${CMAKE_BINARY_DIR}/benchmarks.txt "${benchmark_list}\n")
  add_custom_target(all_tests)
  add_custom_target(threaded_tests)
  add_custom_target(fuzzers)
  if(fuzzers)
    add_dependencies(fuzzers ${fuzzers})
  endif()
  # scripts/fuzz.sh finds the targets and their seed folders here.
  get_property(corpora GLOBAL PROPERTY R41_FUZZ_CORPORA)
  list(JOIN corpora "\n" corpora)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${corpora}\n")
  if(all)
    add_dependencies(all_tests ${all})
  endif()
  if(threaded)
    add_dependencies(threaded_tests ${threaded})
  endif()
endfunction()
