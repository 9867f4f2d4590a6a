/*
 * Builds the option table that reads the game's command line into an AppSettings and supplies the
 * --help text. Each factory above GameOptionTable returns a reader that holds a reference to one
 * settings field. When the table parses argv, it hands that reader the option's text. The reader
 * either stores the value and returns true, or fills mustBe for the error message and returns
 * false. Building the table reads no arguments, so the settings change only during parsing.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "net/score/RankingServer.h"
#include "net/relay/RelayLink.h"

namespace {

// Accepts the text only if the whole of it is one decimal number: "12" passes, while "12x" stops
// at the x and is refused, as are "+12", " 12" and a number too big for long. After a refusal out
// may still have been written ("12x" leaves 12), so callers read into a local first.
bool ReadLong(std::string_view text, long& out) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  return !text.empty() && error == std::errc() && stop == end;
}

// Any whole number; the seed keeps its low bits as an int.
OptionReader SeedReader(std::optional<int>& seed) {
  return [&seed](std::string_view text, std::string& mustBe) {
    long value = 0;
    if (!ReadLong(text, value)) {
      mustBe = "a number";
      return false;
    }
    // The cast narrows instead of refusing: where long has 64 bits, 4294967298 is 2^32 + 2 and
    // seeds with 2.
    seed = static_cast<int>(value);
    return true;
  };
}

// FRAME:FILE, once per picture wanted.
OptionReader ScreenshotReader(std::vector<ScreenshotRequest>& shots) {
  return [&shots](std::string_view text, std::string& mustBe) {
    // The first colon splits the text, so the file name may hold more of them: "120:C:/a.png"
    // gives frame 120 and "C:/a.png". An empty frame or an empty file name is refused.
    const size_t colon = text.find(':');
    long frame = 0;
    if (colon == std::string_view::npos || !ReadLong(text.substr(0, colon), frame) ||
        colon + 1 == text.size()) {
      mustBe = "FRAME:FILE.png";
      return false;
    }
    // Appending is what makes the option repeatable; an assignment would keep only the last
    // picture.
    shots.push_back({frame, std::string(text.substr(colon + 1))});
    return true;
  };
}

// Matches the names exactly, case included, and leaves scene as it was on a refusal. Keep the list
// in step with StartSceneFromName in app/FrameLoop.cpp: a name known only here would pass and then
// start at the title, the way "title" itself does.
OptionReader StartSceneReader(std::string& scene) {
  return [&scene](std::string_view text, std::string& mustBe) {
    if (text != "title" && text != "game" && text != "result" && text != "lobby") {
      mustBe = "title, game, result or lobby";
      return false;
    }
    scene = std::string(text);
    return true;
  };
}

// MINE:THEIRS, each a 32-bit count.
OptionReader ResultPeachesReader(std::optional<std::pair<int, int>>& peaches) {
  return [&peaches](std::string_view text, std::string& mustBe) {
    const size_t colon = text.find(':');
    long mine = 0;
    long theirs = 0;
    // "7:-1" gives 7 and -1. "3:4:5" is refused because the second number would be "4:5", and "7:"
    // because its second number is empty. The range is checked while the values are still long,
    // since the casts to int below would otherwise change a large count silently.
    if (colon == std::string_view::npos || !ReadLong(text.substr(0, colon), mine) ||
        !ReadLong(text.substr(colon + 1), theirs) || mine < INT32_MIN || mine > INT32_MAX ||
        theirs < INT32_MIN || theirs > INT32_MAX) {
      mustBe = "MINE:THEIRS, two whole numbers";
      return false;
    }
    peaches = std::pair<int, int>(static_cast<int>(mine), static_cast<int>(theirs));
    return true;
  };
}

OptionReader RankingReader(RankingServer& ranking) {
  return [&ranking](std::string_view text, std::string& mustBe) {
    std::string why;
    // The parser fills the settings' ranking directly. Its own reason is dropped, so the error
    // message gives the same description of the form for every mistake.
    if (!ParseRankingAddress(std::string(text), ranking, why)) {
      mustBe = "HOST or HOST:PORT: a host name or IPv4 address, a port from 1 to 65535";
      return false;
    }
    return true;
  };
}

OptionReader RelayReader(std::string& endpoint) {
  return [&endpoint](std::string_view text, std::string& mustBe) {
    std::string why;
    // This call only checks the text; the endpoint is kept below as one unsplit string.
    if (!IsValidRelayEndpoint(std::string(text), why)) {
      mustBe = "HOST:PORT: a host name or IPv4 address, a port from 1 to 65535";
      return false;
    }
    endpoint = std::string(text);
    return true;
  };
}

}  // namespace

OptionTable GameOptionTable(AppSettings& settings) {
  OptionTable table("orvessa",
                    "Orvessa, the peach-clicking game. --headless runs it without a window for\n"
                    "tests and tools (docs/headless.md).");
  // OptionNumber deduces one type from the target and both bounds, hence 0L beside the long
  // Frames. With 0 as the lowest value, the unlimited -1 can only come from leaving --frames out.
  table.Flag("--headless", "no window and no audio, as fast as possible", settings.Headless)
      .Flag("--realtime", "with --headless: paced at 60 frames per second as in a window", settings.Realtime)
      .Value("--frames", "N", "stop after N frames",
             OptionNumber(settings.Frames, 0L, std::numeric_limits<long>::max()))
      .Value("--seed", "N", "seed the random numbers", SeedReader(settings.Seed))
      .Value("--script", "FILE", "scripted input (see docs/headless.md)",
             OptionText(settings.ScriptFile))
      .Value("--trace", "FILE", "write one JSON object per frame", OptionText(settings.TraceFile))
      .Value("--screenshot", "FRAME:FILE", "save that frame as a PNG (repeatable)",
             ScreenshotReader(settings.Screenshots))
      .Value("--start-scene", "NAME", "developer option: title, game, result or lobby",
             StartSceneReader(settings.StartScene))
      .Value("--result-peaches", "A:B",
             "developer option: final counts for the result scene\n"
             "(B -1: score attack)",
             ResultPeachesReader(settings.ResultPeaches))
      .Value("--replay", "FILE",
             "play back a score-attack replay (from the ranking page) at\n"
             "normal speed, ending on its result screen; input is ignored,\n"
             "closing the window ends it",
             OptionText(settings.ReplayFile))
      .Value("--assets", "DIR", "folder of the pictures and sounds", OptionText(settings.AssetDir))
      .Flag("--report-first-frame",
            "developer option: print the milliseconds from start-up\n"
            "to the first presented frame",
            settings.ReportFirstFrame)
      .Value("--ranking", "HOST[:PORT]", "ranking server for score attack (default localhost:80)",
             RankingReader(settings.Game.Ranking))
      .Value("--link-port", "N", "TCP port of direct matches (default 55055)",
             OptionNumber(settings.Game.LinkPort, 1, 65535))
      .Value("--guest-grace-ms", "MS",
             "how long a guest's connection must stay open before\n"
             "the host takes it (default 300)",
             OptionNumber(settings.Game.GuestGraceMs, 0, 10000))
      .Value("--time-limit", "SECONDS", "developer option: play time of a game (default 180)",
             OptionNumber<int32_t>(settings.Game.TimeLimit, 1, 3600))
      .Value("--relay", "HOST:PORT",
             "relay name server for online matches\n"
             "(default 127.0.0.1:5058, or as built)",
             RelayReader(settings.Game.RelayEndpoint));
  return table;
}
