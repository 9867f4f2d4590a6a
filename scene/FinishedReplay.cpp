/*
 * Hands out a pointer into one static optional, so it must not be used once the replay is
 * forgotten or replaced.
 */
#include "scene/FinishedReplay.h"

#include <optional>
#include <utility>

namespace {

std::optional<Replay>& Kept() {
  static std::optional<Replay> kept;
  return kept;
}

}  // namespace

void ForgetFinishedReplay() { Kept().reset(); }

void KeepFinishedReplay(Replay replay) { Kept() = std::move(replay); }

const Replay* FinishedReplay() { return Kept() ? &*Kept() : nullptr; }
