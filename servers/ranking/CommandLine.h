#pragma once

#include <string>

#include "base/OptionTable.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/common/StructuredLog.h"
#include "servers/ranking/RankingService.h"

// Settings of one orvessa-ranking run, from its command line.
struct RankingOptions {
  std::string bind = "0.0.0.0";
  int port = 80;  // where the game sends scores unless told otherwise
  std::string db = "orvessa-ranking.sqlite3";
  RankingLimits limits;
  bool serveMetrics = false;
  BindAddress metricsBind;
  LogFormat logFormat = LogFormat::Plain;
};

// "--port N", "--db PATH", "--bind ADDRESS" and the limits ("--threads N", ...);
// parsing fills `options`, which must outlive the table.
OptionTable RankingOptionTable(RankingOptions& options);
