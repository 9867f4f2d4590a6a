// The facility shop at the bottom of the game screen: twenty slots in id order, five to
// a page, scrolled a page at a time with an eased motion. Pressing an enabled slot
// starts a drag; the game scene completes the purchase when the drag is dropped on a
// field cell. Hovering a slot shows its label in a balloon.
#pragma once

#include "ui/Button.h"
#include "ui/IContainer.h"
#include "ui/ItemButton.h"
#include "ui/MessageBalloon.h"
#include "ui/ShopScene.h"

class MenuContainer : public IContainer {
 public:
  static constexpr int kSlotCount = 20;
  static constexpr int kPageWidth = 400;
  static constexpr int kLastScroll = 1200;

  // The slots' origin: the scrolled strip.
  int GetX() const override { return AreaX - Scroll; }
  int GetY() const override { return AreaY; }

  // Sets the shop up for one game; the area fields must be set before.
  void Initialize(ShopScene* game);
  // One play frame: page turns, slot states, drag start and the hover balloon.
  void Update();
  // The strip clipped to the shop area, the dragged icon under the mouse, the arrows and
  // the balloon.
  void Draw() const;
  // Releases the pictures Initialize loaded and the balloon's board.
  void Finalize();

  // Whether the cursor is where the slots react: the shop area between the arrows.
  bool MouseInInteractionStrip() const;

  Button LeftArrow;
  Button RightArrow;
  MessageBalloon Balloon;
  int DragOffsetX{};
  int DragOffsetY{};
  int ScrollRest{};  // distance still to travel in the current page turn
  int LimitGraph{-1};
  ShopScene* Game{};  // the game scene
  ItemButton Items[kSlotCount];  // index = facility id
  int AreaX{};
  int AreaY{};
  int AreaW{};
  int AreaH{};
  int Scroll{};     // 0, 400, 800 or 1200 at rest
  int DragIndex{};  // dragged facility id + 1, or -1 when nothing is dragged
};
