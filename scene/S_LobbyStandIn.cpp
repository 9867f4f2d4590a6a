/*
 * Draws a two-line notice and, on a fresh left click, requests the title scene; it keeps no state
 * of its own.
 */
#include "scene/S_LobbyStandIn.h"

#include "input/Input.h"
#include "platform/Graphics.h"
#include "platform/Text.h"

void S_LobbyStandIn::Update() {
  if (getMouseLeftPressOnce()) SceneChanger->ChangeScene(eScene_Start);
}

void S_LobbyStandIn::Draw() {
  const unsigned int red = GetColor(235, 40, 45);
  const unsigned int white = GetColor(255, 255, 255);
  DrawString(200, 200, "通信対戦は準備中です。", red, white);
  DrawString(200, 240, "クリックでタイトルにもどります。", red, white);
}
