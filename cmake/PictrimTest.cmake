# GoogleTest for both builds: Debian's packaged library on the host, built from
# Debian's googletest sources with the cross compiler for Windows.
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(PICTRIM_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(PICTRIM_GTEST GTest::gtest GTest::gtest_main)
endif()

get_filename_component(PICTRIM_CORPUS_DEFAULT ${CMAKE_SOURCE_DIR}/../shared/corpus ABSOLUTE)
set(PICTRIM_CORPUS ${PICTRIM_CORPUS_DEFAULT} CACHE PATH "Test pictures")
if(IS_DIRECTORY ${PICTRIM_CORPUS}/pngsuite)
  set(PICTRIM_CORPUS_PRESENT ON)
else()
  set(PICTRIM_CORPUS_PRESENT OFF)
  message(NOTICE "Test pictures not found in ${PICTRIM_CORPUS}: the tests that read them will be skipped (set PICTRIM_CORPUS).")
endif()

# pictrim_test(NAME SOURCES src... LIBS lib... [LABELS label...] [FIXTURES format...]
#              [COUNTS_HEAP] [PREFIX folder])
# One executable per suite and one ctest test per executable, named alike in both
# builds (`ctest -R bitmap_test`); pick cases with --gtest_filter on the executable.
# The label "window" marks suites that open windows (run serially). FIXTURES: the suite
# reads the host build's pictures of each format (pictrim_fixture_folder) from
# PICTRIM_<FORMAT>_FIXTURES, and on the host they are written before it. COUNTS_HEAP: the
# suite counts every heap block (tests/HeapCount.cpp replaces malloc), so it is made for
# the host without sanitizers only, which replace malloc themselves. PREFIX: under Wine
# the suite runs in a prefix of its own (that folder of the build), so no other suite
# touches the registry it reads.
function(pictrim_test name)
  cmake_parse_arguments(T "COUNTS_HEAP" "PREFIX" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(T_COUNTS_HEAP)
    if(WIN32 OR PICTRIM_SANITIZE)
      return()
    endif()
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/HeapCount.cpp)
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/CrashExit.cpp)
  # Every Windows suite carries the program's resources (icon 101, the manifest with
  # common controls 6 and the UTF-8 code page), so it runs as the program does.
  if(WIN32)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app/pictrim.rc)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/app/pictrim.rc PROPERTIES OBJECT_DEPENDS "${PICTRIM_RESOURCE_INPUTS}")
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${PICTRIM_GTEST} pictrim_platform)
  target_compile_definitions(${name} PRIVATE
    PICTRIM_CORPUS="${PICTRIM_CORPUS}"
    PICTRIM_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(format ${T_FIXTURES})
    pictrim_fixture_folder(${format} folder)
    string(TOUPPER ${format} upper)
    target_compile_definitions(${name} PRIVATE PICTRIM_${upper}_FIXTURES="${folder}")
    if(NOT WIN32)
      add_dependencies(${name} ${format}_fixtures)
    endif()
  endforeach()
  if(WIN32 AND T_PREFIX)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run ${CMAKE_BINARY_DIR}/${T_PREFIX} $<TARGET_FILE:${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Window suites share one X display and one desktop: run them one at a time.
  if("window" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# pictrim_fixture_folder(FORMAT VAR): the folder of the pictures of FORMAT that the host
# build writes with Debian's encoders (fixtures/FORMAT of the host build), which the Windows
# build reads from PICTRIM_HOST_BUILD; empty where there is none, and the suites that read
# them skip their cases.
function(pictrim_fixture_folder format var)
  if(NOT WIN32)
    set(${var} ${CMAKE_BINARY_DIR}/fixtures/${format} PARENT_SCOPE)
  elseif(PICTRIM_HOST_BUILD)
    set(${var} ${PICTRIM_HOST_BUILD}/fixtures/${format} PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()
