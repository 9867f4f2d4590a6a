/*
 * Turns what a player could see into clicks and purchases, with chance and delays set by the
 * strength. Look samples the opponent's count, asks Decide for a plan and puts it in Drag; DropNow
 * hands it out once DropFrame is reached, and ClicksNow makes no press in between. Decide tries a
 * shield, then production or an attack, then a click boost. All draws come from one random
 * sequence, so adding, removing or reordering a draw changes every later choice for the same seed.
 */
#include "computer/ComputerMind.h"

#include <algorithm>

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "game/MatchClock.h"

namespace {

constexpr int kIncomeTicksPerSecond = 6;  // PPS pays on every tenth frame
// Kinds whose arrival is read from EffectTimer; kStrike and kVirus have timers of their own, so
// Look counts those two apart.
constexpr int kDelayedAttacks[] = {kMissile, kWarm, kGaityo, kSpy, kThief, kSalesPerson};
// Attack walks this list to turn a random number into a kind, so its order affects which one a
// given seed picks.
constexpr int kAttacks[] = {kMissile, kStrike, kVirus, kWarm, kGaityo, kSpy, kThief, kSalesPerson};
// Frames after a SalesPerson's drop until its take can arrive: the victim's countdown,
// then a second for the blocks on their way.
constexpr int32_t kSalesPersonTakeFrames = kEffectDuration + 60;

FacilityBase* Facility(int id) { return FacilityList::Instance()->CreateFacilityFromId(id); }

int32_t Price(int id) { return Facility(id)->RequiredPeach(); }

bool HoldsProduction(const FieldCell& cell) {
  for (int id = 0; id < kFirstNonProductionId; ++id) {
    if (cell.Holds(id)) return true;
  }
  return false;
}

// Seconds of play left after frameCount.
double SecondsLeft(const ComputerView& view) {
  // With a TimeLimit of 60, 600 frames after the count-in leave (3600 - 600) / 60 = 50 seconds.
  return static_cast<double>(kCountInFrames + 60 * view.TimeLimit - view.FrameCount) / 60.0;
}

bool Sells(const ComputerView& view, int id) { return view.Field.ShopSells(Price(id), view.Cooldown[id]); }

}  // namespace

ComputerMind::ComputerMind(const ComputerStrength& strength, uint64_t seed)
    : Limits(strength), Random(seed) {
  // What each production kind earns, measured on a field of its own by the kind's own
  // SetFacility, so that the figures follow the rules.
  for (int id = 0; id < kFirstNonProductionId; ++id) {
    // A fresh field for each kind, so that one kind's earnings do not add to the next one's.
    PlayerField scratch;
    FacilityBase* kind = Facility(id);
    kind->Initialize(&scratch);
    kind->SetFacility();
    // Only the PPC above a new field's counts as earned. A kind that leaves PPS at 2 and adds 1 to
    // PPC is worth 6 * 2 + 4.5 = 16.5 a second at 4.5 clicks per second.
    KindIncome[id] = kIncomeTicksPerSecond * scratch.Spec.PPS +
                     Limits.ClicksPerSecond * (scratch.Spec.PPC - FieldSpec().PPC);
  }
  NextLook = kCountInFrames + Limits.ShopPause + Reaction();
}

int32_t ComputerMind::Reaction() { return Random.Between(Limits.ReactionMin, Limits.ReactionMax); }

double ComputerMind::IncomeOf(int id) const { return IsFacilityId(id) ? KindIncome[id] : 0.0; }

double ComputerMind::OwnIncome(const PlayerField& field) const {
  return kIncomeTicksPerSecond * field.Spec.PPS + Limits.ClicksPerSecond * field.Spec.PPC;
}

bool ComputerMind::ClicksNow(int32_t frameCount) {
  if (frameCount < kCountInFrames || Limits.ClicksPerSecond <= 0) return false;
  if (frameCount >= RateUntil) {
    const double spread = Limits.ClickSpread * (2.0 * Random.Unit() - 1.0);
    // The floor of 0.5 keeps the division by ClickRate below sound: at the slowest, presses are
    // 120 frames apart.
    ClickRate = std::max(0.5, Limits.ClicksPerSecond + spread);
    RateUntil = frameCount + 60;
  }
  if (Drag) {
    // The hand is on the shop: the clicks it would have made are not made later.
    NextClickAt = std::max(NextClickAt, static_cast<double>(frameCount));
    return false;
  }
  // A press needs the button up in the frame before.
  if (frameCount < NextClickAt || frameCount - LastPress < 2) return false;
  LastPress = frameCount;
  // The fraction is carried over, so 7 clicks a second, 8.57 frames apart, come out right on
  // average although presses fall on whole frames. The second bound stops missed presses from
  // piling up.
  NextClickAt = std::max(NextClickAt + 60.0 / ClickRate, static_cast<double>(frameCount) + 1.0);
  return true;
}

std::optional<ComputerPurchase> ComputerMind::DropNow(int32_t frameCount) {
  if (!Drag || frameCount < DropFrame) return std::nullopt;
  const ComputerPurchase dropped = *Drag;
  Drag.reset();
  // Look has already set NextLook from the start of the drag, and this can only move it later. A
  // look at frame 1000 with a drag of 24 and a pause of 30 drops at 1024 and looks again at 1054
  // or after. A drop outside the field costs the same pause.
  NextLook = std::max(NextLook, frameCount + Limits.ShopPause);
  if (dropped.Column < 0) return std::nullopt;
  return dropped;
}

bool ComputerMind::AttackOnItsWay(const ComputerView& view) const {
  for (int id : kDelayedAttacks) {
    // A shield bought now lands only after the drag, so an attack due sooner is past helping: with
    // a drag of 24 frames, a timer of 40 counts and one of 20 does not.
    if (view.Field.Spec.EffectTimer[id] > Limits.DragFrames) return true;
  }
  return false;
}

void ComputerMind::Look(const ComputerView& view) {
  const int32_t frame = view.FrameCount;
  // An attack that arrived shortens the wait for the next look.
  int32_t threats = 0;
  for (int id : kDelayedAttacks) threats += view.Field.Spec.EffectTimer[id] > 0;
  threats += view.Field.Spec.VirusTimer > 0;
  threats += view.Field.Spec.StrikeTimer > 0;
  if (threats > ThreatsSeen) NextLook = std::min(NextLook, frame + Reaction());
  // Follows the count down as well as up, so that an attack arriving after others have ended is
  // noticed as new.
  ThreatsSeen = threats;

  if (Drag || frame < NextLook || frame < kCountInFrames) return;
  if (frame - OpponentSince >= 60) {
    // Half the new rate is mixed with half the old. A count going from 100 to 400 in 120 frames is
    // 150 a second, which turns an estimate of 50 into 100. A falling count gives a negative rate,
    // hence the floor at 0.
    const double rate = (view.OpponentPeachNum - OpponentBefore) * 60.0 / (frame - OpponentSince);
    OpponentRate = std::max(0.0, 0.5 * OpponentRate + 0.5 * rate);
    OpponentBefore = view.OpponentPeachNum;
    OpponentSince = frame;
  }
  std::optional<ComputerPurchase> plan = Decide(view);
  NextLook = frame + Reaction();
  if (!plan || !Sells(view, plan->Id)) return;
  // Comes after the check that the shop sells the kind, since a mistake changes only where it
  // lands.
  if (Random.Chance(Limits.MistakeShare)) plan = Blunder(*plan);
  Drag = plan;
  DropFrame = frame + Limits.DragFrames;
  if (plan->Id == kSalesPerson && plan->Column >= 0) SalesPersonWait = DropFrame + kSalesPersonTakeFrames;
}

std::optional<ComputerPurchase> ComputerMind::Decide(const ComputerView& view) {
  if (auto shield = Shield(view)) return shield;
  std::optional<ComputerPurchase> production = Produce(view);
  // Production first: while there is room to build, it attacks only when nothing is
  // worth building.
  bool fieldFull = true;
  // Only production buildings fill a cell here; one that holds just an attack still counts as
  // room. Produce also returns nothing while it saves for a bigger kind, so an attack or a boost
  // may be tried then too.
  for (const auto& column : view.Field.Cells) {
    for (const FieldCell& cell : column) fieldFull = fieldFull && HoldsProduction(cell);
  }
  if (!production || fieldFull || !Limits.ProductionFirst) {
    if (auto attack = Attack(view)) return attack;
  }
  if (production) return production;
  return Boost(view);
}

std::optional<ComputerPurchase> ComputerMind::Shield(const ComputerView& view) {
  if (Limits.ImmunityShare <= 0 || !Sells(view, kKakashi)) return std::nullopt;
  const PlayerField& field = view.Field;
  if (field.Spec.InvincibleTimer > Limits.DragFrames) return std::nullopt;
  const int32_t mine = field.PeachNum;
  const int32_t theirs = view.OpponentPeachNum;
  bool wanted = false;
  if (AttackOnItsWay(view)) {
    // Worth the price when the attack would cost more than it.
    const double lossOfPeaches = 0.2 * mine;
    // Reckons on losing a quarter of the income for at most 30 seconds: 40 a second with a minute
    // left gives 300. With 1000 peaches the other loss is 200, so 300 is what the price is held
    // against.
    const double lossOfBuildings = 0.25 * OwnIncome(field) * std::min(SecondsLeft(view), 30.0);
    wanted = std::max(lossOfPeaches, lossOfBuildings) > Price(kKakashi) && Random.Chance(Limits.ImmunityShare);
  } else {
    // Leading well, against an opponent who can pay for an attack.
    const bool likely = mine > theirs + Limits.LeadMargin * mine && theirs >= Price(kStrike) &&
                        mine >= 10 * Price(kKakashi);
    wanted = likely && Random.Chance(0.15 * Limits.ImmunityShare);
  }
  int column = 0;
  int row = 0;
  if (!wanted || !UtilityCell(view, column, row)) return std::nullopt;
  return ComputerPurchase{kKakashi, column, row};
}

std::optional<ComputerPurchase> ComputerMind::Attack(const ComputerView& view) {
  const int32_t mine = view.Field.PeachNum;
  const int32_t theirs = view.OpponentPeachNum;
  if (Limits.AttackShare <= 0) return std::nullopt;
  // The margin is taken on at least 100 peaches, so that a tiny lead at the start provokes
  // nothing: with none of its own and a margin of 0.2, the opponent needs more than 20.
  if (theirs <= mine + Limits.LeadMargin * std::max(mine, 100)) return std::nullopt;
  if (!Random.Chance(Limits.AttackShare)) return std::nullopt;
  int column = 0;
  int row = 0;
  if (!UtilityCell(view, column, row)) return std::nullopt;

  // Each attack weighed by what it would take from the opponent for its price, from the
  // count in the panel and how fast that count grows.
  const double left = SecondsLeft(view);
  const double later = theirs + 5.0 * OpponentRate;
  // An attack that has to count down first is ruled out in the last 6 seconds.
  const double delayedUseful = left > 6.0 ? 1.0 : 0.0;
  double weight[kFacilityKindCount] = {};
  weight[kMissile] = delayedUseful * 0.25 * OpponentRate * 0.3 * left;
  weight[kSalesPerson] = delayedUseful * OpponentRate / 8.0 * left;
  weight[kWarm] = delayedUseful * 0.2 * later;
  weight[kSpy] = delayedUseful * 0.2 * later;
  weight[kStrike] = 0.3 * 5.0 * OpponentRate;
  weight[kVirus] = 0.3 * 5.0 * OpponentRate;
  // Weighted by its own price, so the division below makes it exactly 1, whatever the opponent
  // earns.
  weight[kGaityo] = delayedUseful * Price(kGaityo);
  weight[kThief] = delayedUseful * Price(kThief);
  double total = 0;
  for (int id : kAttacks) {
    const bool known = (Limits.AttackKinds & (1u << id)) != 0;
    weight[id] = known && Sells(view, id) ? weight[id] / Price(id) : 0.0;
    // An attack expected to take less than half its price is dropped.
    if (weight[id] < 0.5) weight[id] = 0.0;
    total += weight[id];
  }
  if (total <= 0) return std::nullopt;
  // Picks in proportion to weight. With kMissile at 0.9 and kSalesPerson at 1.5, a draw of 0.7
  // gives 1.68; taking off 0.9 leaves 0.78, and taking off 1.5 goes below zero, so kSalesPerson is
  // chosen.
  double pick = Random.Unit() * total;
  for (int id : kAttacks) {
    if (weight[id] <= 0) continue;
    pick -= weight[id];
    if (pick < 0) return ComputerPurchase{id, column, row};
  }
  // Reached only if rounding leaves pick at zero or just above after the last weight.
  return std::nullopt;
}

std::optional<ComputerPurchase> ComputerMind::Boost(const ComputerView& view) {
  // A Virus swallows clicks, so a boost to them would be wasted while it lasts.
  if (!Limits.Boosts || !Sells(view, kSuperPesticide) || view.Field.Spec.VirusTimer > 0) return std::nullopt;
  const double gain = Limits.ClicksPerSecond * 100.0 * kEffectDuration / 60.0;
  // Asks for half as much again as the price in return, and for at least the price to be left over
  // after paying.
  if (gain < 1.5 * Price(kSuperPesticide) || view.Field.PeachNum < 2 * Price(kSuperPesticide) ||
      SecondsLeft(view) < 6.0) {
    return std::nullopt;
  }
  int column = 0;
  int row = 0;
  if (!UtilityCell(view, column, row)) return std::nullopt;
  return ComputerPurchase{kSuperPesticide, column, row};
}

std::optional<ComputerPurchase> ComputerMind::Produce(const ComputerView& view) const {
  const PlayerField& field = view.Field;
  // The cell to build on: the first without a building, else the weakest building.
  int column = -1;
  int row = -1;
  double replaced = 0;
  double weakest = 0;
  int weakColumn = -1;
  int weakRow = -1;
  for (int c = 0; c < PlayerField::kColumns && column < 0; ++c) {
    for (int r = 0; r < PlayerField::kRows && column < 0; ++r) {
      const FieldCell& cell = field.Cells[c][r];
      if (cell.Holds(kSalesPerson) && view.FrameCount < SalesPersonWait) continue;
      if (!HoldsProduction(cell)) {
        column = c;
        row = r;
        break;
      }
      double income = 0;
      for (int id = 0; id < kFirstNonProductionId; ++id) income += cell.Holds(id) ? IncomeOf(id) : 0.0;
      // On equal incomes the earlier cell stays the choice.
      if (weakColumn < 0 || income < weakest) {
        weakest = income;
        weakColumn = c;
        weakRow = r;
      }
    }
  }
  if (column < 0) {
    if (weakColumn < 0) return std::nullopt;
    column = weakColumn;
    row = weakRow;
    replaced = weakest;
  }

  // The building earns nothing until it is dropped, so the drag comes off the time left.
  const double left = SecondsLeft(view) - Limits.DragFrames / 60.0;
  const double income = std::max(1.0, OwnIncome(field));
  int best = -1;
  double bestGain = 0;
  double savingGain = 0;
  for (int id = 0; id < kFirstNonProductionId; ++id) {
    if ((Limits.ProductionKinds & (1u << id)) == 0) continue;
    const double gain = IncomeOf(id) - replaced;
    const int32_t price = Price(id);
    // Must earn back its price and a tenth more in the time left: 5 a second over 40 seconds is
    // 200, enough for a price of 180 (198) but not for 190 (209).
    if (gain <= 0 || gain * left < 1.1 * price) continue;
    if (price <= field.PeachNum) {
      if (gain > bestGain) {
        best = id;
        bestGain = gain;
      }
    } else if (Limits.SaveSeconds > 0 && (price - field.PeachNum) / income <= Limits.SaveSeconds) {
      // Too dear now, but affordable within SaveSeconds: at a price of 500 with 300 in hand and 50
      // a second, the wait is 4 seconds.
      savingGain = std::max(savingGain, gain);
    }
  }
  // A bigger kind soon within reach is worth the wait.
  if (best < 0 || savingGain > bestGain) return std::nullopt;
  return ComputerPurchase{best, column, row};
}

// Writes column and row even when it returns false, so callers must use them only on true.
bool ComputerMind::UtilityCell(const ComputerView& view, int& column, int& row) const {
  const PlayerField& field = view.Field;
  double weakest = -1;
  for (int c = 0; c < PlayerField::kColumns; ++c) {
    for (int r = 0; r < PlayerField::kRows; ++r) {
      const FieldCell& cell = field.Cells[c][r];
      if (cell.Holds(kSalesPerson) && view.FrameCount < SalesPersonWait) continue;
      double income = 0;
      for (int id = 0; id < kFirstNonProductionId; ++id) income += cell.Holds(id) ? IncomeOf(id) : 0.0;
      if (income == 0) {
        column = c;
        row = r;
        return true;
      }
      if (weakest < 0 || income < weakest) {
        weakest = income;
        column = c;
        row = r;
      }
    }
  }
  // Standing an attack over a building is worth it only for a building that earns little.
  return weakest >= 0 && weakest <= 0.03 * OwnIncome(field);
}

ComputerPurchase ComputerMind::Blunder(ComputerPurchase purchase) {
  if (Random.Chance(0.5)) {
    // DropNow ends the drag on this mark without handing out a purchase.
    purchase.Column = -1;
  } else {
    purchase.Column = Random.Between(0, PlayerField::kColumns - 1);
    purchase.Row = Random.Between(0, PlayerField::kRows - 1);
  }
  return purchase;
}
