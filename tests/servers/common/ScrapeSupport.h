// Reading a server's operator port in tests: a scrape, one sample of it, and promtool's
// verdict on the whole text.
#pragma once

#include <string>

// The body of GET path on 127.0.0.1:port, with its status; status 0 when nothing answered.
struct HttpAnswer {
  int status = 0;
  std::string body;
};
HttpAnswer GetFromOperator(int port, const std::string& path);

// The value of one sample line ("name{labels}") in a scrape, or -1 if absent.
double Sample(const std::string& scrape, const std::string& series);

// Whether `promtool check metrics` accepts the scrape; its output goes to verdict.
// scratchFile is where the scrape is written for promtool to read.
bool PromtoolAccepts(const std::string& scratchFile, const std::string& scrape, std::string& verdict);
