// The direct link's encoding of a match block: the five fields as 32-bit two's
// complement integers, least significant byte first, at offsets 0, 4, 8, 12 and 16, then
// 1440 reserved bytes sent as zero and ignored on arrival. Blocks follow each other on
// the stream with nothing in between.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "net/match/MatchBlock.h"

// Writes the 1460 bytes of block into out.
void EncodeMatchBlock(const MatchBlock& block, unsigned char (&out)[MatchBlockSize]);
// Reads a block from 1460 received bytes; the reserved bytes are not kept.
MatchBlock DecodeMatchBlock(const unsigned char (&in)[MatchBlockSize]);

// The start block the host sends to begin a match.
MatchBlock StartBlock();

// The five fields under their names, for the trace.
void MatchBlockToJson(const MatchBlock& block, nlohmann::json& out);
