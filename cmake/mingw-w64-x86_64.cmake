# Cross build of the Windows x64 DLLs with Debian's mingw-w64 compiler:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DRARARU_JNI_INCLUDE="platform/windows/include;<JDK>/include"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RARARU_MINGW x86_64-w64-mingw32)
# The posix thread model: the win32 one of this compiler has no std::mutex,
# which the stand-in uses.
set(CMAKE_CXX_COMPILER ${RARARU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RARARU_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RARARU_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The DLLs need nothing beyond the system DLLs, the C run time and NPP: the
# compiler's own run time (libgcc, libstdc++ and, with the posix thread
# model, winpthread) is linked in.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
