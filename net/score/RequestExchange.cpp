/*
 * Carries one request over its own connection: resolve, connect, send, wait for a verdict, close.
 * ExchangeRequest owns the handle and turns the outcome into 0 or -1, while AwaitReply feeds
 * received bytes to an HttpReplyStatus until it leaves Pending or the wait ends. A status still
 * Pending on return counts as a failure.
 */
#include "net/score/RequestExchange.h"

#include <string>

#include "net/score/HttpReplyStatus.h"
#include "platform/Network.h"
#include "platform/System.h"

namespace {

constexpr int kPollIntervalMs = 5;

void Report(const char* what, const std::string& line) { DebugOutput((std::string(what) + ": " + line).c_str()); }

// Reads the reply until its status decides the outcome, the connection is lost or the
// timeout passes; the bytes themselves go through a fixed buffer and are dropped.
HttpReplyStatus AwaitReply(int handle, int timeoutMs, const char* what) {
  HttpReplyStatus status;
  char buffer[1024];
  const int start = GetNowCount();
  for (;;) {
    // Sampled before draining, so bytes that came in ahead of the close are still read and judged
    // below. Sampled afterwards, a reply landing between the drain and the check would be thrown
    // away as a lost connection.
    const bool lost = IsNetWorkLost(handle) == 1;
    for (int waiting = GetNetWorkDataLength(handle);
         waiting > 0 && status.Current() == HttpReplyStatus::Pending;
         waiting = GetNetWorkDataLength(handle)) {
      const int got = NetWorkRecv(handle, buffer, static_cast<int>(sizeof buffer));
      if (got <= 0) return status;
      status.Feed(buffer, static_cast<std::size_t>(got));
    }
    if (status.Current() == HttpReplyStatus::Refused) {
      Report(what, status.StatusCode() == 0 ? std::string("the reply is not HTTP")
                                            : "the server refused it (status " +
                                                  std::to_string(status.StatusCode()) + ")");
    }
    if (status.Current() != HttpReplyStatus::Pending) return status;
    if (lost) {
      Report(what, "the connection closed before the server answered");
      return status;
    }
    // Counts from the start of the wait, so name lookup and connecting are not charged to the
    // timeout.
    if (GetNowCount() - start >= timeoutMs) {
      Report(what, "no answer from the server within " + std::to_string(timeoutMs) + " ms");
      return status;
    }
    if (WaitTimer(kPollIntervalMs) != 0) {
      Report(what, "the window was closed before the server answered");
      return status;
    }
  }
}

}  // namespace

int ExchangeRequest(const RankingServer& server, const std::string& request, const char* what, int* statusCode) {
  // Cleared first because the early returns below never reach the later assignment, and the caller
  // would otherwise read a stale code.
  if (statusCode) *statusCode = 0;
  IPDATA address{};
  if (GetHostIPbyName(server.Host.c_str(), &address) != 0) {
    Report(what, "cannot resolve " + server.Host);
    return -1;
  }
  const int handle = ConnectNetWork(address, server.Port);
  if (handle == -1) {
    Report(what, "cannot connect to " + server.Host + ":" + std::to_string(server.Port));
    return -1;
  }
  int result = -1;
  if (NetWorkSend(handle, request.data(), static_cast<int>(request.size())) != 0) {
    Report(what, "the request could not be sent");
  } else {
    const HttpReplyStatus status = AwaitReply(handle, server.ReplyTimeoutMs, what);
    if (statusCode) *statusCode = status.StatusCode();
    if (status.Current() == HttpReplyStatus::Accepted) result = 0;
  }
  CloseNetWork(handle);
  return result;
}
