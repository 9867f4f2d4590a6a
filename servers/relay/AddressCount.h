// Connections of one port from each address (a machine, or the players behind one router).
#pragma once

#include <string>
#include <unordered_map>

class AddressCount {
 public:
  // Counts one more connection from host; returns the count with it.
  int Add(const std::string& host) { return ++counts_[host]; }
  // Counts one connection from host less.
  void Remove(const std::string& host) {
    const auto it = counts_.find(host);
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
  }

 private:
  std::unordered_map<std::string, int> counts_;
};
