/*
 * Turns tables into wire form when an Object is built and fills a new table from the stored
 * entries at each AsHashtable or AsDictionary call, so a caller reading the same table repeatedly
 * pays for the conversion each time.
 */
#include "net/relay/Object.h"

#include "net/relay/Dictionary.h"
#include "net/relay/Hashtable.h"

using orv::wire::ValueType;

// Defined here and not in the header, which only forward-declares Hashtable and Dictionary and so
// cannot call ToWire.
Object::Object(const Hashtable& value) : value_(orv::wire::Value::Hashtable(value.ToWire())) {}

Object::Object(const Dictionary& value) : value_(orv::wire::Value::Dictionary(value.ToWire())) {}

Object::Type Object::getType() const {
  switch (value_.Type()) {
    case ValueType::Null: return Type::Null;
    case ValueType::Byte: return Type::Byte;
    case ValueType::Int16: return Type::Short;
    case ValueType::Int32: return Type::Integer;
    case ValueType::String: return Type::String;
    case ValueType::Hashtable: return Type::Hashtable;
    case ValueType::Dictionary: return Type::Dictionary;
  }
  return Type::Null;
}

JString Object::AsString() const { return Is(ValueType::String) ? JString(value_.Text()) : JString(); }

Hashtable Object::AsHashtable() const {
  Hashtable table;
  if (Is(ValueType::Hashtable)) table.FillFromWire(value_.Entries());
  return table;
}

Dictionary Object::AsDictionary() const {
  Dictionary table;
  if (Is(ValueType::Dictionary)) table.FillFromWire(value_.Entries());
  return table;
}

Object Object::FromWire(const orv::wire::Value& value) {
  Object object;
  object.value_ = value;
  return object;
}
