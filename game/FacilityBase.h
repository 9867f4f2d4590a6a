// What every facility kind answers and does. One object per kind lives in FacilityList;
// an object acts on the player field it was last bound to with Initialize.
#pragma once

class PlayerField;

class FacilityBase {
 public:
  virtual ~FacilityBase() = default;

  // Binds the kind to the field its operations change. Every caller binds right before
  // SetFacility, so a field from an earlier game is never touched.
  void Initialize(PlayerField* field) { Field = field; }

  virtual int Width() const { return 0; }
  virtual int Height() const { return 0; }
  virtual int RequiredPeach() const { return 0; }
  // The shop label: a static UTF-8 text, plain text (it may contain '%').
  virtual const char* Name() const { return ""; }
  // Attacks are paid by the buyer and act on the opponent's field.
  virtual bool IsAttack() const { return false; }
  virtual void SetFacility() {}
  // The delayed effect, run when the kind's effect countdown reaches 0.
  virtual void Utilize() {}
  // Undoes the lasting part of SetFacility when the kind leaves a cell.
  virtual void RemoveFacility() {}

  PlayerField* Field{};
  int GraphHandle{-1};
};
