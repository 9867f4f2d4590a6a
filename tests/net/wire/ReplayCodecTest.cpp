#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/wire/ReplayCodec.h"

namespace {

// A short game's worth of input: a click held for three updates, a drag that moves every
// update, and the pointer leaving the window to the top left.
Replay Sample() {
  Replay replay;
  replay.RulesVersion = 1;
  replay.TimeLimit = 180;
  replay.ClaimedScore = -150;
  replay.Seed = -7;
  replay.RandomDraws = 123456;
  replay.Name = "はな";
  replay.LeftHeldBefore = true;
  for (int i = 0; i < 3; ++i) replay.Updates.push_back({80, 240, true});
  for (int i = 0; i < 40; ++i) replay.Updates.push_back({80, 240, false});
  for (int i = 0; i < 20; ++i) replay.Updates.push_back({300 + 9 * i, 400 - 15 * i, true});
  replay.Updates.push_back({-2147483647 - 1, 2147483647, false});
  return replay;
}

ReplayDecodeError DecodeText(const std::string& bytes, Replay& out) {
  return DecodeReplay(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

TEST(ReplayCodec, DecodesWhatItEncodes) {
  const Replay replay = Sample();
  const std::string bytes = EncodeReplay(replay);
  ASSERT_FALSE(bytes.empty());
  Replay decoded;
  ASSERT_EQ(DecodeText(bytes, decoded), ReplayDecodeError::None);
  EXPECT_EQ(decoded, replay);
}

TEST(ReplayCodec, EqualUpdatesCostOneRun) {
  Replay few = Sample();
  Replay many = Sample();
  many.Updates.insert(many.Updates.begin() + 3, 4000, ReplaySample{80, 240, false});
  // The forty released updates become 4040, still one run of two bytes; only the update
  // count grows by a byte.
  EXPECT_EQ(EncodeReplay(many).size(), EncodeReplay(few).size() + 1);
}

TEST(ReplayCodec, RefusesWhatItCannotWrite) {
  Replay noUpdates = Sample();
  noUpdates.Updates.clear();
  Replay longName = Sample();
  longName.Name = std::string(kReplayMaxNameBytes + 1, 'a');
  Replay badName = Sample();
  badName.Name = "\xff";
  Replay tooMany = Sample();
  tooMany.Updates.assign(kReplayMaxUpdates + 1, ReplaySample{});
  for (const Replay& replay : {noUpdates, longName, badName, tooMany}) EXPECT_EQ(EncodeReplay(replay), "");
}

// Every damage a stored or received replay can carry, each named by its own error.
TEST(ReplayCodec, RefusesDamagedBytes) {
  const std::string good = EncodeReplay(Sample());
  // Offsets: magic 0..3, format 4, rules 5, time limit 6..7, score 8..9, seed 10,
  // draws 11..13, name length 14, name 15..20, update count 21, flags 22, runs from 23.
  struct Case {
    const char* What;
    std::string Bytes;
    ReplayDecodeError Expected;
  };
  std::string overlong = good;
  overlong.replace(5, 1, "\x81\x00", 2);
  std::string tooLongName = good;
  tooLongName[14] = static_cast<char>(kReplayMaxNameBytes + 1);
  std::string notUtf8 = good;
  notUtf8[15] = '\xff';
  std::string noUpdates = good.substr(0, 21) + std::string("\x00", 1) + good.substr(22);
  std::string unknownFlag = good;
  unknownFlag[22] = 2;
  std::string pastTheCount = good.substr(0, 23) + "\x80\x02";
  std::string moveToTheSamePlace = good.substr(0, 23) + std::string("\x01\x00\x00", 3);
  const Case cases[] = {
      {"empty", "", ReplayDecodeError::BadMagic},
      {"another file", "PK\x03\x04 and more", ReplayDecodeError::BadMagic},
      {"a later format", good.substr(0, 4) + "\x02" + good.substr(5), ReplayDecodeError::UnknownFormat},
      {"cut in the header", good.substr(0, 12), ReplayDecodeError::Truncated},
      {"cut in the runs", good.substr(0, good.size() - 1), ReplayDecodeError::Truncated},
      {"padded", good + '\0', ReplayDecodeError::TrailingBytes},
      {"an overlong number", overlong, ReplayDecodeError::BadNumber},
      {"a name over the limit", tooLongName, ReplayDecodeError::BadName},
      {"a name not UTF-8", notUtf8, ReplayDecodeError::BadName},
      {"no updates", noUpdates, ReplayDecodeError::BadUpdateCount},
      {"an unknown flag", unknownFlag, ReplayDecodeError::BadNumber},
      {"a run past the count", pastTheCount, ReplayDecodeError::BadRun},
      {"a move that does not move", moveToTheSamePlace, ReplayDecodeError::BadRun},
      {"over the size cap", good + std::string(kReplayMaxBytes, '\0'), ReplayDecodeError::TooLarge},
  };
  for (const Case& c : cases) {
    Replay out;
    EXPECT_EQ(DecodeText(c.Bytes, out), c.Expected) << c.What;
  }
}

TEST(ReplayCodec, RefusesRunsTheEncoderWouldHaveJoined) {
  Replay replay = Sample();
  replay.Updates.assign(2, ReplaySample{5, 5, false});
  std::string bytes = EncodeReplay(replay);
  Replay decoded;
  ASSERT_EQ(DecodeText(bytes, decoded), ReplayDecodeError::None);
  // The one run of two updates, written as two runs of one.
  const std::size_t runs = bytes.size() - 3;
  ASSERT_EQ(static_cast<uint8_t>(bytes[runs]), 1u << 2 | 1u);
  bytes = bytes.substr(0, runs) + std::string("\x01\x0a\x0a\x00", 4);
  EXPECT_EQ(DecodeText(bytes, decoded), ReplayDecodeError::BadRun);
}

}  // namespace
