// One player's running game apart from the peach count and the field cells: production
// rates, effect timers, the values owed to the opponent in the next match block, and a
// countdown per facility kind for effects that fire later.
#pragma once

#include <cstdint>

inline constexpr int kFacilityKindCount = 20;
inline constexpr int32_t kEffectDuration = 300;  // frames: the "5秒" of the shop labels

struct FieldSpec {
  FieldSpec();

  // One frame: the three timers count down while above 0, the effect countdowns while
  // above -1 (so an entry reads 0 for exactly one frame before going idle).
  void Update();
  // Clears the three send fields once the frame's block has gone out.
  void ResetValForNetwork();

  int32_t PPS;              // peaches paid on every tenth play frame
  int32_t PPC;              // peaches per accepted click
  int32_t VirusTimer;       // clicks earn nothing while not 0
  int32_t InvincibleTimer;  // attacks are dropped while above 0
  int32_t StrikeTimer;      // the shop sells nothing while not 0
  int32_t SendAttackId;     // attack kind bought this frame, -1 for none
  int32_t SendStolenPeach;  // peaches taken from this player this frame
  int32_t SendTakenId;      // kind taken from this player's field this frame, -1 for none
  int32_t EffectTimer[kFacilityKindCount];  // per kind; -1 idle, the effect runs at 0
};

static_assert(sizeof(FieldSpec) == 28 * sizeof(int32_t), "FieldSpec is 28 plain int32 fields");
