# Third-party C libraries, one version in both builds: Debian's -dev packages on the host;
# for the Windows build the same versions, built as static i686 libraries from Debian's
# source packages by tools/build-libraries into a cache outside the source tree.
#
# pictrim_third_party(NAME ARCHIVE HOST_TARGET) makes the interface target pictrim_NAME:
# lib/libARCHIVE.a of the built library on Windows, HOST_TARGET on the host. The Windows
# build lists each library's name and version in generated/libraries.txt for the release.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tools/build-libraries)

function(pictrim_third_party name archive host_target)
  add_library(pictrim_${name} INTERFACE)
  if(NOT WIN32)
    target_link_libraries(pictrim_${name} INTERFACE ${host_target})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/build-libraries ${name}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT EXISTS ${prefix}/lib/lib${archive}.a)
    message(FATAL_ERROR "tools/build-libraries ${name} did not give the library")
  endif()
  target_include_directories(pictrim_${name} SYSTEM INTERFACE ${prefix}/include)
  target_link_libraries(pictrim_${name} INTERFACE ${prefix}/lib/lib${archive}.a)
  file(STRINGS ${prefix}/version version)
  message(STATUS "Third-party library: ${version} (${prefix})")
  pictrim_list_library("${version}")
endfunction()

# Adds a line to generated/libraries.txt.
function(pictrim_list_library text)
  set_property(GLOBAL APPEND PROPERTY PICTRIM_LIBRARY_VERSIONS "${text}")
  get_property(versions GLOBAL PROPERTY PICTRIM_LIBRARY_VERSIONS)
  list(JOIN versions "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/libraries.txt "${lines}\n")
endfunction()

if(WIN32)
  # Linked statically from Debian's mingw package.
  pictrim_list_library("zlib ${ZLIB_VERSION_STRING}")
else()
  find_package(JPEG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()
pictrim_third_party(jpeg jpeg JPEG::JPEG)
pictrim_third_party(lcms2 lcms2 PkgConfig::LCMS2)
