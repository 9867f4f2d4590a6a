// The game's command line read into its settings value, through the option table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

struct Parsed {
  AppSettings Settings;
  ParsedCommandLine Outcome;
};

// Puts a program name in front, since argument parsing starts after argv[0], so the cases list
// only real options. The option table is built on parsed.Settings and fills it in, while Outcome
// says whether the parse succeeded and holds the error text.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orvessa");
  Parsed parsed;
  parsed.Outcome = GameOptionTable(parsed.Settings).Parse(static_cast<int>(args.size()), args.data());
  return parsed;
}

std::string Joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string(text.empty() ? "" : " ") + arg;
  return text;
}

TEST(CommandLine, ReadsOptionsAndRejectsNonsense) {
  const Parsed parsed = Parse({"--headless", "--frames", "30", "--seed", "7", "--screenshot", "12:/tmp/a.png",
                               "--start-scene", "game"});
  // An ASSERT here stops the test on a refused command line, before the checks below report
  // misleading differences.
  ASSERT_EQ(parsed.Outcome.error, "");
  EXPECT_TRUE(parsed.Settings.Headless);
  EXPECT_EQ(parsed.Settings.Frames, 30);
  EXPECT_EQ(parsed.Settings.Seed, 7);
  ASSERT_EQ(parsed.Settings.Screenshots.size(), 1u);
  EXPECT_EQ(parsed.Settings.Screenshots[0].Frame, 12);
  EXPECT_EQ(parsed.Settings.Screenshots[0].File, "/tmp/a.png");

  // In order: a missing value, a value that is no number, a screenshot without its file part, an
  // unknown scene name and an unknown option.
  const std::vector<std::vector<const char*>> bad = {
      {"--frames"}, {"--frames", "ten"}, {"--screenshot", "12"}, {"--start-scene", "credits"}, {"--bogus"},
  };
  for (const auto& args : bad) EXPECT_NE(Parse(args).Outcome.error, "") << Joined(args);
}

TEST(CommandLine, WithoutOptionsTheSettingsAreTheDefaults) {
  const Parsed parsed = Parse({});
  ASSERT_EQ(parsed.Outcome.outcome, CommandLineOutcome::Run);
  const AppSettings& s = parsed.Settings;
  EXPECT_FALSE(s.Headless);
  EXPECT_FALSE(s.Realtime);
  // --frames accepts 0 and up and refuses -1, so this default cannot be confused with a limit the
  // user gave.
  EXPECT_EQ(s.Frames, -1);
  // Negative seeds are valid, as the -12 case below shows, so an absent seed is an empty optional
  // and not a special number.
  EXPECT_FALSE(s.Seed.has_value());
  EXPECT_TRUE(s.ScriptFile.empty() && s.TraceFile.empty() && s.AssetDir.empty() && s.StartScene.empty());
  EXPECT_TRUE(s.Screenshots.empty());
  EXPECT_FALSE(s.ResultPeaches.has_value());
  EXPECT_EQ(s.Game.TimeLimit, 180);
  EXPECT_EQ(s.Game.LinkPort, 55055);
  EXPECT_EQ(s.Game.GuestGraceMs, 300);
  EXPECT_EQ(s.Game.Ranking.Host, "localhost");
  EXPECT_EQ(s.Game.Ranking.Port, 80);
  EXPECT_EQ(s.Game.RelayEndpoint, DefaultRelayEndpoint());
}

// One accepted command line and the check run on the settings it produces.
struct ValidCase {
  std::vector<const char*> Args;
  std::function<void(const AppSettings&)> Check;
};

TEST(CommandLine, EachOptionLandsInItsSetting) {
  // Besides plain values, the cases cover the joined form --frames=600, a repeated option whose
  // last value wins (5, then 9, gives 9), and both ends of the ranges for ports, the time limit
  // and the peach counts.
  const ValidCase cases[] = {
      {{"--headless", "--realtime"}, [](const AppSettings& s) { EXPECT_TRUE(s.Headless && s.Realtime); }},
      {{"--frames", "0"}, [](const AppSettings& s) { EXPECT_EQ(s.Frames, 0); }},
      {{"--frames=600"}, [](const AppSettings& s) { EXPECT_EQ(s.Frames, 600); }},
      {{"--frames", "5", "--frames", "9"}, [](const AppSettings& s) { EXPECT_EQ(s.Frames, 9); }},
      {{"--seed", "-12"}, [](const AppSettings& s) { EXPECT_EQ(s.Seed, -12); }},
      {{"--script", "play.txt", "--trace", "trace.jsonl", "--assets", "/srv/assets"},
       [](const AppSettings& s) {
         EXPECT_EQ(s.ScriptFile, "play.txt");
         EXPECT_EQ(s.TraceFile, "trace.jsonl");
         EXPECT_EQ(s.AssetDir, "/srv/assets");
       }},
      {{"--screenshot", "1:a.png", "--screenshot", "300:dir/b:c.png"},
       [](const AppSettings& s) {
         // This ASSERT leaves only the lambda, which is enough to keep the indexing below off a
         // list that is too short.
         ASSERT_EQ(s.Screenshots.size(), 2u);
         EXPECT_EQ(s.Screenshots[0].Frame, 1);
         EXPECT_EQ(s.Screenshots[1].Frame, 300);
         // Only the first colon separates frame from file, so 300:dir/b:c.png gives frame 300 and
         // a path that still contains a colon.
         EXPECT_EQ(s.Screenshots[1].File, "dir/b:c.png");
       }},
      {{"--start-scene", "title"}, [](const AppSettings& s) { EXPECT_EQ(s.StartScene, "title"); }},
      {{"--start-scene", "lobby"}, [](const AppSettings& s) { EXPECT_EQ(s.StartScene, "lobby"); }},
      {{"--result-peaches", "1234:-1"},
       [](const AppSettings& s) { EXPECT_EQ(s.ResultPeaches, std::make_pair(1234, -1)); }},
      {{"--result-peaches", "-2147483648:2147483647"},
       [](const AppSettings& s) { EXPECT_EQ(s.ResultPeaches, std::make_pair(INT32_MIN, INT32_MAX)); }},
      {{"--ranking", "ranking.example.org"},
       [](const AppSettings& s) {
         EXPECT_EQ(s.Game.Ranking.Host, "ranking.example.org");
         // A host without a port leaves the port at its default of 80.
         EXPECT_EQ(s.Game.Ranking.Port, 80);
       }},
      {{"--ranking", "192.168.1.20:8080"},
       [](const AppSettings& s) {
         EXPECT_EQ(s.Game.Ranking.Host, "192.168.1.20");
         EXPECT_EQ(s.Game.Ranking.Port, 8080);
       }},
      {{"--link-port", "1"}, [](const AppSettings& s) { EXPECT_EQ(s.Game.LinkPort, 1); }},
      {{"--link-port", "65535"}, [](const AppSettings& s) { EXPECT_EQ(s.Game.LinkPort, 65535); }},
      {{"--guest-grace-ms", "0"}, [](const AppSettings& s) { EXPECT_EQ(s.Game.GuestGraceMs, 0); }},
      {{"--time-limit", "1"}, [](const AppSettings& s) { EXPECT_EQ(s.Game.TimeLimit, 1); }},
      {{"--time-limit", "3600"}, [](const AppSettings& s) { EXPECT_EQ(s.Game.TimeLimit, 3600); }},
      {{"--relay", "relay.example.org:5058"},
       [](const AppSettings& s) { EXPECT_EQ(s.Game.RelayEndpoint, "relay.example.org:5058"); }},
  };
  for (const ValidCase& c : cases) {
    // Adds the command line to any failure reported in this pass, including those raised inside
    // Check, which does not know its arguments.
    SCOPED_TRACE(Joined(c.Args));
    const Parsed parsed = Parse(c.Args);
    // A refused case ends the whole test here, so the cases after it are not run.
    ASSERT_EQ(parsed.Outcome.outcome, CommandLineOutcome::Run) << parsed.Outcome.error;
    c.Check(parsed.Settings);
  }
}

TEST(CommandLine, RefusesWhatNoSettingCanHoldAndNamesTheOption) {
  // Several values sit one step outside an accepted range: 65536 for a port, 3601 for the time
  // limit, 2147483648 and -2147483649 for a 32-bit count. Others leave out one side of a colon,
  // put a space or a line break in a host name, give a value to a plain switch, or pass a word
  // that is no option.
  const std::vector<std::vector<const char*>> cases = {
      {"--frames", "-1"},
      {"--seed", "x"},
      {"--seed", ""},
      {"--screenshot", ":a.png"},
      {"--screenshot", "12:"},
      {"--screenshot", "x:a.png"},
      {"--result-peaches", "5"},
      {"--result-peaches", "1:x"},
      {"--result-peaches", "2147483648:0"},
      {"--result-peaches", "0:-2147483649"},
      {"--ranking", "bad host"},
      {"--ranking", "evil.example\r\nX-Injected: 1"},
      {"--ranking", "host:0"},
      {"--ranking", "host:65536"},
      {"--ranking", "host:"},
      {"--link-port", "0"},
      {"--link-port", "65536"},
      {"--link-port", "port"},
      {"--time-limit", "0"},
      {"--time-limit", "3601"},
      {"--relay", "relay.example.org"},
      {"--relay", ":5058"},
      {"--relay", "relay.example.org:99999"},
      {"--headless=yes"},
      {"game"},
  };
  for (const auto& args : cases) {
    const Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.Outcome.outcome, CommandLineOutcome::Error) << Joined(args);
    // The name to look for ends at the equals sign, so --headless=yes is searched for as
    // --headless. Without one, find returns npos and substr keeps the whole argument.
    const std::string option = std::string(args[0]).substr(0, std::string(args[0]).find('='));
    EXPECT_NE(parsed.Outcome.error.find(option), std::string::npos) << parsed.Outcome.error;
  }
  // A refused value leaves the setting as it was.
  const Parsed refused = Parse({"--ranking", "host:0"});
  // The host part of host:0 is valid by itself, so this shows that a bad port keeps the host from
  // being stored too.
  EXPECT_EQ(refused.Settings.Game.Ranking.Host, "localhost");
  EXPECT_EQ(refused.Settings.Game.Ranking.Port, 80);
}

}  // namespace
