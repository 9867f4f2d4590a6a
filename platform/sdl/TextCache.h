// Rendered strings kept as textures, least recently used dropped first, so labels drawn
// every frame are rasterised once. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

struct RenderedText {
  SDL_Texture* Texture = nullptr;
  int Width = 0;
  int Height = 0;
  // How far the picture reaches left of and above the drawing position (the outline).
  int Inset = 0;
};

class TextCache {
 public:
  explicit TextCache(std::size_t capacity);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The entry for key, now the most recently used; nullptr if absent.
  const RenderedText* Find(const std::string& key);
  // Takes ownership of text.Texture; drops the least recently used entry when full.
  const RenderedText* Insert(const std::string& key, RenderedText text);
  // Destroys every texture; before the renderer goes.
  void Clear();
  std::size_t Size() const { return Entries.size(); }

 private:
  using Entry = std::pair<std::string, RenderedText>;
  std::size_t Capacity;
  std::list<Entry> Entries;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> Index;
};
