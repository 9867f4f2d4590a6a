// Two processes joined by the direct link, as two copies of the game are.
//
// 1. Round trip of one 1460-byte block through the platform's connections, against the
//    same round trip on bare non-blocking sockets (the baseline), both measured here and
//    printed as a ratio. Both sides poll the way a frame loop does, with a short pause
//    between polls so that two busy processes do not starve each other.
// 2. Two programs at 60 frames per second, half a frame out of phase, each sending one
//    block per frame with SendBlock and taking at most one per frame with PollBlock, as
//    the game scene does: the delay from the frame a block is sent in to the receiver's
//    frame that takes it, and the bytes per second each way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/match/MatchBlock.h"
#include "platform/Network.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 2000;
constexpr int kFrames = 600;
constexpr auto kFrame = std::chrono::microseconds(16667);

// Both ends of one connection made with the platform: the parent keeps the accepted end,
// the forked child connects. Returns the child's pid.
pid_t ForkPlatformPair(int& handle) {
  PreparationListenNetWork(0);
  const int port = GetListenNetWorkPort();
  const pid_t child = fork();
  if (child == 0) {
    StopListenNetWork();
    handle = ConnectNetWork(IPDATA{127, 0, 0, 1}, port);
    return 0;
  }
  handle = -1;
  while (handle == -1) handle = GetNewAcceptNetWork();
  StopListenNetWork();
  return child;
}

constexpr auto kPollPause = std::chrono::microseconds(20);

void ReadWholeBlock(int handle, unsigned char* block) {
  while (GetNetWorkDataLength(handle) < MatchBlockSize) std::this_thread::sleep_for(kPollPause);
  NetWorkRecv(handle, block, MatchBlockSize);
}

double PlatformRoundTripMicros() {
  int handle = -1;
  const pid_t child = ForkPlatformPair(handle);
  unsigned char block[MatchBlockSize] = {};
  if (child == 0) {
    for (int i = 0; i < kRoundTrips; ++i) {
      ReadWholeBlock(handle, block);
      NetWorkSend(handle, block, MatchBlockSize);
    }
    _exit(0);
  }
  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    NetWorkSend(handle, block, MatchBlockSize);
    ReadWholeBlock(handle, block);
  }
  const auto elapsed = Clock::now() - start;
  waitpid(child, nullptr, 0);
  CloseNetWork(handle);
  return std::chrono::duration<double, std::micro>(elapsed).count() / kRoundTrips;
}

void ReadExactly(int socket, unsigned char* out, size_t length) {
  while (length > 0) {
    const ssize_t got = recv(socket, out, length, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    if (got < 0) {
      std::this_thread::sleep_for(kPollPause);
      continue;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
}

double BareRoundTripMicros() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int one = 1;
  unsigned char block[MatchBlockSize] = {};

  const pid_t child = fork();
  if (child == 0) {
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    for (int i = 0; i < kRoundTrips; ++i) {
      ReadExactly(peer, block, MatchBlockSize);
      send(peer, block, MatchBlockSize, MSG_NOSIGNAL);
    }
    _exit(0);
  }
  const int peer = accept(listener, nullptr, nullptr);
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    send(peer, block, MatchBlockSize, MSG_NOSIGNAL);
    ReadExactly(peer, block, MatchBlockSize);
  }
  const auto elapsed = Clock::now() - start;
  waitpid(child, nullptr, 0);
  close(peer);
  close(listener);
  return std::chrono::duration<double, std::micro>(elapsed).count() / kRoundTrips;
}

// What one side saw of the other's blocks.
struct Reception {
  int Blocks = 0;
  int DelaySum = 0;
  int DelayMax = 0;
  int DelayCounts[4] = {};  // 0, 1, 2, 3 or more frames
  double Seconds = 0;
};

Reception PlayFrames(Clock::time_point start, std::chrono::microseconds phase) {
  Reception seen;
  MatchBlock block;
  for (int frame = 0; frame < kFrames; ++frame) {
    std::this_thread::sleep_until(start + frame * kFrame + phase);
    block.FrameCount = frame;
    block.PeachNum = frame;
    SendBlock(block);
    MatchBlock received;
    if (PollBlock(received) == 0) {
      const int delay = frame - received.FrameCount;
      ++seen.Blocks;
      seen.DelaySum += delay;
      seen.DelayMax = std::max(seen.DelayMax, delay);
      ++seen.DelayCounts[std::min(delay, 3)];
    }
  }
  seen.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seen;
}

void Report(const char* direction, const Reception& seen) {
  std::printf("  %s: %d of %d blocks taken, delay mean %.2f max %d frames "
              "(0: %d, 1: %d, 2: %d, 3+: %d), %.1f KB/s\n",
              direction, seen.Blocks, kFrames,
              seen.Blocks ? static_cast<double>(seen.DelaySum) / seen.Blocks : 0.0, seen.DelayMax,
              seen.DelayCounts[0], seen.DelayCounts[1], seen.DelayCounts[2], seen.DelayCounts[3],
              seen.Blocks * static_cast<double>(MatchBlockSize) / seen.Seconds / 1000.0);
}

void MeasureFrames() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return;
  const auto start = Clock::now() + std::chrono::milliseconds(300);
  int handle = -1;
  const pid_t child = ForkPlatformPair(handle);
  LinkOpened(child == 0 ? LinkGuest : LinkHost, handle);
  if (child == 0) {
    const Reception seen = PlayFrames(start, kFrame / 2);
    write(pipeEnds[1], &seen, sizeof(seen));
    _exit(0);
  }
  const Reception hostSaw = PlayFrames(start, std::chrono::microseconds(0));
  Reception guestSaw;
  if (read(pipeEnds[0], &guestSaw, sizeof(guestSaw)) != sizeof(guestSaw)) return;
  waitpid(child, nullptr, 0);
  CloseLink();
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  std::printf("Match at 60 frames per second, %d frames, the guest half a frame behind:\n",
              kFrames);
  Report("host -> guest", guestSaw);
  Report("guest -> host", hostSaw);
  std::printf("  design rate: %.1f KB/s each way\n", MatchBlockSize * 60 / 1000.0);
}

}  // namespace

int main() {
  const double bare = BareRoundTripMicros();
  const double platform = PlatformRoundTripMicros();
  std::printf("Block round trip over loopback (%d trips): platform %.1f us, bare non-blocking "
              "sockets %.1f us, ratio %.2f\n",
              kRoundTrips, platform, bare, platform / bare);
  MeasureFrames();
  return 0;
}
