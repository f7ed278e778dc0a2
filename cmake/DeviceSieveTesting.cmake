# devicesieve_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers each of its tests with CTest.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  # The distribution's GoogleTest libraries are built for the host only, so a
  # cross build compiles its sources, without the project's warning options.
  set(DEVICESIEVE_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
      "GoogleTest sources that a cross build compiles")
  get_directory_property(projectCompileOptions COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${DEVICESIEVE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${projectCompileOptions}")
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# A cross-built test program can only be listed through the emulator, so its
# tests are discovered when CTest runs, where the emulator has been set up.
if(CMAKE_CROSSCOMPILING)
  set(DEVICESIEVE_DISCOVERY_MODE PRE_TEST)
else()
  set(DEVICESIEVE_DISCOVERY_MODE POST_BUILD)
endif()

function(devicesieve_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(WIN32)
    target_compile_options(${name} PRIVATE
      -include ${PROJECT_SOURCE_DIR}/tests/posix_calls_win32.h)
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
                       DISCOVERY_MODE ${DEVICESIEVE_DISCOVERY_MODE})
endfunction()
