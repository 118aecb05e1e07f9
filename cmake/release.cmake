# Releases: the packing step (release_pack.cmake) as build targets. A release of one platform is the program and
# the node library of a build, packed in the release store's layout with the version given.
if(WIN32)
  set(VELMO_RELEASE_PLATFORM windows-amd64)
  # The web view runtime's loader is the platform maker's file: it is never downloaded nor kept in the repository.
  # A packager who has it names it here, and the Windows release and installer carry it beside the program.
  set(VELMO_WEBVIEW2_LOADER "" CACHE FILEPATH
    "WebView2Loader.dll to ship beside the Windows program (empty: the environment's VELMO_WEBVIEW2_LOADER, else none)")
  set(VELMO_RELEASE_LOADER "${VELMO_WEBVIEW2_LOADER}")
  if(NOT VELMO_RELEASE_LOADER AND DEFINED ENV{VELMO_WEBVIEW2_LOADER})
    set(VELMO_RELEASE_LOADER "$ENV{VELMO_WEBVIEW2_LOADER}")
  endif()
  if(VELMO_RELEASE_LOADER AND (NOT EXISTS "${VELMO_RELEASE_LOADER}" OR IS_DIRECTORY "${VELMO_RELEASE_LOADER}"))
    message(FATAL_ERROR "VELMO_WEBVIEW2_LOADER: no file at '${VELMO_RELEASE_LOADER}'")
  endif()
else()
  set(VELMO_RELEASE_PLATFORM linux-amd64)
  # The per-user install script rides in the Linux release archive with the menu entry and the icon it installs.
  set(VELMO_RELEASE_EXTRA ${CMAKE_SOURCE_DIR}/packaging/linux/install.sh
    ${CMAKE_SOURCE_DIR}/packaging/linux/velmoapp.desktop ${CMAKE_SOURCE_DIR}/app/tray/icon/velmoapp.png)
endif()
# Where the release target writes; the release command points both platforms' builds at one folder.
set(VELMO_RELEASE_DIR "${CMAKE_BINARY_DIR}/release" CACHE PATH "Folder of the release store's layout")
# The next minor version, packed from this build's program by every build: the release that the tests' and the
# development stack's release store offer the program of this version.
math(EXPR _next_minor "${PROJECT_VERSION_MINOR} + 1")
set(VELMO_NEXT_RELEASE_VERSION "${PROJECT_VERSION_MAJOR}.${_next_minor}.0")
set(VELMO_NEXT_RELEASE_DIR "${CMAKE_BINARY_DIR}/release_next")
# Packing the .deb (cpack) takes the build as it is and never builds everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# velmo_release_pack(<target> OUT <dir> VERSION <version> [ALL]): a target that packs this build's velmoapp and
# velmonet as release <version> into <dir>, with the web view loader on Windows when the build names one and the
# files of VELMO_RELEASE_EXTRA, and the variable <target>_MANIFEST with the manifest's path.
function(velmo_release_pack target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "OUT;VERSION" "")
  set(arg_LOADER ${VELMO_RELEASE_LOADER})
  set(arg_EXTRA ${VELMO_RELEASE_EXTRA})
  set(manifest ${arg_OUT}/autoupdate/${VELMO_RELEASE_PLATFORM}.json)
  set(args -DPLATFORM=${VELMO_RELEASE_PLATFORM} -DPROGRAM=$<TARGET_FILE:velmoapp> -DLIBRARY=$<TARGET_FILE:velmonet>
    -DVERSION=${arg_VERSION} -DOUT=${arg_OUT})
  if(arg_LOADER)
    list(APPEND args -DLOADER=${arg_LOADER})
  endif()
  if(arg_EXTRA)
    string(REPLACE ";" "|" extra "${arg_EXTRA}")
    list(APPEND args "-DEXTRA=${extra}")
  endif()
  add_custom_command(
    OUTPUT ${manifest}
    COMMAND ${CMAKE_COMMAND} ${args} -P ${CMAKE_SOURCE_DIR}/cmake/release_pack.cmake
    DEPENDS velmoapp velmonet $<TARGET_FILE:velmoapp> $<TARGET_FILE:velmonet> ${arg_LOADER} ${arg_EXTRA}
            ${CMAKE_SOURCE_DIR}/cmake/release_pack.cmake
    COMMENT "Packing release ${arg_VERSION} (${VELMO_RELEASE_PLATFORM}) into ${arg_OUT}"
    VERBATIM)
  if(arg_ALL)
    add_custom_target(${target} ALL DEPENDS ${manifest})
  else()
    add_custom_target(${target} DEPENDS ${manifest})
  endif()
  set(${target}_MANIFEST ${manifest} PARENT_SCOPE)
endfunction()
