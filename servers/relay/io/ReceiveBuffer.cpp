#include "servers/relay/io/ReceiveBuffer.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>

namespace orv::relay_server {
namespace {

// Tries the option that passes the system's cap, then the one within it; the kernel's
// answer, halved to the size as asked.
int SizeBuffer(int socket, int forcedOption, int option, int bytes, bool& forced) {
  forced = setsockopt(socket, SOL_SOCKET, forcedOption, &bytes, sizeof bytes) == 0;
  if (!forced) setsockopt(socket, SOL_SOCKET, option, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t length = sizeof granted;
  if (getsockopt(socket, SOL_SOCKET, option, &granted, &length) != 0) return 0;
  return granted / 2;
}

}  // namespace

GrantedBuffers SizeSocketBuffers(int socket, int bytes) {
  GrantedBuffers granted;
  bool sendForced = false;
  granted.receiveBytes = SizeBuffer(socket, SO_RCVBUFFORCE, SO_RCVBUF, bytes, granted.forced);
  granted.sendBytes = SizeBuffer(socket, SO_SNDBUFFORCE, SO_SNDBUF, bytes, sendForced);
  return granted;
}

std::optional<uint64_t> ReceiveBufferDrops(int socket) {
  std::array<uint32_t, SK_MEMINFO_VARS> memory{};
  socklen_t length = sizeof memory;
  if (getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0 ||
      length < (SK_MEMINFO_DROPS + 1) * sizeof(uint32_t)) {
    return std::nullopt;
  }
  return memory[SK_MEMINFO_DROPS];
}

}  // namespace orv::relay_server
