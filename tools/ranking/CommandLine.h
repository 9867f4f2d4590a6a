#pragma once

#include <cstddef>
#include <string>

// Settings of one orvessa-ranking run, from its command line.
struct RankingOptions {
  std::string bind = "0.0.0.0";
  int port = 80;  // where the game sends scores unless told otherwise
  std::string db = "orvessa-ranking.sqlite3";
  std::size_t threads = 64;
  bool help = false;
};

// Reads "--port N", "--db PATH", "--bind ADDRESS", "--threads N" and "--help"
// (each option also as "--name=value"). Returns false with `error` set on an
// unknown option, a missing value or a value out of range.
bool ParseRankingOptions(int argc, const char* const* argv, RankingOptions& options,
                         std::string& error);

// The text printed for --help.
std::string RankingUsage();
