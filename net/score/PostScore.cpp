#include "net/score/PostScore.h"

#include <string>

#include "net/score/HttpReplyStatus.h"
#include "net/score/RankingServer.h"
#include "net/score/ScoreRequest.h"
#include "platform/Network.h"
#include "platform/System.h"

namespace {

constexpr int kPollIntervalMs = 5;

void Report(const std::string& line) { DebugOutput(("PostScore: " + line).c_str()); }

// Reads the reply until its status decides the outcome, the connection is lost or the
// timeout passes; the bytes themselves go through a fixed buffer and are dropped.
HttpReplyStatus::Verdict AwaitReply(int handle, int timeoutMs) {
  HttpReplyStatus status;
  char buffer[1024];
  const int start = GetNowCount();
  for (;;) {
    const bool lost = IsNetWorkLost(handle) == 1;
    for (int waiting = GetNetWorkDataLength(handle);
         waiting > 0 && status.Current() == HttpReplyStatus::Pending;
         waiting = GetNetWorkDataLength(handle)) {
      const int got = NetWorkRecv(handle, buffer, static_cast<int>(sizeof buffer));
      if (got <= 0) return HttpReplyStatus::Refused;
      status.Feed(buffer, static_cast<std::size_t>(got));
    }
    if (status.Current() == HttpReplyStatus::Refused) {
      Report(status.StatusCode() == 0 ? std::string("the reply is not HTTP")
                                      : "the server refused the score (status " +
                                            std::to_string(status.StatusCode()) + ")");
    }
    if (status.Current() != HttpReplyStatus::Pending) return status.Current();
    if (lost) {
      Report("the connection closed before the server answered");
      return HttpReplyStatus::Refused;
    }
    if (GetNowCount() - start >= timeoutMs) {
      Report("no answer from the server within " + std::to_string(timeoutMs) + " ms");
      return HttpReplyStatus::Refused;
    }
    if (WaitTimer(kPollIntervalMs) != 0) {
      Report("the window was closed before the server answered");
      return HttpReplyStatus::Refused;
    }
  }
}

}  // namespace

int PostScore(const RankingServer& server, int score, const char* name) {
  if (name == nullptr || *name == '\0') return -1;

  IPDATA address{};
  if (GetHostIPbyName(server.Host.c_str(), &address) != 0) {
    Report("cannot resolve " + server.Host);
    return -1;
  }
  const int handle = ConnectNetWork(address, server.Port);
  if (handle == -1) {
    Report("cannot connect to " + server.Host + ":" + std::to_string(server.Port));
    return -1;
  }
  const std::string request = BuildScoreRequest(server, name, score);
  int result = -1;
  if (NetWorkSend(handle, request.data(), static_cast<int>(request.size())) != 0) {
    Report("the request could not be sent");
  } else if (AwaitReply(handle, server.ReplyTimeoutMs) == HttpReplyStatus::Accepted) {
    result = 0;
  }
  CloseNetWork(handle);
  return result;
}
