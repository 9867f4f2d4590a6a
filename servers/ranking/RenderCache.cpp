/*
 * Keeps one text per key under a mutex, replaced as generations advance.
 */
#include "servers/ranking/RenderCache.h"

std::shared_ptr<const std::string> RenderCache::Find(int key, std::uint64_t generation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.generation != generation) return nullptr;
  return found->second.text;
}

void RenderCache::Store(int key, std::uint64_t generation, std::shared_ptr<const std::string> text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = entries_[key];
  // A slow render may finish late: with generation 7 stored, a text for 6 is dropped.
  if (entry.text != nullptr && entry.generation > generation) return;
  entry.generation = generation;
  entry.text = std::move(text);
}
