# Cross build for another Linux architecture with Debian's cross compilers
# (g++-<triplet>, e.g. g++-arm-linux-gnueabihf), chosen by its GNU triplet:
#   cmake -DTAMBERLO_TRIPLET=arm-linux-gnueabihf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake ...
# The presets of cmake/cross-targets set both. With
# -DTAMBERLO_CROSS_CLANG=ON clang builds for the same target instead, with the
# headers and libraries of the same cross packages.
if(NOT TAMBERLO_TRIPLET)
  message(FATAL_ERROR "linux-cross.cmake needs TAMBERLO_TRIPLET, the target's GNU triplet")
endif()
# CMake reads this file again for each of its own probes, which see only the
# variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMBERLO_TRIPLET TAMBERLO_CROSS_CLANG)

# The processor as CMake names it, and the architecture of the Debian
# package, from the one list of cross targets.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/cross-targets" targets REGEX "^[^#]")
foreach(target IN LISTS targets)
  string(REGEX REPLACE "[ \t]+" ";" target "${target}")
  list(GET target 1 triplet)
  if(triplet STREQUAL TAMBERLO_TRIPLET)
    list(GET target 2 CMAKE_SYSTEM_PROCESSOR)
    list(GET target 5 TAMBERLO_DEBIAN_ARCHITECTURE)
  endif()
endforeach()
if(NOT TAMBERLO_DEBIAN_ARCHITECTURE)
  message(FATAL_ERROR "linux-cross.cmake does not know the triplet ${TAMBERLO_TRIPLET}")
endif()

set(CMAKE_SYSTEM_NAME Linux)
if(TAMBERLO_CROSS_CLANG)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_CXX_COMPILER_TARGET ${TAMBERLO_TRIPLET})
else()
  set(CMAKE_CXX_COMPILER ${TAMBERLO_TRIPLET}-g++)
endif()

# Headers and libraries come from the cross environment only, programs from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAMBERLO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
