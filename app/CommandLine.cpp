#include "app/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "net/RelayEndpoint.h"

namespace {

bool ParseLong(const std::string& text, long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && ptr == end;
}

}  // namespace

const char* CommandLineHelp() {
  return "Usage: orvessa [options]\n"
         "  --headless               no window and no audio, as fast as possible\n"
         "  --realtime               headless, but paced at 60 frames per second\n"
         "  --frames N               stop after N frames\n"
         "  --seed N                 seed the random numbers\n"
         "  --script FILE            scripted input (see docs/headless.md)\n"
         "  --trace FILE             write one JSON object per frame\n"
         "  --screenshot FRAME:FILE  save that frame as a PNG (repeatable)\n"
         "  --start-scene NAME       developer option: title, game, result or lobby\n"
         "  --result-peaches A:B     developer option: final counts for the result scene\n"
         "                           (B -1: score attack)\n"
         "  --assets DIR             folder of the pictures and sounds\n"
         "  --ranking HOST[:PORT]    ranking server for score attack (default localhost:80)\n"
         "  --link-port N            TCP port of direct matches (default 55055)\n"
         "  --time-limit SECONDS     developer option: play time of a game (default 180)\n"
         "  --relay HOST:PORT        relay name server for online matches\n"
         "                           (default 127.0.0.1:5058, or as built)\n"
         "  --help                   this text\n";
}

CommandLineResult ParseCommandLine(int argc, char** argv) {
  CommandLineResult result;
  AppSettings& options = result.Settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        result.Error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      result.ShowHelp = true;
    } else if (arg == "--headless") {
      options.Headless = true;
    } else if (arg == "--realtime") {
      options.Realtime = true;
    } else if (arg == "--frames") {
      if (!value(text)) break;
      if (!ParseLong(text, options.Frames) || options.Frames < 0) {
        result.Error = "--frames needs a number of frames";
        break;
      }
    } else if (arg == "--seed") {
      long seed = 0;
      if (!value(text)) break;
      if (!ParseLong(text, seed)) {
        result.Error = "--seed needs a number";
        break;
      }
      options.Seed = static_cast<int>(seed);
    } else if (arg == "--script") {
      if (!value(options.ScriptFile)) break;
    } else if (arg == "--trace") {
      if (!value(options.TraceFile)) break;
    } else if (arg == "--screenshot") {
      if (!value(text)) break;
      const auto colon = text.find(':');
      long frame = 0;
      if (colon == std::string::npos || !ParseLong(text.substr(0, colon), frame) ||
          colon + 1 == text.size()) {
        result.Error = "--screenshot needs FRAME:FILE.png";
        break;
      }
      options.Screenshots.push_back({frame, text.substr(colon + 1)});
    } else if (arg == "--start-scene") {
      if (!value(options.StartScene)) break;
      if (options.StartScene != "title" && options.StartScene != "game" &&
          options.StartScene != "result" && options.StartScene != "lobby") {
        result.Error = "--start-scene takes title, game, result or lobby";
        break;
      }
    } else if (arg == "--result-peaches") {
      if (!value(text)) break;
      const auto colon = text.find(':');
      long mine = 0;
      long theirs = 0;
      if (colon == std::string::npos || !ParseLong(text.substr(0, colon), mine) ||
          !ParseLong(text.substr(colon + 1), theirs) || mine < INT32_MIN || mine > INT32_MAX ||
          theirs < INT32_MIN || theirs > INT32_MAX) {
        result.Error = "--result-peaches needs MINE:THEIRS";
        break;
      }
      options.ResultPeaches = {static_cast<int>(mine), static_cast<int>(theirs)};
    } else if (arg == "--assets") {
      if (!value(options.AssetDir)) break;
    } else if (arg == "--ranking") {
      if (!value(text)) break;
      if (!ParseRankingAddress(text, options.Game.Ranking, result.Error)) {
        result.Error = "--ranking: " + result.Error;
        break;
      }
    } else if (arg == "--relay") {
      if (!value(options.Game.RelayEndpoint)) break;
      std::string why;
      if (!IsValidRelayEndpoint(options.Game.RelayEndpoint, why)) {
        result.Error = "--relay: " + why;
        break;
      }
    } else if (arg == "--time-limit") {
      long seconds = 0;
      if (!value(text)) break;
      if (!ParseLong(text, seconds) || seconds < 1 || seconds > 3600) {
        result.Error = "--time-limit needs a number of seconds from 1 to 3600";
        break;
      }
      options.Game.TimeLimit = static_cast<int>(seconds);
    } else if (arg == "--link-port") {
      long port = 0;
      if (!value(text)) break;
      if (!ParseLong(text, port) || port < 1 || port > 65535) {
        result.Error = "--link-port needs a port from 1 to 65535";
        break;
      }
      options.Game.LinkPort = static_cast<int>(port);
    } else {
      result.Error = "unknown option " + arg;
      break;
    }
  }
  return result;
}
