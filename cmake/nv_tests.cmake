# Test programs: one GoogleTest program per subsystem, registered with ctest.
# nv_add_test(name SOURCES ... LIBS ...) for tests that need no display;
# nv_add_gui_test(...) for windowed and OpenGL tests, which always run on a
# private Xvfb display of their own. Every test program keeps off the
# network (tests/common/test_offline.cpp).
set(NV_TEST_ENV "NV_UPDATE_URL=" "NV_UPDATE_FALLBACK_URL=" "NV_HOME_PAGE_URL=http://127.0.0.1:9/norvelith/")
# The accessibility client library answers a timed-out call by releasing a
# null reply, which the bus library treats as fatal by default; as a warning
# the program checks retry the call instead of aborting on a busy machine.
list(APPEND NV_TEST_ENV "DBUS_FATAL_WARNINGS=0")
# The offline addresses are compiled once and their object linked into every
# test program (an object, not an archive member, so that its start-up code
# is always kept).
add_library(nv_test_offline OBJECT ${CMAKE_SOURCE_DIR}/tests/common/test_offline.cpp)
if(NV_SANITIZE)
  list(APPEND NV_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  # This sanitizer runtime guesses the bounds of a thread-local block that a
  # loaded library allocates from a header layout of an old C library. With
  # today's C library, a block that happens to start 16 bytes into a page
  # makes it read the allocator's own chunk header as those bounds, and the
  # leak checker then scans a bogus range at exit and faults ("Tracer caught
  # signal 11"). Any other block it records with no bounds and never scans,
  # so turning the tracking off takes nothing from the leak check but that
  # fault.
  list(APPEND NV_TEST_ENV "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

# Test programs compile their sources eight to a unit: the headers they share
# (the toolkit, GoogleTest, Eigen, the engines' own) are read and their
# templates made once a batch instead of once a file, which is most of a cold
# build's time on a small machine. A batch is one translation unit, so the
# helpers of files in one program must not clash: a file whose helpers share
# names with another's keeps them, and its tests, in a namespace named after
# the file.
option(NV_UNITY_TESTS "Compile test programs in batches of source files" ON)
function(nv_test_compile name)
  # The tests' own code (harness, fixtures, checks) at -O1: it compiles in
  # about three quarters of the time of -O2 and runs little itself; the
  # libraries under test keep the build's optimisation.
  #
  # In the sanitizer build the tests' own code is not optimised at all: with
  # the instrumentation it then compiles in a third of the time, and the
  # libraries under test, which the memory checks are about, keep theirs.
  if(NV_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  else()
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
  if(NV_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A test's class derives from its file's fixture, which lives in that
    # file's anonymous namespace: within a batch GCC would warn of it.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# SHARDS n (optional) registers a long program as n ctest entries
# name_1ofn ... name_nofn, each running its share of the cases through
# GoogleTest's sharding, so that ctest runs them side by side and no entry
# nears its time limit on a busy machine.
function(nv_register_test name shards env)
  if(NOT shards OR shards LESS 2)
    add_test(NAME ${name} COMMAND ${ARGN})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(k RANGE ${last})
    math(EXPR shown "${k} + 1")
    add_test(NAME ${name}_${shown}of${shards} COMMAND ${ARGN})
    set_tests_properties(${name}_${shown}of${shards} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${k}")
  endforeach()
endfunction()

function(nv_add_test name)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:nv_test_offline>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  nv_test_compile(${name})
  # No display at all: nothing of these tests may reach the caller's.
  nv_register_test(${name} "${T_SHARDS}" "${NV_TEST_ENV};DISPLAY=;WAYLAND_DISPLAY=" ${name})
endfunction()

# SCREEN WxHxD (optional) gives the display another size than the usual
# 1600x1200x24.
function(nv_add_gui_test name)
  cmake_parse_arguments(T "" "SHARDS;SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:nv_test_offline>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  nv_test_compile(${name})
  set(screen)
  if(T_SCREEN)
    set(screen --screen ${T_SCREEN})
  endif()
  nv_register_test(${name} "${T_SHARDS}" "${NV_TEST_ENV}"
    ${CMAKE_SOURCE_DIR}/scripts/with-display.sh ${screen} $<TARGET_FILE:${name}>)
  # The default volume colour mappings beside the program, where a main
  # window built in the test looks for them at start-up: copied once a
  # folder, before its programs link, as programs of one folder link side by
  # side and copies of their own into one place would collide.
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "nv_volumes_${folder}" copy)
  if(NOT TARGET ${copy})
    add_custom_target(${copy} COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/runtime/volumes
                      ${CMAKE_CURRENT_BINARY_DIR}/volumes)
  endif()
  add_dependencies(${name} ${copy})
endfunction()
