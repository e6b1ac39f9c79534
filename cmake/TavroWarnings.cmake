# One warning list for the whole tree, treated as errors. Numbers move between 32-bit and 64-bit reals and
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
    -Woverloaded-virtual
    -Werror)
# The numerics rely on IEEE semantics (NaN tests, exact rounding), so never let a build type turn on fast math.
set(TAVRO_FP_FLAGS -fno-fast-math -ffp-contract=off)
