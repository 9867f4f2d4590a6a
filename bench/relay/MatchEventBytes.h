// The match event the bots send, encoded once and patched for each send, and the numbers
// read back from one received without building its tables. The generator has one core for
// 120 000 events a second each way at 1 000 rooms, so it must not spend it on the heap;
// the bytes on the wire are those the full encoder writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/wire/WireCodec.h"

inline constexpr uint8_t kMatchEventCode = 2;

// What a bot puts in its event's data.
struct MatchEventNumbers {
  int32_t sequence = 0;
  bool measured = false;
  int32_t sentAtUs = 0;  // the sender's clock, low 31 bits
};

class MatchEventRequest {
 public:
  MatchEventRequest();
  // The encoded request carrying these numbers; valid until the next call.
  const std::vector<uint8_t>& With(const MatchEventNumbers& numbers);

 private:
  std::vector<uint8_t> bytes_;
  size_t sequenceAt_ = 0, measuredAt_ = 0, sentAtAt_ = 0;
};

// The numbers of a scanned message's data parameter; nullopt when it has none, or it is not
// a dictionary of small integers holding all three.
std::optional<MatchEventNumbers> ReadMatchEvent(const uint8_t* bytes, const orv::wire::MessageView& view);
