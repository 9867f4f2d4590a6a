// A player's field for the headless trace: PeachNum, Cells ([column][row] of 22 entries)
// and Spec (every FieldSpec field by name), the same for the player and the computer.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "game/PlayerField.h"

void TracePlayerField(const PlayerField& field, nlohmann::json& out);
