/*
 * Lays the shop's slots out on one long strip and slides that strip under a fixed window.
 * Initialize must come first, since Update and Draw read the scene it stores. Update moves Scroll,
 * which GetX turns into the slots' origin, then decides slot states, a new drag and the balloon
 * from the moved positions. Draw only reads that state. Update starts a drag but does not end one:
 * DragIndex stays set until it is changed from outside or by Initialize.
 */
#include "ui/MenuContainer.h"

#include "game/FacilityList.h"
#include "input/Input.h"
#include "platform/Graphics.h"

namespace {

constexpr int kSlotLeft = 45;
// Five pitches make one kPageWidth (5 * 80 = 400), so slot 5 at 445 lands on slot 0's place, 45,
// once Scroll is 400.
constexpr int kSlotPitch = 80;
constexpr int kSlotTop = 20;
constexpr int kSlotSize = 64;
constexpr int kArrowWidth = 30;
constexpr int kArrowHeight = 120;
constexpr int kBalloonX = 200;
constexpr int kBalloonY = 300;
constexpr int kDraggedIconAlpha = 196;

}  // namespace

void MenuContainer::Initialize(ShopScene* game) {
  Game = game;
  LimitGraph = LoadGraph("もも/購入制限.png");
  FacilityList* list = FacilityList::Instance();
  for (int i = 0; i < kSlotCount; ++i) {
    ItemButton& slot = Items[i];
    slot.Initialize(this);
    slot.Price = list->CreateFacilityFromId(i)->RequiredPeach();
    slot.GraphHandle = LoadGraph(FacilityList::FileName[i]);
    slot.X = kSlotLeft + kSlotPitch * i;
    slot.Y = kSlotTop;
    slot.Width = kSlotSize;
    slot.Height = kSlotSize;
    slot.Enabled = false;
  }
  // The arrows get the scene as container, not this strip, so they stay put while the slots
  // scroll.
  LeftArrow.Initialize(game);
  LeftArrow.GraphHandle = LoadGraph("Graph/leftarrow.png");
  LeftArrow.X = AreaX;
  LeftArrow.Y = AreaY;
  LeftArrow.Width = kArrowWidth;
  LeftArrow.Height = kArrowHeight;
  RightArrow.Initialize(game);
  RightArrow.GraphHandle = LoadGraph("Graph/rightarrow.png");
  RightArrow.X = AreaX + AreaW - kArrowWidth;
  RightArrow.Y = AreaY;
  RightArrow.Width = kArrowWidth;
  RightArrow.Height = kArrowHeight;
  Balloon.X = kBalloonX;
  Balloon.Y = kBalloonY;
  Scroll = 0;
  ScrollRest = 0;
  DragIndex = -1;
}

void MenuContainer::Finalize() {
  DeleteGraph(LimitGraph);
  for (ItemButton& slot : Items) DeleteGraph(slot.GraphHandle);
  DeleteGraph(LeftArrow.GraphHandle);
  DeleteGraph(RightArrow.GraphHandle);
  DeleteGraph(Balloon.GraphHandle);
  LimitGraph = -1;
  for (ItemButton& slot : Items) slot.GraphHandle = -1;
  LeftArrow.GraphHandle = -1;
  RightArrow.GraphHandle = -1;
  Balloon.GraphHandle = -1;
}

bool MenuContainer::MouseInInteractionStrip() const {
  return checkMouseSquare(AreaX + LeftArrow.Width, AreaY, AreaX + AreaW - RightArrow.Width,
                          AreaY + AreaH);
}

void MenuContainer::Update() {
  const bool canLeft = Scroll > 0;
  const bool canRight = Scroll < kLastScroll;
  // A click during a turn is ignored: replacing a partly used ScrollRest would leave the strip
  // resting between pages.
  if (LeftArrow.IsClicked() && ScrollRest == 0 && canLeft) ScrollRest = -kPageWidth;
  if (RightArrow.IsClicked() && ScrollRest == 0 && canRight) ScrollRest = kPageWidth;
  if (ScrollRest != 0) {
    // A fifth of the rest each frame, at least one pixel: fast start, gentle stop.
    int step = ScrollRest / 5;
    // Integer division gives 0 for a rest below 5, and the turn would never finish. From 400 the
    // steps run 80, 64, 51 and so on, and Scroll gains exactly what ScrollRest loses, so it ends
    // on the page.
    if (step == 0) step = ScrollRest > 0 ? 1 : -1;
    Scroll += step;
    ScrollRest -= step;
  }
  LeftArrow.Enabled = canLeft;
  RightArrow.Enabled = canRight;

  Balloon.Visible = false;
  const bool inStrip = MouseInInteractionStrip();
  const PlayerField& field = Game->ShopField();
  for (int i = 0; i < kSlotCount; ++i) {
    ItemButton& slot = Items[i];
    slot.Enabled = field.ShopSells(slot.Price, slot.Cooldown);
    if (slot.Cooldown > 0) --slot.Cooldown;
    // Cooldowns above still run down when the cursor is elsewhere.
    if (!inStrip) continue;
    if (slot.Enabled && slot.IsClicked() && DragIndex <= 0) {
      // Stored as id + 1, so 0 and -1 both mean no drag. Being set before the hover test, it also
      // suppresses the balloon on the frame of the press.
      DragIndex = i + 1;
      DragOffsetX = getMouseX() - slot.ScreenX();
      DragOffsetY = getMouseY() - slot.ScreenY();
    }
    if (slot.IsHovered() && DragIndex <= 0) {
      // The label goes in as plain text: some labels contain '%'.
      Balloon.SetText(FacilityList::Instance()->CreateFacilityFromId(i)->Name());
      // TextWidth is measured by SetText, so the centring has to follow it.
      Balloon.X = GetX() + slot.X + slot.Width / 2 - Balloon.TextWidth / 2;
      Balloon.Visible = true;
    }
  }
}

void MenuContainer::Draw() const {
  SetDrawArea(AreaX, AreaY, AreaX + AreaW, AreaY + AreaH);
  const bool strike = Game->ShopField().Spec.StrikeTimer > 0;
  for (const ItemButton& slot : Items) {
    slot.Draw();
    if (strike) {
      SetDrawBright(128, 128, 128);
      DrawGraph(slot.ScreenX(), slot.ScreenY(), LimitGraph, 1);
      SetDrawBright(255, 255, 255);
    }
  }
  const ItemButton* dragged = DragIndex >= 1 && DragIndex <= kSlotCount ? &Items[DragIndex - 1] : nullptr;
  if (dragged) {
    DrawBox(dragged->ScreenX(), dragged->ScreenY(), dragged->ScreenX() + dragged->Width,
            dragged->ScreenY() + dragged->Height, GetColor(0, 0, 255), 0);
  }
  // Lifts the clipping so that the dragged icon can follow the mouse out of the shop.
  SetDrawArea(0, 0, 640, 480);
  if (dragged) {
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, kDraggedIconAlpha);
    DrawGraph(getMouseX() - DragOffsetX, getMouseY() - DragOffsetY, dragged->GraphHandle, 1);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  }
  LeftArrow.Draw();
  RightArrow.Draw();
  Balloon.Draw();
}
