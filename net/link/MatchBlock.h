// The record two programs exchange once per frame during a match.
#pragma once

#include <cstdint>

constexpr int MatchBlockSize = 1460;

// Five signed 32-bit fields, little-endian on the wire, then reserved bytes sent as zero.
// The first reserved word (offset 20) carries LastBlock: 1 on the sender's last block of
// its match window, so that the receiver knows the opponent's count is final; 0 on every
// other block and from programs that never set it. The remaining 1436 bytes stay zero.
struct MatchBlock {
  int32_t FrameCount = 0;
  int32_t StolenPeach = 0;
  int32_t TakenId = -1;
  int32_t PeachNum = 0;
  int32_t AttackId = -1;
  int32_t LastBlock = 0;
  uint8_t Reserved[MatchBlockSize - 24] = {};
};

static_assert(sizeof(MatchBlock) == MatchBlockSize, "MatchBlock must be exactly 1460 bytes");
