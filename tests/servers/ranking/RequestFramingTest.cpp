// When the intake hands a connection's bytes to the parser: never before the parser
// can answer without waiting, and never later than the request's limits.

#include <gtest/gtest.h>

#include "servers/ranking/RequestFraming.h"

namespace {

// Small limits keep the cases short. A head without an end is given up at their sum: "GET /" and
// 75 letters make 80 bytes and are ready, while 79 are not.
constexpr std::size_t kHead = 64;
constexpr std::size_t kBody = 16;

struct FramingCase {
  const char* label;
  std::string buffered;
  // True also when the parser will refuse the request, since it can then answer without waiting
  // for more bytes.
  bool ready;
};

TEST(RequestFraming, ReadyExactlyWhenTheParserNeedsNoMore) {
  const std::string post = "POST /s HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  // The odd-spelled length shows that the header was read: it promises 3 bytes and 2 arrived, so
  // the answer is false, where an overlooked header would give true. Of the refused lengths, 17 is
  // one over kBody.
  const std::vector<FramingCase> cases = {
      {"nothing yet", "", false},
      {"request line only", "GET / HTTP/1.1\r\n", false},
      {"head without its empty line", "GET / HTTP/1.1\r\nHost: x\r\n", false},
      {"bare line feeds do not end a head", "GET / HTTP/1.1\n\n", false},
      {"whole head without a body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"body still short", post + "abcd", false},
      {"whole body", post + "abcde", true},
      {"whole body and the next request", post + "abcdeGET / HTTP/1.1\r\n", true},
      {"length in other case and spacing", "POST / HTTP/1.1\r\ncOnTeNt-LeNgTh:\t 3 \r\n\r\nab", false},
      {"body over the limit is refused from the head",
       "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", true},
      {"unreadable length is refused from the head",
       "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", true},
      {"two lengths are refused from the head",
       "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", true},
      {"chunked is refused from the head",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", true},
      {"a length on the request line is not a header",
       "POST /Content-Length:5 HTTP/1.1\r\n\r\n", true},
      {"head past the limit without an end", "GET /" + std::string(kHead + kBody - 5, 'a'), true},
      {"head just short of the limit", "GET /" + std::string(kHead + kBody - 6, 'a'), false},
  };
  for (const FramingCase& c : cases) {
    // The label names the failing row, and EXPECT lets the remaining rows run.
    EXPECT_EQ(IsRequestReady(c.buffered, kHead, kBody), c.ready) << c.label;
  }
}

}  // namespace
