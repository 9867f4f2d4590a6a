#include "app/FrameSteps.h"

#include "input/Input.h"
#include "scene/SceneMgr.h"

bool RefreshInput() { return gpUpdateKey() == 0 && gpUpdateMouse() == 0; }

// This build has neither a direct link nor a relay, nor a practice match: it has no lobby
// to start one from.
void ServiceLinks() {}
void TraceLinks(nlohmann::json&) {}

void EndScenes(SceneMgr& scenes) { scenes.Finalize(); }
