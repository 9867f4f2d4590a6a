#pragma once

enum eScene {
  eScene_Start = 0,
  eScene_Game = 1,
  eScene_Result = 2,
  eScene_ConnectEntry = 3,
  eScene_None = 4,  // no change pending
};
