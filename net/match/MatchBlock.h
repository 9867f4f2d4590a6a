// The record two programs exchange once per frame during a match. Both carriers reach it
// here: the direct link (net/link) and the relay client (net/relay), neither through the
// other.
#pragma once

#include <cstdint>

constexpr int MatchBlockSize = 1460;

// Five signed 32-bit fields, little-endian on the wire, then reserved bytes sent as zero.
struct MatchBlock {
  int32_t FrameCount = 0;
  int32_t StolenPeach = 0;
  int32_t TakenId = -1;
  int32_t PeachNum = 0;
  int32_t AttackId = -1;
  uint8_t Reserved[MatchBlockSize - 20] = {};
};

static_assert(sizeof(MatchBlock) == MatchBlockSize, "MatchBlock must be exactly 1460 bytes");
