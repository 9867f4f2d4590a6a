// Readers of the operator's options both servers take, for their OptionTables.
#pragma once

#include "base/OptionTable.h"
#include "servers/common/OperationsEndpoint.h"
#include "servers/common/StructuredLog.h"

// --metrics-bind ADDRESS:PORT: sets `enabled` and `target`.
OptionReader OptionMetricsBind(bool& enabled, BindAddress& target);

// --log-format plain|json.
OptionReader OptionLogFormat(LogFormat& target);
