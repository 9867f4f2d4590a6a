/*
 * Sets a player's timers to idle, counts them down frame by frame and empties the send fields.
 */
#include "game/FieldSpec.h"

FieldSpec::FieldSpec()
    : PPS(0),
      PPC(1),
      VirusTimer(0),
      InvincibleTimer(0),
      StrikeTimer(0),
      SendAttackId(-1),
      SendStolenPeach(0),
      SendTakenId(-1) {
  // Idle has to be -1, since an entry of 0 makes RunEffectSweep run that kind's Utilize.
  for (int32_t& timer : EffectTimer) timer = -1;
}

void FieldSpec::Update() {
  if (VirusTimer > 0) --VirusTimer;
  if (InvincibleTimer > 0) --InvincibleTimer;
  if (StrikeTimer > 0) --StrikeTimer;
  for (int32_t& timer : EffectTimer) {
    if (timer > -1) --timer;
  }
}

void FieldSpec::ResetValForNetwork() {
  // Id 0 is a real kind, PeachTree, so none is -1 here.
  SendAttackId = -1;
  SendTakenId = -1;
  SendStolenPeach = 0;
}
