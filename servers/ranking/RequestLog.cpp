#include "servers/ranking/RequestLog.h"

#include "servers/common/StructuredLog.h"

#include <cstdio>
#include <ctime>

namespace {

std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

}  // namespace

std::string ForLog(const std::string& text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

void WriteLogLine(const std::string& peer, const std::string& request, int status,
                  std::string reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  std::string line;
  if (CurrentLogFormat() == LogFormat::Json) {
    line = JsonLogLine(status >= 500 ? LogLevel::Error : LogLevel::Warning,
                       status >= 500 ? "request_failed" : "request_refused",
                       {{"peer", peer},
                        {"request", request.substr(0, 200)},
                        {"status", std::to_string(status)},
                        {"reason", reason.substr(0, 400)}});
  } else {
    line = UtcNow() + " " + peer + " \"" + ForLog(request) + "\" " + std::to_string(status) + " " +
           ForLog(reason, 400) + "\n";
  }
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void ThrottledLog::Write(const std::string& peer, const std::string& request, int status,
                         const std::string& reason) {
  std::size_t leftOut;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (lastLine_ != std::chrono::steady_clock::time_point{} && now - lastLine_ < interval_) {
      ++suppressed_;
      return;
    }
    lastLine_ = now;
    leftOut = suppressed_;
    suppressed_ = 0;
  }
  std::string text = reason;
  if (leftOut > 0) text += " (" + std::to_string(leftOut) + " more like this not logged)";
  WriteLogLine(peer, request, status, text);
}

void WriteServerLine(std::FILE* stream, LogLevel level, const std::string& event, const std::string& text,
                     const LogFields& fields) {
  std::string line = CurrentLogFormat() == LogFormat::Json ? JsonLogLine(level, event, fields)
                                                           : "orvessa-ranking" + std::string(stream == stderr ? ": " : " ") + text + "\n";
  static std::mutex lineMutex;
  std::lock_guard<std::mutex> lock(lineMutex);
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}
