// A table from byte keys to Objects: the shape shared by Hashtable and Dictionary.
#pragma once

#include <cstdint>
#include <map>

#include "net/relay/Object.h"
#include "net/wire/WireValue.h"

class ByteKeyMap {
 public:
  void put(uint8_t key, const Object& value) { entries_[key] = value; }
  // The value under key, or null when there is none. Valid until the map changes.
  const Object* getValue(uint8_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(uint8_t key) const { return entries_.count(key) != 0; }
  size_t getSize() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const ByteKeyMap& other) const = default;

  orv::wire::Table ToWire() const {
    orv::wire::Table table;
    for (const auto& [k, v] : entries_) table.emplace(k, v.Wire());
    return table;
  }
  void FillFromWire(const orv::wire::Table& table) {
    entries_.clear();
    for (const auto& [k, v] : table) entries_.emplace(k, Object::FromWire(v));
  }

 private:
  std::map<uint8_t, Object> entries_;
};
