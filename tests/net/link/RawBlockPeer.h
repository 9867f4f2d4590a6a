// The far end of a direct link, speaking raw bytes over a blocking POSIX socket, so that
// tests control exactly what goes on the wire and when. Safe to use from its own thread.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "net/match/MatchBlock.h"

class RawBlockPeer {
 public:
  RawBlockPeer() = default;
  ~RawBlockPeer();
  RawBlockPeer(const RawBlockPeer&) = delete;
  RawBlockPeer& operator=(const RawBlockPeer&) = delete;

  // Connects to 127.0.0.1:port, retrying until the deadline (the host may still be
  // starting). Whether it connected.
  bool Connect(int port, std::chrono::milliseconds patience);
  // Listens on a free loopback port, returned; -1 on failure.
  int Listen();
  // Waits for one connection to the listening port. Whether one came.
  bool Accept(std::chrono::milliseconds patience);

  bool SendBytes(const void* data, size_t length);
  bool SendBlock(const MatchBlock& block);
  // The next whole block, or nothing when the connection ends or the wait runs out.
  std::optional<MatchBlock> ReceiveBlock(std::chrono::milliseconds patience);
  // Whether the other side ends the connection (closes or resets it) within patience;
  // anything it sends meanwhile is dropped.
  bool EndedByOtherSide(std::chrono::milliseconds patience);
  // Closes the connection at once (an abortive close when reset is true).
  void Close(bool reset = false);

 private:
  int Listener = -1;
  int Socket = -1;
  std::vector<unsigned char> Pending;
};

// A port that was free a moment ago and that no outgoing connection will take, for a
// process that must listen on a known port; -1 if none was found.
int FreeLoopbackPort();
