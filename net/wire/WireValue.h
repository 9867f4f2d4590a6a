// The typed values that travel in relay messages: a null, a byte, 16- and 32-bit
// integers, a UTF-8 string, and two kinds of table from byte keys to values.
// Values are immutable once built and cheap to copy (tables are shared, never changed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orv::wire {

enum class ValueType : uint8_t {
  Null = 0,
  Byte = 1,
  Int16 = 2,
  Int32 = 3,
  String = 4,
  Hashtable = 5,
  Dictionary = 6,
};

class Value;
using Table = std::map<uint8_t, Value>;

class Value {
 public:
  Value() = default;
  static Value Byte(uint8_t v);
  static Value Int16(int16_t v);
  static Value Int32(int32_t v);
  static Value String(std::string utf8);
  static Value Hashtable(Table entries);
  static Value Dictionary(Table entries);

  ValueType Type() const { return type_; }
  bool IsTable() const { return type_ == ValueType::Hashtable || type_ == ValueType::Dictionary; }
  // The number held by a Byte, Int16 or Int32 value; 0 for any other type.
  int32_t Number() const { return number_; }
  // The text of a String value; empty for any other type.
  const std::string& Text() const { return text_; }
  // The entries of a table value; an empty table for any other type.
  const Table& Entries() const;

  bool operator==(const Value& other) const;

 private:
  ValueType type_ = ValueType::Null;
  int32_t number_ = 0;
  std::string text_;
  std::shared_ptr<const Table> table_;
};

}  // namespace orv::wire
