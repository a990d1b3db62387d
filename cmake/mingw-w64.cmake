# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DDECKHORT_MINGW_PREFIXES="<deps prefix>;<qt prefix>"
# scripts/deps-windows builds the prefixes; scripts/test-windows and scripts/package-windows
# pass them. Programs (moc, rcc, uic) come from the host, everything else from the prefixes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DECKHORT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DECKHORT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DECKHORT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DECKHORT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${DECKHORT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DECKHORT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again without the command line's cache entries: the
# environment carries the prefixes to them.
if(DECKHORT_MINGW_PREFIXES)
  set(ENV{DECKHORT_MINGW_PREFIXES} "${DECKHORT_MINGW_PREFIXES}")
elseif(DEFINED ENV{DECKHORT_MINGW_PREFIXES})
  set(DECKHORT_MINGW_PREFIXES "$ENV{DECKHORT_MINGW_PREFIXES}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${DECKHORT_MINGW_TRIPLE} ${DECKHORT_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must only ever see the Windows prefixes, never the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "")
foreach(prefix IN LISTS DECKHORT_MINGW_PREFIXES)
  if(EXISTS "${prefix}/lib/pkgconfig")
    if("$ENV{PKG_CONFIG_LIBDIR}" STREQUAL "")
      set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
    else()
      set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${prefix}/lib/pkgconfig")
    endif()
  endif()
endforeach()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
