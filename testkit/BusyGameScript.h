// The headless script of a whole busy score-attack game, from the title to the name sent:
// fifteen clicks a second on the peach for the whole game, and every five seconds a
// production building dragged from the shop onto the next field cell (bought when the
// count affords it). The game's replay of it is some 6 KB.
#pragma once

#include <string>

// name is typed into the result screen's box (UTF-8) and sent; the window closes 120
// frames into the result scene.
std::string BusyGameScript(const std::string& name);
