/*
 * Assembles complete POST requests as single strings. Both builders hand a path, a content type
 * and a body to BuildPost; the score's name is form-encoded first, while the replay goes in as raw
 * bytes.
 */
#include "net/score/ScoreRequest.h"

namespace {

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string FormEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Without the unsigned cast a byte above 0x7F could be negative and its shifted value would
    // index outside kHex. For 0xE3, the high nibble 14 gives 'E' and the low nibble 3 gives '3',
    // so %E3 is appended.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(c)) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

namespace {

std::string BuildPost(const RankingServer& server, const char* path, const char* contentType,
                      const std::string& body) {
  std::string authority = server.Host;
  if (server.Port != 80) authority += ":" + std::to_string(server.Port);
  // Content-Length counts the bytes of the body, so a replay containing zero bytes is still framed
  // whole.
  return "POST http://" + authority + path + " HTTP/1.1\r\n" + "Host: " + authority + "\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + "Content-Type: " + contentType + "\r\n" +
         "\r\n" + body;
}

}  // namespace

std::string BuildScoreRequest(const RankingServer& server, const std::string& name, int score) {
  return BuildPost(server, kScorePath, "application/x-www-form-urlencoded",
                   "name=" + FormEncode(name) + "&score=" + std::to_string(score));
}

std::string BuildReplayRequest(const RankingServer& server, const std::string& replayBytes) {
  return BuildPost(server, kReplayPath, "application/octet-stream", replayBytes);
}
