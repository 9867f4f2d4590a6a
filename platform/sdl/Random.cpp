#include <cstdint>
#include <random>

#include "platform/System.h"

namespace {

// The engine with a count of its outputs, so that a point in its sequence can be named by
// the seed and the count and reached again (a replay starts its game there).
struct CountingEngine {
  using result_type = std::mt19937::result_type;
  static constexpr result_type min() { return std::mt19937::min(); }
  static constexpr result_type max() { return std::mt19937::max(); }
  result_type operator()() {
    ++Draws;
    return Engine();
  }

  std::mt19937 Engine;
  int32_t Seed = static_cast<int32_t>(std::mt19937::default_seed);
  uint64_t Draws = 0;
};

CountingEngine& Generator() {
  static CountingEngine generator;
  return generator;
}

}  // namespace

int GetRand(int max) {
  if (max <= 0) return 0;
  return std::uniform_int_distribution<int>(0, max)(Generator());
}

int SRand(int seed) { return SRandAt(RandomPosition{seed, 0}); }

RandomPosition GetRandPosition() { return RandomPosition{Generator().Seed, Generator().Draws}; }

int SRandAt(RandomPosition position) {
  CountingEngine& generator = Generator();
  generator.Engine.seed(static_cast<std::mt19937::result_type>(position.Seed));
  generator.Engine.discard(position.Draws);
  generator.Seed = position.Seed;
  generator.Draws = position.Draws;
  return 0;
}
