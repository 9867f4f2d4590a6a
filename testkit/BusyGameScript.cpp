/*
 * Builds the script as text, each line giving a scene, a frame offset into it and one input, and
 * covers the title, the game and the result screen in turn.
 */
#include "testkit/BusyGameScript.h"

#include <algorithm>

namespace {

std::string At(long offset, const std::string& event) { return "S_Game+" + std::to_string(offset) + " " + event + "\n"; }

// Presses at offset and releases one frame later.
std::string Click(const std::string& anchor, long offset, int x, int y) {
  const std::string at = anchor + "+" + std::to_string(offset) + " ";
  return at + "move " + std::to_string(x) + " " + std::to_string(y) + "\n" + at + "down\n" + anchor + "+" +
         std::to_string(offset + 1) + " up\n";
}

}  // namespace

std::string BusyGameScript(const std::string& name) {
  std::string script = Click("S_Start", 10, 5, 5) + Click("S_Start", 90, 192, 164);
  // The shop's first page: slot i's centre is at x 237 + 80 i.
  const int slots[] = {0, 1, 2, 3, 3, 4};
  int purchase = 0;
  for (long f = 300; f < 11060; f += 4) {
    // True at f = 448, 748 and so on up to 10948, 36 times. The drag ends at f + 2, before the
    // next click at f + 4.
    if (f % 300 == 148) {
      // The sixth purchase takes slot 4 at x 557 and drops it on cell 5 at 350, 250; later ones
      // stay with slot 4.
      const int id = slots[std::min(purchase, 5)];
      const int cell = purchase % 8;
      script += At(f, "move " + std::to_string(237 + 80 * id) + " 412") + At(f, "down") +
                At(f + 1, "move " + std::to_string(250 + 100 * (cell % 4)) + " " + std::to_string(150 + 100 * (cell / 4))) +
                At(f + 2, "up");
      ++purchase;
      continue;
    }
    script += At(f, "move 80 240") + At(f, "down") + At(f + 1, "up");
  }
  return script + Click("S_Result", 40, 150, 366) + "S_Result+42 text " + name + "\n" +
         Click("S_Result", 50, 364, 364) + "S_Result+120 close\n";
}
