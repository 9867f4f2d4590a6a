/*
 * Configures the platform in two steps, on either side of DxLib_Init in RunGame: window and run
 * mode before it, drawing and text entry after it.
 */
#include "app/StartupSettings.h"

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"

void ApplyPreInitSettings() {
  SetDoubleStartValidFlag(1);
  // Keeps the frame loop running while the window is not the active one.
  SetAlwaysRunFlag(1);
  SetMainWindowText("");
  SetGraphMode(640, 480, 24, 60);
  ChangeWindowMode(1);
}

void ApplyPostInitSettings() {
  // Drawing goes to the back buffer and becomes visible at the next ScreenFlip, which the frame
  // loop calls before it clears and draws again.
  SetDrawScreen(DX_SCREEN_BACK);
  // The platform maps this face to the Japanese font it found on this system.
  ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体", -1);
  SetFontSize(20);
  ChangeFontType(DX_FONTTYPE_EDGE);
  SetMouseDispFlag(1);
  SetKeyInputCursorBrinkFlag(1);
  ResetKeyInputCursorBrinkCount();

  const unsigned int white = GetColor(255, 255, 255);
  const unsigned int black = GetColor(0, 0, 0);
  const unsigned int grey = GetColor(136, 136, 136);
  KeyInputColors colors{};
  colors.Text = white;
  colors.Cursor = black;
  colors.ConvertBackground = grey;
  colors.ImeCursor = black;
  colors.ImeUnderline = black;
  colors.SelectedConversion = grey;
  colors.ModeText = white;
  colors.TextEdge = black;
  colors.SelectedConversionEdge = black;
  colors.ModeTextEdge = black;
  colors.CandidateEdge = black;
  colors.CandidateFace = white;
  colors.SelectedBackground = grey;
  colors.SelectedText = black;
  colors.SelectedTextEdge = black;
  colors.Converting = white;
  colors.ConvertingEdge = black;
  SetKeyInputStringColor(colors);
}
