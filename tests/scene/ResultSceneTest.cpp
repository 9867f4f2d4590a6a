// The result scene through the real headless binary: the iris, the name entry and its
// send to a loopback HTTP listener, the failure panel, and the match verdicts.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "testkit/HeadlessRun.h"
#include "testkit/ScratchFolder.h"
#include "testkit/LoopbackHttpListener.h"

namespace {

// Anchors an event to the result scene: At(40, "down") gives "S_Result+40 down" and a line end.
// These runs enter the scene at frame 0, so the offset equals the frame index used in the checks.
std::string At(long frame, const std::string& event) {
  return "S_Result+" + std::to_string(frame) + " " + event + "\n";
}

// Moves and presses in one frame and releases in the next, so a click at 40 takes frames 40 and
// 41. The tests expect its effect in the frame of the press.
std::string Click(long frame, int x, int y) {
  return At(frame, "move " + std::to_string(x) + " " + std::to_string(y)) + At(frame, "down") +
         At(frame + 1, "up");
}

// Everything below is laid out from frame 40, once the iris has opened (frame 29).
std::string ClickNameBox(long frame) { return Click(frame, 150, 366); }
std::string ClickSend(long frame) { return Click(frame, 364, 364); }
std::string ClickCancel(long frame) { return Click(frame, 544, 384); }

// The peaches argument holds the player's count, a colon and the opponent's count. Port 0 means no
// ranking option is passed at all.
std::vector<std::string> ResultArgs(const std::string& peaches, int port = 0) {
  std::vector<std::string> args = {"--start-scene", "result", "--result-peaches", peaches};
  if (port != 0) {
    args.push_back("--ranking");
    args.push_back("127.0.0.1:" + std::to_string(port));
  }
  return args;
}

// An opponent's count of -1 selects score attack, so the iris opens onto the name entry; a count
// such as the 4 in "3:4" opens onto the verdict.
const std::string kScoreAttack = "1234:-1";
const std::string kTitle = "S_Start";

// The values checked here are 0 while the iris opens, 1 name entry, 2 verdict, 3 sending, 4 sent,
// 5 failed and 6 leaving.
int State(const HeadlessRun& run, long frame) { return run.Fields(frame)["State"]; }

// Scene changes away from the result scene (the run enters it by a change at frame 0).
std::vector<nlohmann::json> Departures(const HeadlessRun& run) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& change : run.Events("scene_change")) {
    if (change["from"] == "S_Result") found.push_back(change);
  }
  return found;
}

// The screenshot's pixels, 0xRRGGBB row by row; empty if it cannot be read.
std::vector<Uint32> ReadPicture(const std::string& path) {
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(IMG_Load(path.c_str()), SDL_FreeSurface);
  if (!loaded) return {};
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgb(
      SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGB888, 0), SDL_FreeSurface);
  if (!rgb || rgb->w != 640 || rgb->h != 480) return {};
  std::vector<Uint32> pixels(640 * 480);
  for (int y = 0; y < 480; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(rgb->pixels) + y * rgb->pitch);
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = row[x] & 0xFFFFFF;
  }
  return pixels;
}

// The white name box, margin included: x 75 to 279, y 345 to 381.
bool InNameBox(int x, int y) { return x >= 75 && x < 280 && y >= 345 && y < 382; }

// Pixels outside the name box that differ between two pictures, and inside it.
struct Differences {
  int Outside = 0;
  int Inside = 0;
};

Differences Compare(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
  Differences found;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (a[y * 640 + x] == b[y * 640 + x]) continue;
      ++(InNameBox(x, y) ? found.Inside : found.Outside);
    }
  }
  return found;
}

// The result screen with name typed into the box: its picture while typing (frame 45)
// and after Enter (frame 50), and the text the box kept.
struct TypedName {
  std::vector<Uint32> Typing;
  std::vector<Uint32> Entered;
  std::string Kept;
};

TypedName TypeName(const std::string& binary, const std::string& name) {
  const ScratchFolder folder("name-box");
  const std::string typing = folder.File("typing.png");
  const std::string entered = folder.File("entered.png");
  std::vector<std::string> args = ResultArgs(kScoreAttack);
  for (const std::string& shot : {"45:" + typing, "50:" + entered}) {
    args.push_back("--screenshot");
    args.push_back(shot);
  }
  const std::string script =
      ClickNameBox(40) + (name.empty() ? "" : At(42, "text " + name)) + At(47, "key RETURN");
  const HeadlessRun run = RunHeadless(binary, script, 52, args);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  return TypedName{ReadPicture(typing), ReadPicture(entered), run.Fields(50)["NameBox"]["Text"]};
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Names up to the 64-byte cap are wider than the box: nothing of them is drawn outside it,
// and while typing the box shows the end, where the cursor is, so that a name differing
// only in its last character looks different there.
TEST(ResultScene, LongNamesStayInsideTheBoxWhichShowsTheirEndWhileTyping) {
  const TypedName empty = TypeName(ORVESSA_BIN, "");
  ASSERT_FALSE(empty.Typing.empty());
  ASSERT_FALSE(empty.Entered.empty());
  const struct {
    const char* Name;
    std::string Text, LastChanged, Kept;
  } cases[] = {
      {"ASCII", Repeat("abcdefgh", 5), Repeat("abcdefgh", 5) + "W", Repeat("abcdefgh", 5)},
      {"kana", Repeat("もも", 10), Repeat("もも", 9) + "もん", Repeat("もも", 10)},
      {"mixed", "桃子 hana " + Repeat("ピーチ", 4) + " 2027", "桃子 hana " + Repeat("ピーチ", 4) + " 2028",
       "桃子 hana " + Repeat("ピーチ", 4) + " 2027"},
      // Beyond the cap: the box keeps 64 bytes, whole characters only.
      {"at the cap", Repeat("W", 60) + "ももも", Repeat("W", 60) + "んもも", Repeat("W", 60) + "も"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TypedName typed = TypeName(ORVESSA_BIN, c.Text);
    ASSERT_FALSE(typed.Typing.empty());
    ASSERT_FALSE(typed.Entered.empty());
    EXPECT_EQ(typed.Kept, c.Kept);
    EXPECT_LE(typed.Kept.size(), 64u);
    EXPECT_EQ(Compare(typed.Typing, empty.Typing).Outside, 0) << "drawn outside the box while typing";
    EXPECT_EQ(Compare(typed.Entered, empty.Entered).Outside, 0) << "drawn outside the box after Enter";
    EXPECT_GT(Compare(typed.Typing, empty.Typing).Inside, 0);

    const TypedName other = TypeName(ORVESSA_BIN, c.LastChanged);
    ASSERT_FALSE(other.Typing.empty());
    EXPECT_GT(Compare(typed.Typing, other.Typing).Inside, 0) << "the end of the name is in view";
  }
}

TEST(ResultScene, IrisOpensInThirtyUpdatesOntoTheRightScreen) {
  for (const std::string& peaches : {kScoreAttack, std::string("3:4")}) {
    SCOPED_TRACE(peaches);
    const HeadlessRun run = RunHeadless(ORVESSA_BIN, "", 40, ResultArgs(peaches));
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    ASSERT_EQ(run.Frames[0]["scene"], "S_Result");
    // Frame 0 already reads 2 and each frame adds 2, so frame 28 reads 58. Frame 29 reaches 60,
    // and only there does the state leave 0.
    for (long f = 0; f < 29; ++f) {
      EXPECT_EQ(run.Fields(f)["MaskSize"], 2 * (f + 1)) << f;
      EXPECT_EQ(State(run, f), 0) << f;
    }
    EXPECT_EQ(run.Fields(29)["MaskSize"], 60);
    EXPECT_EQ(State(run, 29), peaches == kScoreAttack ? 1 : 2);
  }
}

// Colour is compared as a whole with the traced JSON array, so its entries must keep the same
// order.
struct VerdictCase {
  const char* Peaches;
  const char* Text;
  std::vector<int> Colour;
};

TEST(ResultScene, MatchVerdictInItsColourThenAClickLeaves) {
  const VerdictCase cases[] = {
      {"500:499", "YOU WIN!", {255, 0, 0}},
      {"499:500", "YOU LOSE...", {0, 0, 255}},
      {"500:500", "DRAW", {255, 255, 0}},
      // The opponent's count never arrived: judged against the 0 a match starts with.
      {"7:0", "YOU WIN!", {255, 0, 0}},
      {"-20:0", "YOU LOSE...", {0, 0, 255}},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.Peaches);
    const HeadlessRun run = RunHeadless(ORVESSA_BIN, Click(40, 5, 5), 80, ResultArgs(c.Peaches));
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(run.Fields(39)["Verdict"]["Text"], c.Text);
    EXPECT_EQ(run.Fields(39)["Verdict"]["Colour"], c.Colour);
    EXPECT_EQ(State(run, 39), 2);
    EXPECT_EQ(State(run, 40), 6);
    const auto changes = Departures(run);
    ASSERT_EQ(changes.size(), 1u);
    // The change is recorded 31 frames after the click that starts the leaving: 40 + 31 = 71.
    EXPECT_EQ(changes[0]["frame"], 71);
    EXPECT_EQ(changes[0]["to"], kTitle);
  }
}

// With no name typed, a send goes to state 5 in the click's own frame, without passing through 3.
// Cancel then has two effects: from state 5 it returns to state 1, and from state 1 it goes to
// state 6. Hence the last two cancels in a row.
TEST(ResultScene, EmptyNameFailsAtOnceWithoutTrafficAndCancelReturnsToTheEntry) {
  LoopbackHttpListener listener;
  const std::string script =
      ClickSend(40) + ClickCancel(50) + ClickSend(60) + ClickCancel(70) + ClickCancel(80);
  const HeadlessRun run =
      RunHeadless(ORVESSA_BIN, script, 120, ResultArgs(kScoreAttack, listener.Port()));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  EXPECT_EQ(State(run, 40), 5);
  EXPECT_EQ(run.Fields(40)["SendButton"]["Enabled"], true);
  EXPECT_EQ(run.Fields(40)["CancelButton"]["Enabled"], true);
  EXPECT_EQ(State(run, 49), 5);
  EXPECT_EQ(State(run, 50), 1);
  EXPECT_EQ(run.Fields(50)["SendButton"]["Enabled"], true);
  // The send button works again: a second empty send fails the same way.
  EXPECT_EQ(State(run, 60), 5);
  EXPECT_EQ(State(run, 70), 1);
  // Cancel in the name entry leaves the scene.
  EXPECT_EQ(State(run, 80), 6);
  const auto changes = Departures(run);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["frame"], 111);
  EXPECT_EQ(changes[0]["to"], kTitle);
  // The listener was passed as the ranking server, so a count of 0 shows that neither empty send
  // opened a connection.
  EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST(ResultScene, TypedNameIsSentAndAClickThenCloses) {
  LoopbackHttpListener listener;
  // The order matters: the click at 40 activates the box before the text arrives at 42, and RETURN
  // at 44 ends the typing, so the box is inactive by frame 49.
  const std::string script = ClickNameBox(40) + At(42, "text 桃子 hana") + At(44, "key RETURN") +
                             ClickSend(50) + Click(60, 5, 5);
  const HeadlessRun run =
      RunHeadless(ORVESSA_BIN, script, 100, ResultArgs(kScoreAttack, listener.Port()));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  EXPECT_EQ(run.Fields(40)["NameBox"]["Active"], true);
  EXPECT_EQ(run.Fields(49)["NameBox"]["Active"], false);
  EXPECT_EQ(run.Fields(49)["NameBox"]["Text"], "桃子 hana");
  // The sending panel is drawn in the click's frame; the send itself blocks the next.
  EXPECT_EQ(State(run, 50), 3);
  EXPECT_EQ(run.Fields(50)["SendButton"]["Enabled"], false);
  EXPECT_EQ(run.Fields(50)["CancelButton"]["Enabled"], false);
  EXPECT_EQ(State(run, 51), 4);
  EXPECT_EQ(run.Fields(51)["CancelButton"]["Enabled"], false);
  // The cancel button is off in state 4, and a click in the corner is enough to leave.
  EXPECT_EQ(State(run, 60), 6);
  EXPECT_EQ(Departures(run).size(), 1u);

  std::string request;
  ASSERT_TRUE(listener.WaitForRequest(0, 10000, request));
  // The name travels as percent-encoded UTF-8, three bytes for each of the two kanji, with the
  // space as a plus sign. The length is 5 + 18 + 5 + 7 + 4 = 39, which Content-Length must match.
  const std::string body = "name=%E6%A1%83%E5%AD%90+hana&score=1234";
  EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
  EXPECT_EQ(listener.ConnectionCount(), 1u);
}

TEST(ResultScene, ClickOnSendTakesTheTextTypedWithoutEnter) {
  LoopbackHttpListener listener;
  const std::string script = ClickNameBox(40) + At(42, "text hana") + ClickSend(50);
  // A negative score is still score attack, because only the second number is -1.
  const HeadlessRun run =
      RunHeadless(ORVESSA_BIN, script, 60, ResultArgs("-150:-1", listener.Port()));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // RETURN was never sent, so the box is still active just before the send click, which has to
  // take the text itself.
  EXPECT_EQ(run.Fields(49)["NameBox"]["Active"], true);
  EXPECT_EQ(State(run, 51), 4);
  std::string request;
  ASSERT_TRUE(listener.WaitForRequest(0, 10000, request));
  // Including the blank line that ends the headers pins name= to the very start of the body.
  EXPECT_NE(request.find("\r\n\r\nname=hana&score=-150"), std::string::npos);
}

TEST(ResultScene, ServerErrorShowsTheFailurePanelAndAllowsARetry) {
  LoopbackHttpListener listener;
  // The first connection gets the 500 and the second the 200, so the first send must end in state
  // 5 and the retry in state 4.
  listener.SetAnswers({{LoopbackHttpListener::Answer::Reply,
                        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
                       {LoopbackHttpListener::Answer::Reply, "HTTP/1.1 200 OK\r\n\r\n"}});
  const std::string script =
      ClickNameBox(40) + At(42, "text hana") + ClickSend(50) + ClickCancel(60) + ClickSend(70);
  const HeadlessRun run =
      RunHeadless(ORVESSA_BIN, script, 80, ResultArgs(kScoreAttack, listener.Port()));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  EXPECT_EQ(State(run, 51), 5);
  // Unlike after an empty name, the send button is off in this failure; the cancel at frame 60
  // turns it on again.
  EXPECT_EQ(run.Fields(51)["SendButton"]["Enabled"], false);
  EXPECT_EQ(run.Fields(51)["CancelButton"]["Enabled"], true);
  EXPECT_EQ(State(run, 60), 1);
  EXPECT_EQ(run.Fields(60)["SendButton"]["Enabled"], true);
  // The name outlives the failure, so the retry at frame 70 needs no new typing.
  EXPECT_EQ(run.Fields(60)["NameBox"]["Text"], "hana");
  EXPECT_EQ(State(run, 71), 4);
  EXPECT_EQ(listener.ConnectionCount(), 2u);
}

// The offline binary gets the same typing steps as the online test, but the box stays empty and
// the send reaches state 5 in the click's own frame.
TEST(ResultScene, WithoutOnlinePlayTheBoxTakesNoTypingAndSendingFails) {
  const std::string script =
      ClickNameBox(40) + At(42, "text hana") + At(44, "key RETURN") + ClickSend(50);
  const HeadlessRun run = RunHeadless(ORVESSA_OFFLINE_BIN, script, 60, ResultArgs(kScoreAttack));
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Fields(49)["NameBox"]["Text"], "");
  EXPECT_EQ(State(run, 50), 5);
}

}  // namespace
