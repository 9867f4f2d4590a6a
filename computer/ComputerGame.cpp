/*
 * Runs one side of a match, one step for each call to Update: first the exchange with the opponent
 * over the link, then a frame of play. The exchange goes on during the opening too, while
 * FrameCount stands still. A play frame applies the opponent's values, then the click and the drop
 * that Mind chooses, and lets Mind look at the shop last, so a drag begun there drops in a later
 * frame.
 */
#include "computer/ComputerGame.h"

#include <nlohmann/json.hpp>

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "game/MatchClock.h"
#include "game/PlayerFieldTrace.h"

namespace {

constexpr int32_t kEndPauseSeconds = 2;

}  // namespace

ComputerGame::ComputerGame(const ComputerStrength& strength, uint64_t seed, int32_t timeLimit)
    : Mind(strength, seed), TimeLimit(timeLimit), OpeningLeft(kOpeningUpdates) {
  Field.Clear();
}

bool ComputerGame::Over() const { return PlaySecondAt(FrameCount) >= TimeLimit + kEndPauseSeconds; }

void ComputerGame::Update(LocalLinkEnd& end) {
  if (InMatchWindow(FrameCount, TimeLimit)) {
    // Filled before PlayFrame runs, so the block carries the field as the previous update left it.
    MatchBlock block;
    block.FrameCount = FrameCount;
    block.StolenPeach = Field.Spec.SendStolenPeach;
    block.TakenId = Field.Spec.SendTakenId;
    block.PeachNum = Field.PeachNum;
    block.AttackId = Field.Spec.SendAttackId;
    end.Send(block);
  }
  MatchBlock taken;
  const bool blockReceived = end.Take(taken);
  if (blockReceived) {
    OpponentPeachNum = taken.PeachNum;
    Received = PlayerField::OpponentValues{taken.PeachNum, taken.AttackId, taken.StolenPeach, taken.TakenId};
  }

  if (OpeningLeft > 0) {
    --OpeningLeft;
    return;
  }
  if (PlaySecondAt(FrameCount) < TimeLimit) {
    PlayFrame(blockReceived);
  } else {
    // The clock has to go on after the play time, or Over would never turn true.
    ++FrameCount;
  }
}

void ComputerGame::PlayFrame(bool blockReceived) {
  Field.Spec.ResetValForNetwork();
  if (blockReceived) Field.ApplyOpponentValues(Received);
  Field.RunEffectSweep();
  // The press is made whatever happens to it: a Virus or the count-in swallows it.
  if (Mind.ClicksNow(FrameCount) && Field.Spec.VirusTimer == 0 && FrameCount >= kCountInFrames) {
    Field.HarvestClick();
  }
  if (const std::optional<ComputerPurchase> drop = Mind.DropNow(FrameCount)) {
    Field.BuyIntoCell(drop->Column, drop->Row, drop->Id);
    // Look still sees the full duration in this frame; the loop after it takes off the first
    // frame.
    if (drop->Id >= kFirstCooldownId) Cooldown[drop->Id] = kEffectDuration;
    if (FacilityList::Instance()->CreateFacilityFromId(drop->Id)->IsAttack()) ++AttacksSent[drop->Id];
  }
  // The shop's step: what it sells is judged before its cooldowns run down, as the
  // game's shop does.
  Mind.Look(ComputerView{Field, Cooldown, FrameCount, TimeLimit, OpponentPeachNum});
  for (int32_t& frames : Cooldown) {
    if (frames > 0) --frames;
  }
  Field.Spec.Update();
  ++FrameCount;
  // The counter has already moved on, so the call that begins at frame 9 is the first to pay.
  if (FrameCount % 10 == 0) Field.PayIncome();
}

void ComputerGame::TraceFields(nlohmann::json& out) const {
  TracePlayerField(Field, out);
  out["Strength"] = Mind.Strength().Caption;
  out["FrameCount"] = FrameCount;
  out["OpponentPeachNum"] = OpponentPeachNum;
  out["AttacksSent"] = AttacksSent;
}
