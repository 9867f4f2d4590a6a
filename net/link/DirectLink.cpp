#include "net/link/DirectLink.h"

#include <cctype>
#include <string>

#include "net/link/LinkState.h"
#include "platform/Files.h"
#include "platform/System.h"

IPDATA PeerAddress{127, 0, 0, 1};

namespace {

// Parses the "%d.%d.%d.%d" the address line begins with: each number optionally signed,
// with leading blanks as scanf allows. Any number of digits is fine; only the low 8 bits
// are kept, computed exactly, as a two's-complement byte.
bool ParseAddress(const std::string& text, IPDATA& out) {
  unsigned char bytes[4];
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    unsigned lowBits = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      lowBits = (lowBits * 10 + static_cast<unsigned>(text[at++] - '0')) & 0xFF;
    }
    bytes[part] = static_cast<unsigned char>(negative ? (256 - lowBits) & 0xFF : lowBits);
  }
  out = IPDATA{bytes[0], bytes[1], bytes[2], bytes[3]};
  return true;
}

// Closes every connection accepted and not taken: anyone may connect to the port, and a
// connection left open would be kept, and watched, for the rest of the run.
void TurnAwayWaitingConnections() {
  int closed = 0;
  for (int handle = GetNewAcceptNetWork(); handle != -1; handle = GetNewAcceptNetWork()) {
    CloseNetWork(handle);
    ++closed;
  }
  if (closed > 0) {
    DebugOutput(("direct link: " + std::to_string(closed) +
                 " connection(s) not taken as the guest closed")
                    .c_str());
  }
}

// The first accepted connection that is still up. The waiting connections are the host's
// own until one is taken: one that was lost before it could be taken (a port probe, a
// guest that gave up) is closed here instead of becoming the link.
int TakeLiveConnection() {
  for (int handle = GetNewAcceptNetWork(); handle != -1; handle = GetNewAcceptNetWork()) {
    if (IsNetWorkLost(handle) == 0) return handle;
    CloseNetWork(handle);
  }
  return -1;
}

}  // namespace

bool LoadSettings() {
  const int file = FileRead_open("Settings.txt");
  if (file == -1) return true;
  // The first line, leading blanks skipped as "%d" would.
  char line[256] = {};
  IPDATA parsed{};
  if (FileRead_scanf(file, " %255[^\r\n]", line) == 1 && ParseAddress(line, parsed)) {
    PeerAddress = parsed;
  }
  FileRead_close(file);
  return false;
}

int StartHosting(IPDATA& myAddress, int port) {
  GetMyIPAddress(&myAddress);
  return PreparationListenNetWork(port);
}

bool AcceptGuest() {
  const int guest = TakeLiveConnection();
  if (guest == -1) return false;
  StopListenNetWork();
  // Connections that came in the same pump as the guest.
  TurnAwayWaitingConnections();
  LinkOpened(LinkHost, guest);
  return true;
}

void StopHosting() {
  StopListenNetWork();
  TurnAwayWaitingConnections();
}

bool ConnectToHost(int port) {
  const int host = ConnectNetWork(PeerAddress, port);
  if (host == -1) return false;
  LinkOpened(LinkGuest, host);
  return true;
}
