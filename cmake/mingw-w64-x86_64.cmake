# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the posix thread model, which brings
# std::thread, std::jthread and std::mutex), running the built programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# Libraries and headers of the target come from the mingw-w64 tree only; programs (code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static linking: the programs need no mingw run-time DLLs next to them, and the self-updater swaps only the
# program and the node library. GCC 12's static libstdc++ defines std::type_info::operator== a second time next
# to the inline definition the headers emit, so the linker is told to keep the first one; this flag belongs to
# this toolchain alone and must never reach the Linux builds.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# CTest and test discovery run the .exe files through wine, on the wine prefix of this build tree (warmed up by
# scripts/test-windows.sh before any test runs).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
