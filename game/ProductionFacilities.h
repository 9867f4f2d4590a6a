// The ten buildings that raise the owner's per-time (PPS) or per-click (PPC) rate for as
// long as they stand in a cell.
#pragma once

#include "game/OneCellFacility.h"

// Picks the counter AddRate changes: PPS for PerTime, PPC for PerClick.
enum class ProducedRate { PerTime, PerClick };

// AddRate is defined out of line because PlayerField is only forward-declared here.
class ProductionFacility : public OneCellFacility {
 protected:
  // Adds amount (negative to take back) to the bound field's rate.
  void AddRate(ProducedRate rate, int amount) const;
};

// Price, rate and gain are fixed at compile time for each building. The shop labels repeat these
// numbers as plain text, so a change to an argument needs the same change in Name.
template <int Price, ProducedRate Rate, int Gain>
class RateBuilding : public ProductionFacility {
 public:
  int RequiredPeach() const override { return Price; }
  void SetFacility() override { AddRate(Rate, Gain); }
  // Must mirror SetFacility exactly: a Pesticide adds 20 PPC when built and takes 20 back when
  // replaced, destroyed or taken.
  void RemoveFacility() override { AddRate(Rate, -Gain); }
};

// Repays its price after ten income payments, 10 / 1; the other PerTime buildings keep the same
// ratio, up to PeachPlanet's 10000 / 1000.
class PeachTree final : public RateBuilding<10, ProducedRate::PerTime, 1> {
 public:
  const char* Name() const override { return "桃の木\n消費:10P\n効果:+1PPS"; }
};

class PeachForest final : public RateBuilding<50, ProducedRate::PerTime, 5> {
 public:
  const char* Name() const override { return "桃の林\n消費:50P\n効果:+5PPS"; }
};

// PerClick buildings repay faster as they get dearer: 20 clicks here, 15 for Pesticide, 14 for
// GreenHouse.
class Hiryou final : public RateBuilding<100, ProducedRate::PerClick, 5> {
 public:
  const char* Name() const override { return "肥料\n消費:100P\n効果:+5PPC"; }
};

class PeachWoods final : public RateBuilding<200, ProducedRate::PerTime, 20> {
 public:
  const char* Name() const override { return "桃の森\n消費:200P\n効果:+20PPS"; }
};

class PeachIsland final : public RateBuilding<1000, ProducedRate::PerTime, 100> {
 public:
  const char* Name() const override { return "桃の島\n消費:1000P\n効果:+100PPS"; }
};

class PeachPlanet final : public RateBuilding<10000, ProducedRate::PerTime, 1000> {
 public:
  const char* Name() const override { return "桃の星\n消費:10000P\n効果:+1000PPS"; }
};

class Pesticide final : public RateBuilding<300, ProducedRate::PerClick, 20> {
 public:
  const char* Name() const override { return "農薬\n消費:300P\n効果:+20PPC"; }
};

class GreenHouse final : public RateBuilding<700, ProducedRate::PerClick, 50> {
 public:
  const char* Name() const override { return "ビニルハウス\n消費:700P\n効果:+50PPC"; }
};

// 2500 / 200 is 12.5, so the thirteenth click covers the price.
class GenericPeach final : public RateBuilding<2500, ProducedRate::PerClick, 200> {
 public:
  const char* Name() const override { return "遺伝子組換え桃\n消費:2500P\n効果:+200PPC"; }
};

// Ten clicks repay it, the best ratio of the PerClick buildings.
class Rentoujutsu final : public RateBuilding<10000, ProducedRate::PerClick, 1000> {
 public:
  const char* Name() const override { return "錬桃術\n消費:10000P\n効果:+1000PPC"; }
};
