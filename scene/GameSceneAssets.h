// The game scene's pictures, sounds and iris surface. Every game loads them anew, so
// they are released with the scene; otherwise each game played would keep another copy.
// Loading also fills the shared digit and unit tables the shop's price labels draw from,
// and releasing empties them.
#pragma once

struct GameSceneAssets {
  // A file that fails to load leaves -1 in its handle; nothing else happens.
  void Load();
  void Release();

  int VirusGraph{-1};
  int MaskGraph{-1};
  int MaskScreen{-1};
  int AttackGraph{-1};
  int BoardGraph{-1};
  int BackGraph{-1};
  int GrassGraph{-1};
  int PeachGraph{-1};
  int DigitGraph[10]{};
  int LabelGraph[4]{};
  int ClickSound{-1};
  int BgmSound[3]{};
  int StartSound{-1};
  int MinuteSound{-1};
  int DragSound{-1};
  int DropSound{-1};
  int Count10Sound{-1};
  int Count5Sound{-1};
};
