// One parameter of a message's table, read only when it has the type asked for: what a
// peer sends is checked field by field before anything trusts it.
#pragma once

#include <cstdint>
#include <string>

#include "net/wire/WireValue.h"

namespace orv::wire {

// The string under key k, or nullptr when it is absent or not a string.
inline const std::string* StringParam(const Table& params, uint8_t k) {
  const auto it = params.find(k);
  return it == params.end() || it->second.Type() != ValueType::String ? nullptr : &it->second.Text();
}

// The number under key k into out; false, leaving out alone, when it is absent or not of type.
inline bool NumberParam(const Table& params, uint8_t k, ValueType type, int& out) {
  const auto it = params.find(k);
  if (it == params.end() || it->second.Type() != type) return false;
  out = it->second.Number();
  return true;
}

}  // namespace orv::wire
