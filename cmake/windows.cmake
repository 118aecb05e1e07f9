# Dependencies of the Windows cross build (cmake/mingw-w64-x86_64.cmake).
#
# Debian has no mingw build of GoogleTest, nlohmann-json, fmt or Boost, but the last three are header-only and
# work as they are: the build reads them from a folder of links to exactly those header folders of the host
# (never the host's /usr/include as a whole, whose C library headers would shadow the mingw-w64 ones).
# GoogleTest is compiled from Debian's source package.

set(VELMO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELMO_HOST_HEADERS})
foreach(dir nlohmann fmt boost)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${VELMO_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(velmo_host_headers INTERFACE)
target_include_directories(velmo_host_headers SYSTEM INTERFACE ${VELMO_HOST_HEADERS})

add_library(nlohmann_json::nlohmann_json ALIAS velmo_host_headers)

add_library(velmo_fmt INTERFACE)
target_link_libraries(velmo_fmt INTERFACE velmo_host_headers)
target_compile_definitions(velmo_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS velmo_fmt)

add_library(velmo_boost INTERFACE)
target_link_libraries(velmo_boost INTERFACE velmo_host_headers ws2_32 mswsock)
add_library(Boost::headers ALIAS velmo_boost)

# The programs are linked by LLVM's lld (ld.lld-19): GCC's driver runs its link step through cmake/mingw-lld.sh
# (-wrapper), which runs lld with GNU ld's arguments. GNU ld spent most of the Windows test build's time linking the
# large static test programs, and Debian's mingw-w64 GCC runs its own GNU ld whatever -fuse-ld says. Set here
# rather than in the toolchain file's initial flags, so that build trees configured before it take it up too.
find_program(VELMO_MINGW_LLD ld.lld-19)
if(NOT VELMO_MINGW_LLD)
  message(FATAL_ERROR "ld.lld-19 is missing: run scripts/install-deps.sh")
endif()
add_link_options("SHELL:-wrapper ${CMAKE_CURRENT_LIST_DIR}/mingw-lld.sh")

# Windows 10 is the oldest system the program supports; Asio and the Windows headers read these.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# Static, like everything the programs link (libz.a rather than the import library of zlib1.dll).
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# Every test program, so a test run builds nothing else (velmo_test adds to it).
add_custom_target(velmo_tests)

# Tests are listed when CTest runs, not after each link: listing runs the program under wine, which needs the
# warmed-up prefix that scripts/test-windows.sh prepares.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
