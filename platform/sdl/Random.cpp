/*
 * Draws uniform integers from 0 to max, both ends included, from one shared generator that SRand
 * reseeds.
 */
#include <random>

#include "platform/System.h"

namespace {
std::mt19937& Generator() {
  static std::mt19937 generator;
  return generator;
}
}  // namespace

int GetRand(int max) {
  if (max <= 0) return 0;
  return std::uniform_int_distribution<int>(0, max)(Generator());
}

int SRand(int seed) {
  Generator().seed(static_cast<std::mt19937::result_type>(seed));
  return 0;
}
