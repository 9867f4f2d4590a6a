/*
 * Keeps textures in a list ordered by last use, with a hash index from key to list node. Find
 * moves a hit to the front and Insert evicts from the back. Wherever textures are destroyed,
 * ForgetRepeatedDraws runs first.
 */
#include "platform/sdl/TextCache.h"

#include "platform/sdl/DrawPipeline.h"

// A capacity of 0 becomes 1; with 0, Insert's eviction loop would reach back() on an empty list.
TextCache::TextCache(std::size_t capacity) : Capacity(capacity > 0 ? capacity : 1) {}

TextCache::~TextCache() { Clear(); }

const RenderedText* TextCache::Find(const std::string& key) {
  const auto found = Index.find(key);
  if (found == Index.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator in Index stays valid.
  Entries.splice(Entries.begin(), Entries, found->second);
  return &found->second->second;
}

const RenderedText* TextCache::Insert(const std::string& key, RenderedText text) {
  if (const auto found = Index.find(key); found != Index.end()) {
    ForgetRepeatedDraws();
    SDL_DestroyTexture(found->second->second.Texture);
    Entries.erase(found->second);
    Index.erase(found);
  }
  while (Entries.size() >= Capacity) {
    ForgetRepeatedDraws();
    SDL_DestroyTexture(Entries.back().second.Texture);
    Index.erase(Entries.back().first);
    Entries.pop_back();
  }
  Entries.emplace_front(key, text);
  Index[key] = Entries.begin();
  return &Entries.front().second;
}

void TextCache::Clear() {
  if (!Entries.empty()) ForgetRepeatedDraws();
  for (Entry& entry : Entries) SDL_DestroyTexture(entry.second.Texture);
  Entries.clear();
  Index.clear();
}
