#include "tools/relay/ReceiveBuffer.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orv::relay {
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
  struct stat status {};
  if (fstat(socket, &status) != 0) return std::nullopt;
  std::ifstream table("/proc/net/udp");
  std::string line;
  if (!std::getline(table, line)) return std::nullopt;  // the heading
  // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string skipped;
    unsigned long long inode = 0, drops = 0;
    for (int i = 0; i < 9; ++i) fields >> skipped;
    if (!(fields >> inode) || inode != static_cast<unsigned long long>(status.st_ino)) continue;
    fields >> skipped >> skipped;
    if (!(fields >> drops)) return std::nullopt;
    return drops;
  }
  return std::nullopt;
}

}  // namespace orv::relay
