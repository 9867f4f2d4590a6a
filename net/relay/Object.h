// A typed value of the relay client: 8-, 16- and 32-bit integers, a string, a Hashtable or
// a Dictionary, or nothing. Reading it as a type it does not hold gives 0 (or empty).
#pragma once

#include <cstdint>

#include "net/relay/JString.h"
#include "net/wire/WireValue.h"

class Hashtable;
class Dictionary;

class Object {
 public:
  enum class Type { Null, Byte, Short, Integer, String, Hashtable, Dictionary };

  Object() = default;
  explicit Object(uint8_t value) : value_(orv::wire::Value::Byte(value)) {}
  explicit Object(int16_t value) : value_(orv::wire::Value::Int16(value)) {}
  explicit Object(int32_t value) : value_(orv::wire::Value::Int32(value)) {}
  explicit Object(const JString& value) : value_(orv::wire::Value::String(value.UTF8Representation())) {}
  explicit Object(const Hashtable& value);
  explicit Object(const Dictionary& value);

  Type getType() const;

  uint8_t AsByte() const { return Is(orv::wire::ValueType::Byte) ? static_cast<uint8_t>(value_.Number()) : 0; }
  int16_t AsShort() const { return Is(orv::wire::ValueType::Int16) ? static_cast<int16_t>(value_.Number()) : 0; }
  int32_t AsInteger() const { return Is(orv::wire::ValueType::Int32) ? value_.Number() : 0; }
  JString AsString() const;
  Hashtable AsHashtable() const;
  Dictionary AsDictionary() const;

  bool operator==(const Object& other) const { return value_ == other.value_; }

  // The value as it travels on the wire.
  const orv::wire::Value& Wire() const { return value_; }
  static Object FromWire(const orv::wire::Value& value);

 private:
  bool Is(orv::wire::ValueType type) const { return value_.Type() == type; }
  orv::wire::Value value_;
};
