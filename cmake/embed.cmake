# velmo_embed_tree(TARGET ROOT dir FUNCTION qualified::Name [FILES relative...] [DEPENDS deps...])
#
# Turns a folder into a read-only file tree compiled into the program. At build time every file under ROOT (or only
# the listed FILES, relative to ROOT) is written with its bytes and modification time into a generated .cpp file,
# which becomes the static library TARGET (or is added to TARGET when it already exists). The library defines
#
#   std::span<const frelo::assetserver::EmbeddedEntry> qualified::Name();
#
# declared by the generated header "<TARGET>/embedded.h" (on the target's include path). Entries are sorted by path;
# directories are listed too, so the tree can be walked without the folder on disk. DEPENDS names files that change
# whenever another build step rewrites the folder (a front-end build's stamp file, for example) and targets that must
# run first; the folder is read again when such a file changes. Files added to or removed from the folder are noticed
# on the next build as well (the folder is globbed at configure time with CONFIGURE_DEPENDS).
#
# Run as a script (cmake -P this file) it is the generator itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # Generator mode: ROOT, OUT_CPP, OUT_H, FUNCTION and optionally FILES (a ;-list, passed with | separators).
  if(NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "embedded tree: folder '${ROOT}' does not exist")
  endif()
  if(FILES)
    string(REPLACE "|" ";" _files "${FILES}")
  else()
    file(GLOB_RECURSE _files RELATIVE "${ROOT}" LIST_DIRECTORIES false "${ROOT}/*")
  endif()
  # Directories of every file, so the tree knows its folders.
  set(_dirs "")
  foreach(_f IN LISTS _files)
    get_filename_component(_d "${_f}" DIRECTORY)
    while(NOT _d STREQUAL "")
      list(APPEND _dirs "${_d}")
      get_filename_component(_d "${_d}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  set(_all ${_files} ${_dirs})
  list(SORT _all)

  string(REGEX MATCH "^(.*)::([^:]+)$" _m "${FUNCTION}")
  set(_ns "${CMAKE_MATCH_1}")
  set(_fn "${CMAKE_MATCH_2}")
  if(_ns STREQUAL "" OR _fn STREQUAL "")
    message(FATAL_ERROR "embedded tree: FUNCTION must be namespace::Name, got '${FUNCTION}'")
  endif()

  set(_arrays "")
  set(_entries "")
  set(_i 0)
  foreach(_p IN LISTS _all)
    string(REPLACE "\\" "\\\\" _cp "${_p}")
    string(REPLACE "\"" "\\\"" _cp "${_cp}")
    file(TIMESTAMP "${ROOT}/${_p}" _mtime "%s" UTC)
    if(_mtime STREQUAL "")
      set(_mtime 0)
    endif()
    if(IS_DIRECTORY "${ROOT}/${_p}")
      string(APPEND _entries "    {\"${_cp}\", {}, ${_mtime}, true},\n")
    else()
      file(READ "${ROOT}/${_p}" _hex HEX)
      string(LENGTH "${_hex}" _hexlen)
      if(_hexlen EQUAL 0)
        string(APPEND _entries "    {\"${_cp}\", {}, ${_mtime}, false},\n")
      else()
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
        # Break the array into lines of 32 bytes so compilers and editors cope with large files.
        string(REGEX REPLACE "((0x..,){32})" "\\1\n" _bytes "${_bytes}")
        string(APPEND _arrays "alignas(16) const unsigned char kData${_i}[] = {\n${_bytes}};\n")
        string(APPEND _entries "    {\"${_cp}\", kData${_i}, ${_mtime}, false},\n")
      endif()
    endif()
    math(EXPR _i "${_i} + 1")
  endforeach()

  set(_cpp "// Generated from ${ROOT}; do not edit.\n#include \"embedded.h\"\n\nnamespace {\n${_arrays}\n")
  string(APPEND _cpp "const frelo::assetserver::EmbeddedEntry kEntries[] = {\n${_entries}    {}};\n}  // namespace\n\n")
  string(APPEND _cpp "namespace ${_ns} {\nstd::span<const frelo::assetserver::EmbeddedEntry> ${_fn}() {\n")
  string(APPEND _cpp "  return {kEntries, sizeof(kEntries) / sizeof(kEntries[0]) - 1};\n}\n}  // namespace ${_ns}\n")
  set(_h "// Generated; do not edit.\n#pragma once\n\n#include <span>\n\n#include \"shell/assetserver/embedded.h\"\n\n")
  string(APPEND _h "namespace ${_ns} {\nstd::span<const frelo::assetserver::EmbeddedEntry> ${_fn}();\n}\n")

  # Write only on change so dependants are not rebuilt needlessly.
  foreach(_pair "OUT_CPP;_cpp" "OUT_H;_h")
    list(GET _pair 0 _outvar)
    list(GET _pair 1 _contentvar)
    set(_old "")
    if(EXISTS "${${_outvar}}")
      file(READ "${${_outvar}}" _old)
    endif()
    if(NOT _old STREQUAL "${${_contentvar}}")
      file(WRITE "${${_outvar}}" "${${_contentvar}}")
    endif()
  endforeach()
  return()
endif()

set(VELMO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(velmo_embed_tree target)
  cmake_parse_arguments(E "" "ROOT;FUNCTION" "FILES;DEPENDS" ${ARGN})
  if(NOT E_ROOT OR NOT E_FUNCTION)
    message(FATAL_ERROR "velmo_embed_tree(${target}): ROOT and FUNCTION are required")
  endif()
  get_filename_component(root "${E_ROOT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(out_cpp ${out_dir}/embedded.cpp)
  set(out_h ${out_dir}/embedded.h)

  if(E_FILES)
    set(inputs "")
    foreach(f IN LISTS E_FILES)
      list(APPEND inputs ${root}/${f})
    endforeach()
    string(REPLACE ";" "|" files_arg "${E_FILES}")
  else()
    # The folder may be filled by another build step; globbing again on every build notices new files.
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false ${root}/*)
    set(files_arg "")
  endif()

  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -DFUNCTION=${E_FUNCTION}
            "-DFILES=${files_arg}" -P ${VELMO_EMBED_SCRIPT}
    DEPENDS ${inputs} ${E_DEPENDS} ${VELMO_EMBED_SCRIPT}
    COMMENT "Embedding ${root}"
    VERBATIM)
  if(TARGET ${target})
    target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  else()
    add_library(${target} STATIC ${out_cpp} ${out_h})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
