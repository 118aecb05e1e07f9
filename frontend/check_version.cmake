# Checks that the web interface's package files carry the project's version: cmake -DVERSION=x.y.z -DDIR=frontend
# -P check_version.cmake. The project's version (the top-level CMakeLists.txt) is the one source; npm keeps its own
# copy in package.json and package-lock.json, which must be raised with it.
foreach(file package.json package-lock.json)
  file(READ "${DIR}/${file}" text)
  string(JSON found ERROR_VARIABLE err GET "${text}" version)
  if(err)
    message(FATAL_ERROR "${file}: no version: ${err}")
  endif()
  if(NOT found STREQUAL VERSION)
    message(FATAL_ERROR "${file} says version ${found}, the project is ${VERSION}: set it to ${VERSION}")
  endif()
endforeach()
string(JSON found ERROR_VARIABLE err GET "${text}" packages "" version)
if(err OR NOT found STREQUAL VERSION)
  message(FATAL_ERROR "package-lock.json: the root package's version is '${found}', the project is ${VERSION}")
endif()
