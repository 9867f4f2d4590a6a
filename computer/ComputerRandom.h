// The computer's own random numbers: the same sequence from the same seed on every
// platform and compiler (the standard library's distributions are not), and apart from
// the game's GetRand, so that what the player does never changes what the computer draws.
#pragma once

#include <cstdint>

class ComputerRandom {
 public:
  explicit ComputerRandom(uint64_t seed) : State(seed) {}

  // Uniform in 0..2^64-1 (splitmix64).
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform in low..high inclusive (low <= high).
  int32_t Between(int32_t low, int32_t high) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>(Next() % span));
  }
  bool Chance(double share) { return Unit() < share; }

 private:
  uint64_t State;
};
