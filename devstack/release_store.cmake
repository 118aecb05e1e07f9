# The release store: a build step packs the program and the node library as the next version's release, and the
# stack serves it. Included by devstack/CMakeLists.txt after the velmo_devstack library is defined.
find_package(LibArchive REQUIRED)

add_executable(velmo-release-pack release_store_pack.cpp)
target_link_libraries(velmo-release-pack PRIVATE velmo_base LibArchive::LibArchive)

# The release offered is the next minor version, built from the current program.
math(EXPR _next_minor "${PROJECT_VERSION_MINOR} + 1")
set(VELMO_RELEASE_STORE_VERSION "${PROJECT_VERSION_MAJOR}.${_next_minor}.0")
set(VELMO_RELEASE_STORE_DIR ${CMAKE_BINARY_DIR}/release_store)
add_custom_command(
  OUTPUT ${VELMO_RELEASE_STORE_DIR}/autoupdate/linux-amd64.json
  COMMAND velmo-release-pack --program $<TARGET_FILE:velmoapp> --library $<TARGET_FILE:velmonet>
          --version ${VELMO_RELEASE_STORE_VERSION} --out ${VELMO_RELEASE_STORE_DIR}
  DEPENDS velmo-release-pack velmoapp velmonet $<TARGET_FILE:velmoapp> $<TARGET_FILE:velmonet>
  COMMENT "Packing release ${VELMO_RELEASE_STORE_VERSION} for the release store"
  VERBATIM)
add_custom_target(velmo_release_store ALL DEPENDS ${VELMO_RELEASE_STORE_DIR}/autoupdate/linux-amd64.json)

target_sources(velmo_devstack PRIVATE release_store.cpp)
target_compile_definitions(velmo_devstack PRIVATE VELMO_RELEASE_STORE_DIR="${VELMO_RELEASE_STORE_DIR}")
add_dependencies(velmo-devstack velmo_release_store)

velmo_test(release_store_test SOURCES release_store_test.cpp
  LIBS velmo_devstack_testing velmo_base velmo_testing PkgConfig::HTTPLIB LABEL e2e)
target_compile_definitions(release_store_test PRIVATE
  AUTOUPDATE_PROBE_PATH="$<TARGET_FILE:autoupdate_probe>" VELMONET_PATH="$<TARGET_FILE:velmonet>"
  VELMOAPP_PATH="$<TARGET_FILE:velmoapp>")
add_dependencies(release_store_test autoupdate_probe velmoapp velmonet velmo-devstack)
