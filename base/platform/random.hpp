// The process-wide pseudo-random generator. Seeded with two 32-bit words, both 1 at start-up, so every run
// draws the same sequence (the keyword reader's block client numbers depend on it).
#pragma once

#include <cstdint>

namespace tavro::platform {

// Sets the two seed words. Zero words are allowed: the state is scrambled from them so it never ends
// all-zero.
void SeedRandom(std::uint32_t word1, std::uint32_t word2);

// A uniform number in [0, 1), with 24 random bits (so every value is exactly representable as a 32-bit real).
float UniformRandom();

}  // namespace tavro::platform
