// relay_load_bench --squat: players walking the master's rooms one after another as the game
// does (Room0, Room1, ...: the next room when one is full, created when there is none),
// each going on to the game server with its ticket, on a relay quiet and then while a
// squatter walks the same rooms on one master connection about 24 times a second, keeping
// every place it is given and never going to the game server. Also over a slow link: a
// proxy on loopback that delays every datagram both ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SquatRun {
  bool started = false;
  int players = 0;
  int matched = 0;      // in a room with an opponent, as the lobby judges it
  int failed = 0;       // refused on the way, or no room within the time allowed
  int squatterGiven = 0;  // places the squatter was given
  // Per player that reached its room: from its ticket to the game server's answer in it.
  std::vector<double> transitMs;
};

struct SquatOptions {
  std::string relayBinary;
  int players = 6;
  int spacingMs = 1000;  // between one player reaching its room and the next starting
  bool squatter = false;
  int oneWayDelayMs = 0;  // the slow link's delay each way; 0 is plain loopback
  int lossPercent = 0;    // on the slow link, the share of datagrams lost
  uint64_t lossSeed = 20270103;  // which ones: each player's losses are drawn from it
};

SquatRun RunSquat(const SquatOptions& options);
