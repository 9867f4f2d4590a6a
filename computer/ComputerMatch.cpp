/*
 * Steps two computer games in turn in one loop, joined by the two ends of one link, and copies
 * their counts out when both are over.
 */
#include "computer/ComputerMatch.h"

#include <algorithm>
#include <iterator>

#include "computer/ComputerGame.h"
#include "net/link/LocalLink.h"
#include "platform/System.h"

ComputerMatchResult PlayComputerMatch(const ComputerStrength& first, const ComputerStrength& second,
                                      uint64_t seed, int32_t timeLimit) {
  SRand(static_cast<int>(seed));
  LocalLink link;
  // Doubling keeps the minds' seeds apart between matches too: seed 5 gives 11 and 12, seed 6
  // gives 13 and 14.
  ComputerGame one(first, seed * 2 + 1, timeLimit);
  ComputerGame two(second, seed * 2 + 2, timeLimit);
  while (!one.Over() || !two.Over()) {
    one.Update(link.Near);
    two.Update(link.Far);
  }
  ComputerMatchResult result{};
  result.PeachNum[0] = one.Field.PeachNum;
  result.PeachNum[1] = two.Field.PeachNum;
  std::copy(std::begin(one.AttacksSent), std::end(one.AttacksSent), result.AttacksSent[0]);
  std::copy(std::begin(two.AttacksSent), std::end(two.AttacksSent), result.AttacksSent[1]);
  return result;
}
