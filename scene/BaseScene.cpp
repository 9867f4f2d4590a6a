/*
 * Gives scenes their zero-filled allocation and default behaviour: drawing one picture at the top
 * left corner and deleting it at the end.
 */
#include "scene/BaseScene.h"

#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "platform/Graphics.h"

void* BaseScene::operator new(std::size_t size) {
  void* memory = ::operator new(size);
  // Must happen before the constructor runs, or it would wipe the constructor's values.
  std::memset(memory, 0, size);
  return memory;
}

void BaseScene::operator delete(void* memory) noexcept { ::operator delete(memory); }

void BaseScene::Finalize() { DeleteGraph(GraphHandle); }

void BaseScene::Draw() { DrawGraph(0, 0, GraphHandle, 0); }

void BaseScene::TraceFields(nlohmann::json&) const {}
