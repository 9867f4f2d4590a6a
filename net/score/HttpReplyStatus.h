// Reads just enough of an HTTP reply to know whether the server accepted the request.
#pragma once

#include <cstddef>
#include <string>

class HttpReplyStatus {
 public:
  enum Verdict { Pending, Accepted, Refused };

  // Takes the next received bytes. Returns Accepted once a final status line with a 2xx
  // code has arrived, Refused for any other final status or for bytes that are not an
  // HTTP reply, Pending while the status line is incomplete. Interim 1xx replies are
  // skipped. Memory stays bounded whatever the server sends; bytes after the verdict are
  // ignored.
  Verdict Feed(const char* data, std::size_t size);
  Verdict Current() const { return Result; }
  // The final status code, 0 until one has been read.
  int StatusCode() const { return Code; }

 private:
  static constexpr std::size_t kMaxStatusLine = 256;

  void EndLine();

  Verdict Result = Pending;
  int Code = 0;
  bool SkippingInterimHeaders = false;
  bool InterimLineEmpty = true;
  std::string Line;
};
