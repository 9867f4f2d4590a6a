#include "net/link/DirectLink.h"

#include <cctype>
#include <string>
#include <vector>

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

// A connection accepted while hosting, not yet taken as the guest.
struct Candidate {
  int Handle;
  int AcceptedAt;  // GetNowCount()
};
// First accepted first; at most kMaxGuestCandidates.
std::vector<Candidate> Candidates;

// Connections turned away or gone before their grace, told to the debug output at most
// once a second: a stranger churning connections would otherwise write hundreds a second.
int UntakenSinceReport = 0;
int LastReportAt = 0;

void ReportUntaken(bool now) {
  if (UntakenSinceReport == 0) return;
  if (!now && GetNowCount() - LastReportAt < 1000) return;
  DebugOutput(("direct link: " + std::to_string(UntakenSinceReport) +
               " connection(s) not taken as the guest closed")
                  .c_str());
  UntakenSinceReport = 0;
  LastReportAt = GetNowCount();
}

void TakeArrivals() {
  for (int handle = GetNewAcceptNetWork(); handle != -1; handle = GetNewAcceptNetWork()) {
    if (Candidates.size() >= static_cast<size_t>(kMaxGuestCandidates)) {
      CloseNetWork(handle);
      ++UntakenSinceReport;
    } else {
      Candidates.push_back({handle, GetNowCount()});
    }
  }
}

// Closes and forgets candidates whose connection was lost. They are the host's own until
// one is taken: no one else watches them.
void ForgetDepartedCandidates() {
  const size_t before = Candidates.size();
  std::erase_if(Candidates, [](const Candidate& c) {
    if (IsNetWorkLost(c.Handle) != 1) return false;
    CloseNetWork(c.Handle);
    return true;
  });
  UntakenSinceReport += static_cast<int>(before - Candidates.size());
}

// Closes every connection accepted and not taken: anyone may connect to the port, and a
// connection left open would be kept, and watched, for the rest of the run.
void TurnAwayWaitingConnections() {
  TakeArrivals();
  for (const Candidate& candidate : Candidates) CloseNetWork(candidate.Handle);
  UntakenSinceReport += static_cast<int>(Candidates.size());
  Candidates.clear();
  ReportUntaken(true);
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

bool AcceptGuest(int graceMs) {
  TakeArrivals();
  ForgetDepartedCandidates();
  ReportUntaken(false);
  if (Candidates.empty() || GetNowCount() - Candidates.front().AcceptedAt < graceMs) {
    return false;
  }
  const int guest = Candidates.front().Handle;
  Candidates.erase(Candidates.begin());
  StopListenNetWork();
  // Connections that came behind the guest.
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
