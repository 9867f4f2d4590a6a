// The captions the scenes draw on their peach buttons (the lobby's practice button's
// too), in the game's default font at the size it starts with: each fits the width its
// button gives it. A caption starts `offset`
// pixels right of the 128-pixel button's left edge (left of it when negative), so centred
// it has 128 - 2 * offset pixels.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"
#include "tests/game/SharedHeadlessPlatform.h"

namespace {

int WidthOf(const std::string& text) { return GetDrawStringWidth(text.c_str(), static_cast<int>(text.size())); }

TEST(Captions, EachFitsTheWidthOfItsButton) {
  StartSharedHeadlessPlatform();
  ASSERT_GT(WidthOf("あ"), 0) << "no Japanese font (tools/install-deps.sh installs it)";
  constexpr int kButtonWidth = 128;
  const struct {
    const char* Scene;
    std::string Caption;
    int Offset;
  } captions[] = {
      {"title", "スコアアタック", -5}, {"title", "通信対戦", 20},          {"title", "もどる", 35},
      {"lobby", "対戦を受け付ける", -20}, {"lobby", "対戦を申し込む", -20}, {"lobby", "オンライン対戦", -20},
      {"lobby", "キャンセル", 15},       {"result", "スコア送信", 10},      {"result", "キャンセル", 15},
      {"lobby", "コンピュータと練習", -20},
  };
  for (const auto& c : captions) {
    EXPECT_LE(WidthOf(c.Caption), kButtonWidth - 2 * c.Offset) << c.Scene << ": " << c.Caption;
  }
}

}  // namespace
