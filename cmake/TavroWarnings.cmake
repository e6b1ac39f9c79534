# One warning list for the whole tree. Numbers move between 32-bit and 64-bit reals and
# integers all over the code, so the conversion warnings are on: every narrowing is written out on purpose.
set(TAVRO_WARNINGS
    -Wall
    -Wextra
    -Wpedantic
    -Wshadow
    -Wconversion
    -Wsign-conversion
    -Wdouble-promotion
    -Wimplicit-fallthrough
    -Wnon-virtual-dtor
    -Wold-style-cast
    -Woverloaded-virtual)
# Warnings are errors (TAVRO_WERROR, on by default and passed on by every Makefile target, hence CI), so that
# no warning lands, whichever way a build tree was configured. Someone building a release with a newer
# compiler, which may warn about something new, turns it off with -DTAVRO_WERROR=OFF.
if(TAVRO_WERROR)
  list(APPEND TAVRO_WARNINGS -Werror)
endif()
# GCC 12 at -O3 warns that the standard library's own std::string concatenation may copy overlapping bytes
# ("accessing 9223372036854775810 or more bytes"), in code as plain as "[" + name + "]": a known false
# positive of that compiler. The check is off for it, so the optimised benchmark build builds cleanly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TAVRO_WARNINGS -Wno-restrict)
endif()
# The numerics rely on IEEE semantics (NaN tests, exact rounding), so never let a build type turn on fast math.
set(TAVRO_FP_FLAGS -fno-fast-math -ffp-contract=off)
