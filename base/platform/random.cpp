#include "platform/random.hpp"

namespace tavro::platform {
namespace {

// xoshiro128** state. The seed words are spread with splitmix32-style mixing so that small seeds (1, 1) still
// give a well-mixed state.
std::uint32_t g_state[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x12345678u};

std::uint32_t Mix(std::uint32_t x) {
  x += 0x9E3779B9u;
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  return x ^ (x >> 16);
}

std::uint32_t Rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

std::uint32_t NextBits() {
  const std::uint32_t result = Rotl(g_state[1] * 5u, 7) * 9u;
  const std::uint32_t t = g_state[1] << 9;
  g_state[2] ^= g_state[0];
  g_state[3] ^= g_state[1];
  g_state[1] ^= g_state[2];
  g_state[0] ^= g_state[3];
  g_state[2] ^= t;
  g_state[3] = Rotl(g_state[3], 11);
  return result;
}

}  // namespace

void SeedRandom(std::uint32_t word1, std::uint32_t word2) {
  g_state[0] = Mix(word1);
  g_state[1] = Mix(word2 ^ 0xA5A5A5A5u);
  g_state[2] = Mix(word1 + 0x3C6EF372u);
  g_state[3] = Mix(word2 + 0xDAA66D2Bu) | 1u;
}

float UniformRandom() { return static_cast<float>(NextBits() >> 8) * (1.0f / 16777216.0f); }

}  // namespace tavro::platform
