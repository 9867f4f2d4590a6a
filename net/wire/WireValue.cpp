/*
 * Builds and compares wire values. Each factory sets the type and the one member that holds its
 * payload, leaving the others at their defaults, which comparison relies on.
 */
#include "net/wire/WireValue.h"

namespace orv::wire {

Value Value::Byte(uint8_t v) {
  Value value;
  value.type_ = ValueType::Byte;
  value.number_ = v;
  return value;
}

Value Value::Int16(int16_t v) {
  Value value;
  value.type_ = ValueType::Int16;
  value.number_ = v;
  return value;
}

Value Value::Int32(int32_t v) {
  Value value;
  value.type_ = ValueType::Int32;
  value.number_ = v;
  return value;
}

Value Value::String(std::string utf8) {
  Value value;
  value.type_ = ValueType::String;
  value.text_ = std::move(utf8);
  return value;
}

Value Value::Hashtable(Table entries) {
  Value value;
  value.type_ = ValueType::Hashtable;
  // Copies of the value share this const table instead of duplicating its entries.
  value.table_ = std::make_shared<const Table>(std::move(entries));
  return value;
}

Value Value::Dictionary(Table entries) {
  Value value;
  value.type_ = ValueType::Dictionary;
  value.table_ = std::make_shared<const Table>(std::move(entries));
  return value;
}

const Table& Value::Entries() const {
  // Static, so the returned reference stays valid for values without a table.
  static const Table empty;
  return table_ ? *table_ : empty;
}

bool Value::operator==(const Value& other) const {
  // Types must match too: Byte 5 differs from Int16 5. Tables compare by content, recursively, not
  // by pointer.
  if (type_ != other.type_ || number_ != other.number_ || text_ != other.text_) return false;
  return !IsTable() || Entries() == other.Entries();
}

}  // namespace orv::wire
