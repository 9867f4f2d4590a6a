#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Rendered answers (the page, the JSON lists) kept until the scores change.
// Entries are tagged with the store's generation: a lookup with a newer
// generation misses, so a page never shows less than what has been
// acknowledged. Keys are few (one per distinct list length). Thread-safe.
class RenderCache {
 public:
  // The text stored for `key` at exactly `generation`, or null.
  std::shared_ptr<const std::string> Find(int key, std::uint64_t generation) const;

  // Keeps `text` for `key` unless a newer generation is already stored.
  void Store(int key, std::uint64_t generation, std::shared_ptr<const std::string> text);

 private:
  struct Entry {
    std::uint64_t generation = 0;
    std::shared_ptr<const std::string> text;
  };
  mutable std::mutex mutex_;
  std::map<int, Entry> entries_;
};
