#include "computer/ComputerStrength.h"

#include <initializer_list>

namespace {

constexpr uint32_t Kinds(std::initializer_list<int> ids) {
  uint32_t bits = 0;
  for (int id : ids) bits |= 1u << id;
  return bits;
}

// A beginner: clicks slowly, looks at the shop now and then, buys the fertiliser it
// sees first, tries the attacks that stop a leading
// player's shop or clicks before building, and gets a
// third of its purchases wrong.
constexpr ComputerStrength kEasy{
    "やさしい",
    1.2, 0.4,
    120, 300, 90, 2700,
    Kinds({2}), 0, false, false,
    0.6, Kinds({12, 13}), 0.0, 0.0,
    0.35,
};

// A player who has played a few games: knows the buildings up to the island, attacks now
// and then when behind.
constexpr ComputerStrength kNormal{
    "ふつう",
    4.5, 1.0,
    50, 110, 40, 240,
    Kinds({0, 1, 2, 3, 4, 6, 7}), 0, false, true,
    0.2, Kinds({11, 12, 13, 15, 17}), 0.2, 0.3,
    0.12,
};

// A practised player: fast clicks, quick hands, every kind, saves for the bigger ones,
// attacks a leading opponent and shields when an attack is coming.
constexpr ComputerStrength kHard{
    "つよい",
    7.0, 1.0,
    18, 42, 24, 30,
    Kinds({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 4, true, true,
    0.6, Kinds({11, 12, 13, 14, 15, 16, 17, 19}), 0.05, 0.8,
    0.03,
};

}  // namespace

const ComputerStrength& StrengthOf(int level) {
  switch (level) {
    case ComputerNormal:
      return kNormal;
    case ComputerHard:
      return kHard;
    default:
      return kEasy;
  }
}
