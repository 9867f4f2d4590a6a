// The computer opponent's strengths, each made of human limits: how fast it clicks, how
// long it takes to react and to drag a purchase, what it buys and when, and how often it
// gets a purchase wrong. The tables are plain data, so a test or a benchmark can build a
// player of its own (a steady clicker, say) from the same fields.
#pragma once

#include <cstdint>

enum ComputerLevel {
  ComputerEasy = 0,    // "やさしい"
  ComputerNormal = 1,  // "ふつう"
  ComputerHard = 2,    // "つよい"
};
inline constexpr int kComputerLevelCount = 3;

struct ComputerStrength {
  const char* Caption;  // the lobby's name for it

  // The peach: each second's rate is drawn from ClicksPerSecond ± ClickSpread.
  double ClicksPerSecond;
  double ClickSpread;

  // Frames, each wait drawn between its two bounds: before it acts on what it sees (an
  // attack that arrived, a purchase it can make), and what one purchase takes from the
  // press on the shop to the drop on a cell, during which it does not click.
  int32_t ReactionMin;
  int32_t ReactionMax;
  int32_t DragFrames;
  // Frames at least between the end of one purchase and the next look at the shop, and
  // before the first look.
  int32_t ShopPause;

  // Production: one bit per kind 0..9 that it buys. It buys where the income it gains
  // pays the price back before the end, the biggest gain it can pay for; with SaveSeconds
  // above 0 it waits for a bigger kind that its income pays within that many seconds.
  uint32_t ProductionKinds;
  int32_t SaveSeconds;
  // SuperPesticide whenever the boost pays for itself.
  bool Boosts;
  // Whether it builds before it attacks while there is room to build; a beginner goes for
  // the attacks first.
  bool ProductionFirst;

  // At each look while the opponent's count is ahead of its own by LeadMargin (a share of
  // its own), the chance that it attacks, with one of the attacks it knows (a bit per
  // kind) that suits what it sees.
  double AttackShare;
  uint32_t AttackKinds;
  double LeadMargin;
  // The chance that it buys a Kakashi when an attack is on its way (a delayed effect
  // pending on its field) or likely (it leads and the opponent can pay for one).
  double ImmunityShare;

  // The share of purchases that go wrong: half are dropped outside the field (nothing
  // bought, the time lost), half land on a random cell, over whatever stands there.
  double MistakeShare;
};

// The table entry of a level; a level outside the three reads as ComputerEasy.
const ComputerStrength& StrengthOf(int level);
