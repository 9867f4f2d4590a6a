/*
 * Converts match blocks to and from wire bytes by shifting, so the result doesn't depend on the
 * machine's byte order.
 */
#include "net/link/MatchBlockBytes.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

// Shifts an unsigned copy so negative values give their two's-complement bytes: 300 becomes 2C 01
// 00 00, and -1 becomes four FF bytes.
void Put(unsigned char* at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t Get(const unsigned char* at) {
  uint32_t bits = 0;
  // Widened before the shift: a plain byte would promote to signed int, and the top byte could
  // reach its sign bit.
  for (int i = 0; i < 4; ++i) bits |= uint32_t{at[i]} << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace

void EncodeMatchBlock(const MatchBlock& block, unsigned char (&out)[MatchBlockSize]) {
  for (unsigned char& byte : out) byte = 0;
  Put(out + 0, block.FrameCount);
  Put(out + 4, block.StolenPeach);
  Put(out + 8, block.TakenId);
  Put(out + 12, block.PeachNum);
  Put(out + 16, block.AttackId);
}

MatchBlock DecodeMatchBlock(const unsigned char (&in)[MatchBlockSize]) {
  MatchBlock block;
  block.FrameCount = Get(in + 0);
  block.StolenPeach = Get(in + 4);
  block.TakenId = Get(in + 8);
  block.PeachNum = Get(in + 12);
  block.AttackId = Get(in + 16);
  return block;
}

MatchBlock StartBlock() {
  MatchBlock block;
  block.FrameCount = 0;
  block.StolenPeach = 0;
  block.TakenId = -1;
  block.PeachNum = 0;
  block.AttackId = -1;
  return block;
}

// Adds to out, keeping entries such as the caller's "type".
void MatchBlockToJson(const MatchBlock& block, nlohmann::json& out) {
  out["FrameCount"] = block.FrameCount;
  out["StolenPeach"] = block.StolenPeach;
  out["TakenId"] = block.TakenId;
  out["PeachNum"] = block.PeachNum;
  out["AttackId"] = block.AttackId;
}
