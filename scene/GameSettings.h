// What the scenes read of the run's settings. The start-up fills one value before the
// first frame (from the command line, else the defaults here); the scene manager hands it
// to every scene it creates, and nothing changes it while the game runs.
#pragma once

#include <cstdint>
#include <string>

#include "net/link/DirectLinkDefaults.h"
#include "net/score/RankingServer.h"
#include "net/relay/RelayLink.h"

struct GameSettings {
  int32_t TimeLimit = 180;  // play time of a game in seconds
  RankingServer Ranking;    // where score-attack results are sent
  int LinkPort = kDefaultLinkPort;                     // the direct link's TCP port
  int GuestGraceMs = kDefaultGuestGraceMs;  // how long a guest's connection stays before it is taken
  std::string RelayEndpoint = DefaultRelayEndpoint();  // the relay's name server, HOST:PORT
};
