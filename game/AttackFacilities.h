// The eight attacks. The buyer only pays and sends the id; the opponent's program binds
// the kind to its own field and runs SetFacility there, and for the delayed ones Utilize
// when the kind's countdown falls due 300 frames later.
#pragma once

#include "game/OneCellFacility.h"

class AttackFacility : public OneCellFacility {
 public:
  bool IsAttack() const override { return true; }

 protected:
  // (Re)starts the 300-frame countdown of the kind's delayed effect on the bound field.
  void StartCountdown(int id) const;
};

// An attack whose effect comes later: receiving it (re)starts the kind's countdown.
template <int Id, int Price>
class DelayedAttack : public AttackFacility {
 public:
  int RequiredPeach() const override { return Price; }
  void SetFacility() override { StartCountdown(Id); }
};

// Destroys two of the victim's production buildings.
class Missile final : public DelayedAttack<11, 300> {
 public:
  const char* Name() const override {
    return "ミサイル\n消費:300P\n効果:5秒後に相手の施設を\n２つ破壊する";
  }
  void Utilize() override;
};

// Five seconds in which the victim's shop sells nothing.
class Strike final : public AttackFacility {
 public:
  int RequiredPeach() const override { return 300; }
  const char* Name() const override {
    return "ストライキ\n消費:300P\n効果:5秒間相手が施設を\n買えないようにする";
  }
  void SetFacility() override;
};

// Five seconds in which the victim's clicks earn nothing.
class Virus final : public AttackFacility {
 public:
  int RequiredPeach() const override { return 300; }
  const char* Name() const override {
    return "ウイルス\n消費:300P\n効果:5秒間相手がももを\nクリックできないようにする";
  }
  void SetFacility() override;
};

// The victim loses a fifth of its peaches.
class Warm final : public DelayedAttack<14, 400> {
 public:
  const char* Name() const override { return "害虫\n消費:400P\n効果:相手のPを20%減らす"; }
  void Utilize() override;
};

// The victim loses 200 peaches, even below zero.
class Gaityo final : public DelayedAttack<15, 200> {
 public:
  const char* Name() const override { return "害鳥\n消費:200P\n効果:相手のPを200P減らす"; }
  void Utilize() override;
};

// A tenth of the victim's peaches go to the buyer.
class Spy final : public DelayedAttack<16, 400> {
 public:
  const char* Name() const override { return "スパイ\n消費:400P\n効果:相手のPを10%奪う"; }
  void Utilize() override;
};

// 100 of the victim's peaches go to the buyer, even if the victim has fewer.
class Thief final : public DelayedAttack<17, 200> {
 public:
  const char* Name() const override { return "泥棒\n消費:200P\n効果:相手のPを100P奪う"; }
  void Utilize() override;
};

// One of the victim's production buildings goes to the buyer's SalesPerson cell.
class SalesPerson final : public DelayedAttack<19, 800> {
 public:
  const char* Name() const override {
    return "セールスマン\n消費:800P\n効果:相手の施設を１つ奪い取る";
  }
  void Utilize() override;
};
