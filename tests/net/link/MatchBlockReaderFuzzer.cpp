// libFuzzer target for the direct link's block reader: the peer's byte stream arrives in
// pieces of any size, and the link takes blocks off it. Every whole block must come out
// once, in order, read field by field from its own 1460 bytes; a partial block must wait;
// and a block taken must encode back to its 20 field bytes with the reserved bytes zero;
// the count of waiting blocks follows the whole blocks that arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/link/MatchBlockBytes.h"
#include "net/relay/RelayLink.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "platform/System.h"

namespace {

// The connection as the platform shows it: bytes arrived and not yet read.
std::vector<uint8_t> g_arrived;

int32_t FieldAt(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<size_t>(i)];
  return static_cast<int32_t>(value);
}

void Check(bool ok, const char* why) {
  if (ok) return;
  std::fprintf(stderr, "match block reader fuzzer: %s\n", why);
  std::abort();
}

}  // namespace

// The platform and relay calls the link layer makes, answered from the stream above.
int GetNetWorkDataLength(int handle) { return handle == 1 ? static_cast<int>(g_arrived.size()) : -1; }
int NetWorkRecv(int handle, void* out, int len) {
  if (handle != 1 || len < 0 || static_cast<size_t>(len) > g_arrived.size()) return -1;
  std::memcpy(out, g_arrived.data(), static_cast<size_t>(len));
  g_arrived.erase(g_arrived.begin(), g_arrived.begin() + len);
  return len;
}
int NetWorkSend(int, const void*, int len) { return len; }
int CloseNetWork(int) { return 0; }
int GetNowCount() { return 0; }
int WaitTimer(int) { return 0; }
void RecordEvent(nlohmann::json) {}
void DebugOutput(const char*) {}
int RelaySendBlock(const MatchBlock&) { return -1; }
int RelayRecvBlock(MatchBlock&) { return -1; }
int RelayWaitingBlocks() { return 0; }
bool RelayIdle() { return true; }
bool RelayInRoom() { return false; }
int RelayDisconnect() { return -1; }

// Input: [piece sizes seed][stream...]. The stream arrives in pieces of 1..1460*2 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] + 1;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;
  g_arrived.clear();
  LinkOpened(LinkGuest, 1);
  size_t delivered = 0;
  size_t taken = 0;
  while (delivered < length || g_arrived.size() >= MatchBlockSize) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(length - delivered, 1 + (seed >> 16) % (2 * MatchBlockSize));
    g_arrived.insert(g_arrived.end(), stream + delivered, stream + delivered + piece);
    delivered += piece;
    MatchBlock block;
    while (PollBlock(block) == 0) {
      const uint8_t* source = stream + taken * MatchBlockSize;
      Check((taken + 1) * MatchBlockSize <= delivered, "a block was taken before all its bytes arrived");
      Check(block.FrameCount == FieldAt(source, 0) && block.StolenPeach == FieldAt(source, 4) &&
                block.TakenId == FieldAt(source, 8) && block.PeachNum == FieldAt(source, 12) &&
                block.AttackId == FieldAt(source, 16),
            "a field was read from the wrong bytes");
      unsigned char again[MatchBlockSize];
      EncodeMatchBlock(block, again);
      Check(std::memcmp(again, source, 20) == 0, "the fields do not encode back to their bytes");
      for (size_t i = 20; i < MatchBlockSize; ++i) Check(again[i] == 0, "reserved bytes were kept");
      ++taken;
      Check(WaitingBlocks() == static_cast<int>(g_arrived.size() / MatchBlockSize), "the waiting blocks were miscounted");
    }
    Check(g_arrived.size() < MatchBlockSize, "a whole block was left waiting");
    Check(WaitingBlocks() == 0, "a part block was counted as waiting");
  }
  Check(taken == length / MatchBlockSize, "blocks were lost or made up");
  return 0;
}
