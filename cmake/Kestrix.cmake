# Shared build settings and helpers for every Kestrix target.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
include(GoogleTest)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

option(KX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz preset (clang): everything gets libFuzzer's coverage hooks and ASan and
# UBSan; only the fuzz targets (tests/fuzz) link the fuzzer's main.
option(KX_FUZZ "Build the fuzz targets with libFuzzer, ASan and UBSan (clang)" OFF)
if(KX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

option(KX_TSAN "Build with ThreadSanitizer" OFF)
if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every source includes headers by their path from the repository root,
# e.g. #include "platform/com/bstr.h".
include_directories(${PROJECT_SOURCE_DIR})

# kx_add_test(NAME SOURCES ... LIBS ...): a GoogleTest binary whose cases ctest
# runs one per process, each with a private KESTRIX_HOME (see tests/support).
function(kx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} kx_testmain GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KX_BUILD_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# kx_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark binary in bench/.
function(kx_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KX_BUILD_DIR="${CMAKE_BINARY_DIR}")
endfunction()
