# The hardening flags distributions build with (Debian's dpkg-buildflags
# "hardening=+all"): a position-independent executable, the stack protector,
# glibc's checked string and memory calls in optimised builds, and relocations
# made read-only and bound at start-up. Applies to every target defined after
# this file is included.
option(CORVEXA_HARDENING "Build with the distributions' hardening flags" ON)

if(CORVEXA_HARDENING)
  add_compile_options(-fstack-protector-strong)
  # Qt's targets already compile everything with -fPIC (Qt was built with
  # -reduce-relocations and asks for it); linking those objects with -pie makes
  # the program position independent whatever the compiler's default.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
  add_link_options(LINKER:-z,relro,-z,now)
  # The checked calls need the optimiser; the sanitizers bring checks of their
  # own that these would hide. A _FORTIFY_SOURCE already in the flags (a
  # distribution's build) is left as it is.
  if(NOT CORVEXA_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
endif()

# qt_standard_project_setup() gives installed programs the RUNPATH
# $ORIGIN:$ORIGIN/../lib, for libraries installed beside them. Corvexa installs
# none and runs on the system's Qt, and a RUNPATH in /usr/bin would let a
# stray ../lib shadow the system's libraries, so installs carry none.
set(CMAKE_SKIP_INSTALL_RPATH ON)
