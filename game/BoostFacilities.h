// The buyer's two timed boosts. Neither is undone when its cell is built over.
#pragma once

#include "game/OneCellFacility.h"

// Five seconds in which the opponent's attacks are dropped.
class Kakashi final : public OneCellFacility {
 public:
  int RequiredPeach() const override { return 500; }
  const char* Name() const override { return "かかし\n消費:500P\n効果:5秒間無敵"; }
  void SetFacility() override;
};

// +100 PPC until its countdown runs out. The countdown is added to an idle -1, so the
// first boost lasts 299 frames.
class SuperPesticide final : public OneCellFacility {
 public:
  int RequiredPeach() const override { return 1000; }
  const char* Name() const override { return "スーパー肥料\n消費:1000P\n効果:5秒間 +100PPC"; }
  void SetFacility() override;
  void Utilize() override;
};
