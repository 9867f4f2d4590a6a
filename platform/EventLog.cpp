/*
 * Holds events in one shared list, in recording order, until TakeRecordedEvents swaps it for an
 * empty one.
 */
#include "platform/EventLog.h"

#include <utility>

namespace {
std::vector<nlohmann::json>& PendingEvents() {
  static std::vector<nlohmann::json> events;
  return events;
}
}  // namespace

void RecordEvent(nlohmann::json event) { PendingEvents().push_back(std::move(event)); }

std::vector<nlohmann::json> TakeRecordedEvents() {
  std::vector<nlohmann::json> taken;
  taken.swap(PendingEvents());
  return taken;
}
