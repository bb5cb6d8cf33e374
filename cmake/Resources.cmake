# The Windows programs' manifests, made from one template with the project's version:
# pictrim_manifest(FILE NAME DESCRIPTION [COMMON_CONTROLS]) writes generated/FILE, which
# the resource scripts find on the include path.
function(pictrim_manifest file name description)
  cmake_parse_arguments(M "COMMON_CONTROLS" "" "" ${ARGN})
  set(MANIFEST_NAME ${name})
  set(MANIFEST_DESCRIPTION ${description})
  set(MANIFEST_DEPENDENCIES "")
  if(M_COMMON_CONTROLS)
    set(MANIFEST_DEPENDENCIES [=[  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="X86" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
]=])
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Program.manifest.in ${CMAKE_BINARY_DIR}/generated/${file} @ONLY)
endfunction()

pictrim_manifest(pictrim.manifest Pictrim.Pictrim "Pictrim, a batch picture resizer" COMMON_CONTROLS)
pictrim_manifest(pictrim-batch.manifest Pictrim.Batch "pictrim-batch, the console runner of Pictrim")

# What a resource script reads besides itself; the resource compiler does not say.
set(PICTRIM_RESOURCE_INPUTS
  ${CMAKE_SOURCE_DIR}/app/pictrim.ico
  ${CMAKE_SOURCE_DIR}/app/VersionInfo.rc
  ${CMAKE_BINARY_DIR}/generated/Version.h
  ${CMAKE_BINARY_DIR}/generated/pictrim.manifest
  ${CMAKE_BINARY_DIR}/generated/pictrim-batch.manifest)
