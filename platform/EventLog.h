// Events of the current frame for the headless trace: sounds, message boxes, scene
// changes, match blocks. Anything may record; the frame loop takes them once per frame.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

// Appends one event; it must be a JSON object with at least a "type" string.
void RecordEvent(nlohmann::json event);
// Returns and forgets the events recorded since the last call.
std::vector<nlohmann::json> TakeRecordedEvents();
