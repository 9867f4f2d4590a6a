// A one-connection-at-a-time HTTP listener on a loopback port, for tests of the game's
// outgoing requests. It records the raw bytes of every connection and answers a complete
// request with a scripted reply, with silence, or by closing at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpListener {
 public:
  enum class Answer { Reply, Silence, Close };

  // Listens on 127.0.0.1 at a port the system picks. Throws if it cannot.
  LoopbackHttpListener();
  ~LoopbackHttpListener();
  LoopbackHttpListener(const LoopbackHttpListener&) = delete;
  LoopbackHttpListener& operator=(const LoopbackHttpListener&) = delete;

  int Port() const { return ListenPort; }

  struct Response {
    Answer How = Answer::Reply;
    std::string Bytes;  // sent when How is Reply
  };

  // How later requests are answered: Reply sends the bytes and keeps the connection open
  // until the client closes it; Silence never answers; Close closes without a byte.
  void SetAnswer(Answer answer, std::string reply = {});
  // Later connections take these answers in turn; the last one repeats.
  void SetAnswers(std::vector<Response> answers);

  // Waits up to timeoutMs for the nth connection (0-based) to deliver a whole request
  // (headers and Content-Length body); false if it did not. bytes gets what had arrived.
  bool WaitForRequest(std::size_t n, int timeoutMs, std::string& bytes);
  // Waits up to timeoutMs for the nth connection to be closed by either side; bytes gets
  // every byte the client sent, so anything after the request shows.
  bool WaitForClose(std::size_t n, int timeoutMs, std::string& bytes);
  std::size_t ConnectionCount();

 private:
  struct Exchange {
    std::string Bytes;
    bool Complete = false;
    bool Closed = false;
  };

  void Serve();
  void Handle(int client, std::size_t index);
  bool WaitFor(std::size_t n, int timeoutMs, bool Exchange::*flag, std::string& bytes);

  int ListenSocket = -1;
  int ListenPort = 0;
  std::atomic<bool> Stopping{false};
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<Response> Answers = {
      {Answer::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"}};
  std::size_t NextAnswer = 0;
  std::vector<Exchange> Exchanges;
  std::thread Worker;
};

// The length of the whole request at the start of buffer once its headers and its
// Content-Length body have arrived; 0 before.
std::size_t CompleteRequestLength(const std::string& buffer);

// The exact bytes the game's score submission sends to authority ("host:port") with a
// form-encoded body.
std::string ExpectedScoreRequest(const std::string& authority, const std::string& body);
