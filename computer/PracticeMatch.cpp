/*
 * Keeps the one practice match in a single heap object, whose link joins the player at the near
 * end to the computer's game at the far end.
 */
#include "computer/PracticeMatch.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "computer/ComputerGame.h"
#include "net/link/LocalLink.h"
#include "platform/System.h"

namespace {

struct Practice {
  Practice(int level, uint64_t seed, int32_t timeLimit) : Computer(StrengthOf(level), seed, timeLimit) {}
  LocalLink Link;
  ComputerGame Computer;
};

std::unique_ptr<Practice> Running;

}  // namespace

void StartPractice(int level, int32_t timeLimit) {
  const auto seed = static_cast<uint64_t>(GetRand(0x7FFFFFFF));
  Running = std::make_unique<Practice>(level, seed, timeLimit);
  OpenLocalLink(Running->Link.Near);
}

void ServicePractice() {
  if (!Running) return;
  // Any open end other than this one means the practice is over, so its link and computer are
  // destroyed together.
  if (OpenLocalEnd() != &Running->Link.Near) {
    Running.reset();
    return;
  }
  Running->Computer.Update(Running->Link.Far);
}

void TracePractice(nlohmann::json& record) {
  if (!Running) return;
  nlohmann::json fields = nlohmann::json::object();
  Running->Computer.TraceFields(fields);
  record["Computer"] = std::move(fields);
}
