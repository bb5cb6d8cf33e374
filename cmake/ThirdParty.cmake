# Third-party libraries, one version in every build: static libraries built from Debian's
# source packages by tools/build-libraries into a cache outside the source tree, in the
# variant of this build (i686 for Windows; x86-64 for the host, built with the sanitizers
# when PICTRIM_SANITIZE is on). libjpeg-turbo and Little CMS are Debian's -dev packages on
# the host, of the very version the Windows build's copies are built from.
#
# pictrim_third_party(NAME LIBRARIES library... ARCHIVES archive... [LINK item...]
#                     [DEFINES definition...] [HOST_TARGET target])
# makes the interface target pictrim_NAME: lib/libARCHIVE.a of the built LIBRARIES in the
# order given, then the LINK items, with the DEFINES for code that includes the headers.
# With HOST_TARGET the host build takes that target instead. Each built library's name
# and version goes to generated/libraries.txt for the release, its licence texts to
# generated/licences/PACKAGE.txt.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tools/build-libraries)

if(WIN32)
  set(PICTRIM_LIBRARY_VARIANT i686)
elseif(PICTRIM_SANITIZE)
  set(PICTRIM_LIBRARY_VARIANT x86_64-asan)
else()
  set(PICTRIM_LIBRARY_VARIANT x86_64)
endif()

function(pictrim_third_party name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HOST_TARGET" "LIBRARIES;ARCHIVES;LINK;DEFINES")
  add_library(pictrim_${name} INTERFACE)
  if(NOT WIN32 AND arg_HOST_TARGET)
    target_link_libraries(pictrim_${name} INTERFACE ${arg_HOST_TARGET})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/build-libraries --variant ${PICTRIM_LIBRARY_VARIANT}
      ${arg_LIBRARIES}
    OUTPUT_VARIABLE prefixes OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  string(REPLACE "\n" ";" prefixes "${prefixes}")
  list(LENGTH arg_LIBRARIES wanted)
  list(LENGTH prefixes given)
  if(failed OR NOT given EQUAL wanted)
    message(FATAL_ERROR "tools/build-libraries ${arg_LIBRARIES} did not give the libraries")
  endif()
  foreach(archive ${arg_ARCHIVES})
    set(found "")
    foreach(prefix ${prefixes})
      if(EXISTS ${prefix}/lib/lib${archive}.a)
        set(found ${prefix}/lib/lib${archive}.a)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "tools/build-libraries ${arg_LIBRARIES} gave no lib${archive}.a")
    endif()
    target_link_libraries(pictrim_${name} INTERFACE ${found})
  endforeach()
  foreach(prefix ${prefixes})
    target_include_directories(pictrim_${name} SYSTEM INTERFACE ${prefix}/include)
    file(STRINGS ${prefix}/version version)
    message(STATUS "Third-party library: ${version} (${prefix})")
    pictrim_list_library("${version}")
    string(REGEX REPLACE " .*" "" package "${version}")
    configure_file(${prefix}/licence.txt ${CMAKE_BINARY_DIR}/generated/licences/${package}.txt COPYONLY)
  endforeach()
  target_link_libraries(pictrim_${name} INTERFACE ${arg_LINK})
  target_compile_definitions(pictrim_${name} INTERFACE ${arg_DEFINES})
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
pictrim_third_party(jpeg LIBRARIES jpeg ARCHIVES jpeg HOST_TARGET JPEG::JPEG)
pictrim_third_party(lcms2 LIBRARIES lcms2 ARCHIVES lcms2 HOST_TARGET PkgConfig::LCMS2)
# libheif is C++ (linked by the C++ driver of our programs); its headers and libde265's
# declare DLL imports unless told the libraries are static.
pictrim_third_party(heif LIBRARIES de265 dav1d heif ARCHIVES heif de265 dav1d
  LINK Threads::Threads ${CMAKE_DL_LIBS} DEFINES LIBHEIF_STATIC_BUILD LIBDE265_STATIC_BUILD)
pictrim_third_party(webp LIBRARIES webp ARCHIVES webpdemux webpmux webp sharpyuv LINK Threads::Threads)
pictrim_third_party(tiff LIBRARIES tiff ARCHIVES tiff LINK pictrim_jpeg ZLIB::ZLIB)

# The test and fuzzing pictures that the libraries' source packages ship, fetched by
# tools/build-libraries as the libraries are: PICTRIM_LIBRARY_CORPORA lists their folders,
# empty when they cannot be had (offline, say), and the tests that read them go without.
set(PICTRIM_LIBRARY_CORPORA "")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tools/build-libraries --corpus heif webp tiff
  OUTPUT_VARIABLE folders OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(STATUS "The libraries' test pictures could not be had: the tests go without them")
else()
  string(REPLACE "\n" ";" folders "${folders}")
  foreach(folder ${folders})
    file(STRINGS ${folder}/version version)
    message(STATUS "Library test pictures: ${version} (${folder})")
    list(APPEND PICTRIM_LIBRARY_CORPORA ${folder}/files)
  endforeach()
endif()
