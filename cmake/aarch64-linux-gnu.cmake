# Cross-builds the Linux programs for ARM64 on Debian, with the arm64
# libraries installed beside the host's (multiarch):
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install g++-aarch64-linux-gnu libxcb1-dev:arm64 zlib1g-dev:arm64 qemu-user
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Programs built for the target (the tests' own) run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KLAVEDO_ARM64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KLAVEDO_ARM64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KLAVEDO_ARM64_TRIPLET}-g++)
set(CMAKE_STRIP ${KLAVEDO_ARM64_TRIPLET}-strip)

# The C and C++ runtimes of the cross compiler, for qemu's loader.
set(KLAVEDO_ARM64_SYSROOT /usr/${KLAVEDO_ARM64_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KLAVEDO_ARM64_SYSROOT})

# Libraries and headers from /usr/lib/aarch64-linux-gnu and /usr/include
# (CMake looks in the multiarch folder of the target itself); programs from
# the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${KLAVEDO_ARM64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config answers for the arm64 libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KLAVEDO_ARM64_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
