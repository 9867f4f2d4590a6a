/*
 * Builds option readers that write through captured references, so the variables passed in must
 * outlive the readers.
 */
#include "servers/common/OperatorOptions.h"

#include <string>

OptionReader OptionMetricsBind(bool& enabled, BindAddress& target) {
  return [&enabled, &target](std::string_view text, std::string& mustBe) {
    // A refused address also turns `enabled` off.
    enabled = ParseBindAddress(std::string(text), target, mustBe);
    return enabled;
  };
}

OptionReader OptionLogFormat(LogFormat& target) {
  return [&target](std::string_view text, std::string& mustBe) {
    mustBe = "plain or json";
    return ParseLogFormat(text, target);
  };
}
