// The digit and unit pictures that shop prices are drawn with. The game scene loads them
// when a game starts; until then every handle is -1 and prices draw nothing.
#pragma once

extern int NumGraph[10];  // digits 0 to 9
extern int PGraph;        // the "P" after a price
