#pragma once

#include <cstddef>
#include <string>

#include "base/OptionTable.h"

// Settings of one orvessa-ranking run, from its command line.
struct RankingOptions {
  std::string bind = "0.0.0.0";
  int port = 80;  // where the game sends scores unless told otherwise
  std::string db = "orvessa-ranking.sqlite3";
  std::size_t threads = 64;
};

// "--port N", "--db PATH", "--bind ADDRESS" and "--threads N"; parsing fills `options`,
// which must outlive the table.
OptionTable RankingOptionTable(RankingOptions& options);
