# Packs built programs as one platform's release in the release store's layout. Run as a script:
#
#   cmake -DPLATFORM=linux-amd64|windows-amd64 -DPROGRAM=path -DLIBRARY=path -DVERSION=x.y.z -DOUT=dir
#         [-DLOADER=path/WebView2Loader.dll] [-DEXTRA=file|file...] -P cmake/release_pack.cmake
#
# It writes, under OUT:
#   autoupdate/<platform>.json              the manifest: {"Version": VERSION, "Sha256": base64 of the program's digest}
#   autoupdate/<VERSION>/<platform>.tar.gz  (linux-amd64) or .zip (windows-amd64): a folder named by the platform
#                                           holding the program (named by the platform, with ".exe" on Windows), the
#                                           node library and, on Windows when LOADER names a file, the web view
#                                           runtime's loader, and the EXTRA files (with their own names and
#                                           modes; the Linux release carries its per-user install script so)
# which is what the self-updater reads: it fetches the manifest, then the archive of the version the manifest names,
# and checks the unpacked program against the manifest's digest. The release command, the development stack's
# release store and the tests all pack with this one script.
cmake_minimum_required(VERSION 3.25)

foreach(var PLATFORM PROGRAM LIBRARY VERSION OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "release_pack: ${var} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+([-+][0-9A-Za-z.+-]*)?$")
  message(FATAL_ERROR "release_pack: VERSION '${VERSION}' is not a version such as 2.17.0")
endif()

# The names the self-updater looks for in the archive, and the archive's format.
if(PLATFORM STREQUAL "linux-amd64")
  set(_program_name "linux-amd64")
  set(_library_name "libvelmonet.so")
  set(_format "tar.gz")
elseif(PLATFORM STREQUAL "windows-amd64")
  set(_program_name "windows-amd64.exe")
  set(_library_name "velmonetlibamd64.dll")
  set(_format "zip")
else()
  message(FATAL_ERROR "release_pack: unknown PLATFORM '${PLATFORM}' (linux-amd64 or windows-amd64)")
endif()
if(DEFINED LOADER AND NOT LOADER STREQUAL "" AND NOT PLATFORM STREQUAL "windows-amd64")
  message(FATAL_ERROR "release_pack: LOADER belongs to the windows-amd64 release only")
endif()
foreach(var PROGRAM LIBRARY LOADER)
  if(DEFINED ${var} AND NOT "${${var}}" STREQUAL "" AND (NOT EXISTS "${${var}}" OR IS_DIRECTORY "${${var}}"))
    message(FATAL_ERROR "release_pack: ${var}: no file at '${${var}}'")
  endif()
endforeach()

# The standard base64 form of the bytes written as `hex` (two hex digits a byte).
function(_release_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" len)
  set(result "")
  set(i 0)
  while(i LESS len)
    # One group of up to three bytes gives four characters, padded with "=".
    math(EXPR left "(${len} - ${i}) / 2")
    if(left GREATER 3)
      set(left 3)
    endif()
    set(value 0)
    foreach(k RANGE 0 2)
      math(EXPR value "${value} * 256")
      if(k LESS left)
        math(EXPR at "${i} + ${k} * 2")
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR value "${value} + 0x${byte}")
      endif()
    endforeach()
    foreach(shift 18 12 6 0)
      math(EXPR chars_needed "${left} + 1")
      math(EXPR position "(18 - ${shift}) / 6")
      if(position LESS chars_needed)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 c)
        string(APPEND result "${c}")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The archive is made from a staging folder beside the output, so that its one top folder is the platform's.
set(_stage "${OUT}/.stage-${PLATFORM}")
file(REMOVE_RECURSE "${_stage}")
file(MAKE_DIRECTORY "${_stage}/${PLATFORM}")
file(COPY_FILE "${PROGRAM}" "${_stage}/${PLATFORM}/${_program_name}")
file(COPY_FILE "${LIBRARY}" "${_stage}/${PLATFORM}/${_library_name}")
set(_files "${PLATFORM}/${_program_name}" "${PLATFORM}/${_library_name}")
if(DEFINED LOADER AND NOT LOADER STREQUAL "")
  file(COPY_FILE "${LOADER}" "${_stage}/${PLATFORM}/WebView2Loader.dll")
  list(APPEND _files "${PLATFORM}/WebView2Loader.dll")
endif()
if(DEFINED EXTRA AND NOT EXTRA STREQUAL "")
  string(REPLACE "|" ";" _extra "${EXTRA}")
  foreach(_file ${_extra})
    if(NOT EXISTS "${_file}" OR IS_DIRECTORY "${_file}")
      message(FATAL_ERROR "release_pack: EXTRA: no file at '${_file}'")
    endif()
    get_filename_component(_name "${_file}" NAME)
    file(COPY_FILE "${_file}" "${_stage}/${PLATFORM}/${_name}")
    list(APPEND _files "${PLATFORM}/${_name}")
  endforeach()
endif()
# The updater gives each unpacked file the mode its entry carries: the program must stay executable.
file(CHMOD "${_stage}/${PLATFORM}/${_program_name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${_stage}/${PLATFORM}/${_library_name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(_archive_dir "${OUT}/autoupdate/${VERSION}")
file(MAKE_DIRECTORY "${_archive_dir}")
set(_archive "${_archive_dir}/${PLATFORM}.${_format}")
if(_format STREQUAL "zip")
  set(_tar_args cf "${_archive}.part" --format=zip)
else()
  set(_tar_args czf "${_archive}.part" --format=gnutar)
endif()
# A fixed time stamp: packing the same files twice gives the same archive.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar ${_tar_args} "--mtime=2000-01-01 00:00:00 UTC" -- ${_files}
  WORKING_DIRECTORY "${_stage}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "release_pack: packing ${_archive} failed: ${_rc}")
endif()
file(RENAME "${_archive}.part" "${_archive}")

file(SHA256 "${_stage}/${PLATFORM}/${_program_name}" _digest)
_release_base64("${_digest}" _digest64)
file(REMOVE_RECURSE "${_stage}")
# The manifest last: a store that serves it finds the archive it names already in place.
file(WRITE "${OUT}/autoupdate/${PLATFORM}.json.part" "{\"Version\":\"${VERSION}\",\"Sha256\":\"${_digest64}\"}\n")
file(RENAME "${OUT}/autoupdate/${PLATFORM}.json.part" "${OUT}/autoupdate/${PLATFORM}.json")
message(STATUS "release_pack: ${PLATFORM} ${VERSION} in ${OUT}")
