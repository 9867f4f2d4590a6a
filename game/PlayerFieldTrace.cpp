/*
 * Copies a player's field into JSON by value, keeping the nesting of the game's own arrays, so the
 * record stays as it was when the field changes.
 */
#include "game/PlayerFieldTrace.h"

#include <nlohmann/json.hpp>

void TracePlayerField(const PlayerField& field, nlohmann::json& out) {
  out["PeachNum"] = field.PeachNum;
  nlohmann::json cells = nlohmann::json::array();
  for (const auto& column : field.Cells) {
    nlohmann::json rows = nlohmann::json::array();
    // Entry goes out whole, so the kind with id 3 is found at index 5.
    for (const FieldCell& cell : column) rows.push_back(cell.Entry);
    cells.push_back(std::move(rows));
  }
  out["Cells"] = std::move(cells);
  const FieldSpec& spec = field.Spec;
  out["Spec"] = {
      {"PPS", spec.PPS},
      {"PPC", spec.PPC},
      {"VirusTimer", spec.VirusTimer},
      {"InvincibleTimer", spec.InvincibleTimer},
      {"StrikeTimer", spec.StrikeTimer},
      {"SendAttackId", spec.SendAttackId},
      {"SendStolenPeach", spec.SendStolenPeach},
      {"SendTakenId", spec.SendTakenId},
      {"EffectTimer", spec.EffectTimer},
  };
}
