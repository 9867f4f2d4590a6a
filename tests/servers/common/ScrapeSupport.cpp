/*
 * Fetches text over HTTP from a loopback port, finds one sample's value in such text, and runs
 * promtool over it; nothing is shared between the three, so the caller carries the body along.
 */
#include "tests/servers/common/ScrapeSupport.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

HttpAnswer GetFromOperator(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  auto reply = client.Get(path);
  if (!reply) return {};
  return {reply->status, reply->body};
}

double Sample(const std::string& scrape, const std::string& series) {
  std::istringstream lines(scrape);
  std::string line;
  while (std::getline(lines, line)) {
    // The space must follow at once, so "up" does not match "up_total 3"; the size test keeps that
    // index in range.
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ') {
      return std::stod(line.substr(series.size() + 1));
    }
  }
  return -1;
}

bool PromtoolAccepts(const std::string& scratchFile, const std::string& scrape, std::string& verdict) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // promtool opens it.
  std::ofstream(scratchFile) << scrape;
  FILE* pipe = popen(("promtool check metrics < '" + scratchFile + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) verdict += buffer;
  return pclose(pipe) == 0;
}
