# The release store: every build packs the program and the node library as the next version's release
# (velmo_release_next, cmake/release.cmake), and the stack serves it, with damaged variants of it on its admin
# switches. Included by devstack/CMakeLists.txt after the velmo_devstack library is defined.
find_package(LibArchive REQUIRED)

add_executable(velmo-release-variants release_store_variants.cpp)
target_link_libraries(velmo-release-variants PRIVATE velmo_base LibArchive::LibArchive)

set(VELMO_RELEASE_STORE_DIR ${VELMO_NEXT_RELEASE_DIR})
add_custom_command(
  OUTPUT ${VELMO_RELEASE_STORE_DIR}/variants/missing-file.tar.gz ${VELMO_RELEASE_STORE_DIR}/variants/escaping-entry.tar.gz
  COMMAND velmo-release-variants --release ${VELMO_RELEASE_STORE_DIR}
  DEPENDS velmo-release-variants velmo_release_next ${VELMO_RELEASE_STORE_DIR}/autoupdate/linux-amd64.json
  COMMENT "Making the damaged variants of release ${VELMO_NEXT_RELEASE_VERSION} for the release store"
  VERBATIM)
add_custom_target(velmo_release_store ALL DEPENDS ${VELMO_RELEASE_STORE_DIR}/variants/missing-file.tar.gz)

target_sources(velmo_devstack PRIVATE release_store.cpp)
target_compile_definitions(velmo_devstack PRIVATE VELMO_RELEASE_STORE_DIR="${VELMO_RELEASE_STORE_DIR}")
add_dependencies(velmo-devstack velmo_release_store)

velmo_test(release_store_test SOURCES release_store_test.cpp
  LIBS velmo_devstack_testing velmo_base velmo_testing PkgConfig::HTTPLIB LABEL e2e)
target_compile_definitions(release_store_test PRIVATE
  AUTOUPDATE_PROBE_PATH="$<TARGET_FILE:autoupdate_probe>" VELMONET_PATH="$<TARGET_FILE:velmonet>"
  VELMOAPP_PATH="$<TARGET_FILE:velmoapp>")
add_dependencies(release_store_test autoupdate_probe velmoapp velmonet velmo-devstack)
