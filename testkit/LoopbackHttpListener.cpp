/*
 * Plays the server side of HTTP exchanges for a test on one worker thread. The constructor opens
 * the socket and starts Serve, which accepts a client, adds an Exchange for it and runs Handle
 * until that connection ends. Handle records the bytes and gives the next scripted answer, while
 * the test sleeps in WaitFor until a flag is set. Lock guards Exchanges, Answers and NextAnswer.
 */
#include "testkit/LoopbackHttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

std::size_t CompleteRequestLength(const std::string& buffer) {
  const auto headerEnd = buffer.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return 0;
  std::size_t bodyLength = 0;
  const auto field = buffer.find("Content-Length: ");
  // A match past the blank line belongs to the body and must not set the length.
  if (field != std::string::npos && field < headerEnd) {
    bodyLength = std::strtoul(buffer.c_str() + field + 16, nullptr, 10);
  }
  // With the blank line at 60 and a Content-Length of 5, the total is 69, so 68 buffered bytes
  // still give 0.
  const std::size_t total = headerEnd + 4 + bodyLength;
  return buffer.size() >= total ? total : 0;
}

LoopbackHttpListener::LoopbackHttpListener() {
  ListenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still zero, which lets the system choose one; getsockname then reads
  // back the choice.
  if (ListenSocket < 0 ||
      ::bind(ListenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(ListenSocket, 8) != 0 ||
      ::getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  ListenPort = ntohs(address.sin_port);
  // Started last, because Serve uses the socket at once.
  Worker = std::thread([this] { Serve(); });
}

LoopbackHttpListener::~LoopbackHttpListener() {
  // The flag must come before the join: both loops test it after at most 50 ms of polling, and the
  // socket stays open until the worker has left them.
  Stopping = true;
  Worker.join();
  ::close(ListenSocket);
}

void LoopbackHttpListener::SetAnswer(Answer answer, std::string reply) {
  SetAnswers({{answer, std::move(reply)}});
}

void LoopbackHttpListener::SetAnswers(std::vector<Response> answers) {
  std::lock_guard<std::mutex> guard(Lock);
  Answers = std::move(answers);
  NextAnswer = 0;
}

std::size_t LoopbackHttpListener::ConnectionCount() {
  std::lock_guard<std::mutex> guard(Lock);
  return Exchanges.size();
}

bool LoopbackHttpListener::WaitForRequest(std::size_t n, int timeoutMs, std::string& bytes) {
  return WaitFor(n, timeoutMs, &Exchange::Complete, bytes);
}

bool LoopbackHttpListener::WaitForClose(std::size_t n, int timeoutMs, std::string& bytes) {
  return WaitFor(n, timeoutMs, &Exchange::Closed, bytes);
}

bool LoopbackHttpListener::WaitFor(std::size_t n, int timeoutMs, bool Exchange::*flag,
                                   std::string& bytes) {
  std::unique_lock<std::mutex> guard(Lock);
  // The size is tested first because the nth connection may not exist yet.
  const bool reached = Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                        [&] { return Exchanges.size() > n && Exchanges[n].*flag; });
  if (Exchanges.size() > n) bytes = Exchanges[n].Bytes;
  return reached;
}

void LoopbackHttpListener::Serve() {
  while (!Stopping) {
    pollfd waiting{ListenSocket, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept(ListenSocket, nullptr, nullptr);
    if (client < 0) continue;
    std::size_t index;
    {
      std::lock_guard<std::mutex> guard(Lock);
      index = Exchanges.size();
      Exchanges.emplace_back();
    }
    Handle(client, index);
    ::close(client);
    {
      std::lock_guard<std::mutex> guard(Lock);
      Exchanges[index].Closed = true;
    }
    Changed.notify_all();
  }
}

void LoopbackHttpListener::Handle(int client, std::size_t index) {
  bool answered = false;
  char chunk[4096];
  while (!Stopping) {
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, 50) <= 0) continue;
    const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    Response response;
    {
      std::lock_guard<std::mutex> guard(Lock);
      Exchange& exchange = Exchanges[index];
      exchange.Bytes.append(chunk, static_cast<std::size_t>(got));
      // Bytes after the first whole request are still recorded above but get no second answer.
      if (answered || CompleteRequestLength(exchange.Bytes) == 0) continue;
      exchange.Complete = true;
      // Past the end the index stays on the last entry: two answers are used as 0, 1, 1, 1. The
      // list must hold at least one.
      response = Answers[std::min(NextAnswer, Answers.size() - 1)];
      ++NextAnswer;
    }
    answered = true;
    Changed.notify_all();
    if (response.How == Answer::Close) return;
    if (response.How == Answer::Silence) continue;
    const std::string& reply = response.Bytes;
    for (std::size_t sent = 0; sent < reply.size();) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE that would end the test program. A send may take only part of the reply, hence the
      // loop.
      const ssize_t wrote = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }
}

std::string ExpectedScoreRequest(const std::string& authority, const std::string& body) {
  return "POST http://" + authority + "/contents/24/authtest.php HTTP/1.1\r\n" + "Host: " +
         authority + "\r\n" + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n\r\n" + body;
}
