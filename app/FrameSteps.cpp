#include "app/FrameSteps.h"

#include "computer/PracticeMatch.h"
#include "input/Input.h"
#include "net/link/LinkWatch.h"
#include "net/relay/RelayLink.h"
#include "platform/Network.h"
#include "scene/SceneMgr.h"

bool RefreshInput() {
  // Only the mouse refresh's result is looked at here.
  gpUpdateKey();
  return gpUpdateMouse() == 0;
}

void ServiceLinks() {
  PumpNetwork();
  WatchLostConnection();
  ServiceRelay();
  ServicePractice();
}

void TraceLinks(nlohmann::json& record) { TracePractice(record); }

// The current scene is not finalised: the platform's shutdown releases what it holds. The
// connections are the network part's, which the SDL part's shutdown leaves alone.
void EndScenes(SceneMgr&) { CloseAllNetWork(); }
