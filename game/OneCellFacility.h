// Every kind of this game stands in exactly one field cell.
#pragma once

#include "game/FacilityBase.h"

class OneCellFacility : public FacilityBase {
 public:
  int Width() const override { return 1; }
  int Height() const override { return 1; }
};
