#include "scene/S_Start.h"

#include "platform/Graphics.h"
#include "platform/Text.h"

void S_Start::Draw() {
  DrawString(260, 220, "オルヴェサ", GetColor(255, 120, 124), GetColor(255, 255, 255));
}
