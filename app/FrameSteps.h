// The steps of the frame loop that the build with online play and the build without it
// take differently. The target's source list links one side: FrameSteps.cpp (online) or
// FrameStepsOffline.cpp.
#pragma once

#include <nlohmann/json_fwd.hpp>

class SceneMgr;

// Refreshes the keyboard and mouse counters. false ends the loop.
bool RefreshInput();
// Between the input refresh and the scene update: the platform's network pump, the direct
// link's loss watch, the relay's service, in which every relay callback runs, then one
// update of a practice opponent's game. Blocks only for the relay's error box.
void ServiceLinks();
// What the links add to a trace record (a practice opponent's game).
void TraceLinks(nlohmann::json& record);
// After the loop, before the platform shuts down.
void EndScenes(SceneMgr& scenes);
