// Sounds on SDL's dummy audio driver, which plays in real time without a sound card.
#include "platform/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/EventLog.h"
#include "platform/sdl/Internal.h"

namespace {

namespace fs = std::filesystem;

// Writes the low byte first, as WAV requires, whatever the machine's own order: 22050 (0x5622)
// becomes 22 56 00 00.
void Put32(std::ofstream& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>(value >> (8 * i)));
}
void Put16(std::ofstream& out, uint16_t value) {
  out.put(static_cast<char>(value));
  out.put(static_cast<char>(value >> 8));
}

// A mono 16-bit tone of the given length.
std::string WriteTone(const std::string& name, int milliseconds) {
  // The process id keeps test runs going on side by side apart; the name separates tones within
  // one run.
  const fs::path path = fs::temp_directory_path() /
                        ("orvessa-sound-" + std::to_string(::getpid()) + "-" + name + ".wav");
  constexpr uint32_t rate = 22050;
  // Multiplying first keeps the division exact for short tones: 300 ms gives 6615 samples. The
  // product fits 32 bits up to about 194 seconds.
  const uint32_t samples = rate * static_cast<uint32_t>(milliseconds) / 1000;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  // The size of all that follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
  // data chunk's header, then two per sample. For 300 ms that is 36 + 13230 = 13266.
  Put32(out, 36 + samples * 2);
  out.write("WAVEfmt ", 8);
  Put32(out, 16);
  // Uncompressed PCM, then one channel. A frame is therefore a single two-byte sample, which gives
  // the byte rate of rate * 2 and the block size of 2 below.
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, rate);
  Put32(out, rate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    // A sine of about 211 Hz, well inside the 16-bit range. It goes through int16_t first because
    // converting a negative double straight to an unsigned type is undefined.
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.06))));
  }
  return path.string();
}

void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the device is opened, since SDL looks at the variable when its audio
    // starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    OpenSoundDevice();
    Music = WriteTone("music", 5000);
    Jingle = WriteTone("jingle", 300);
    // Empties the log so that a test reading it finds only its own calls.
    TakeRecordedEvents();
  }
  void TearDown() override {
    CloseSoundDevice();
    fs::remove(Music);
    fs::remove(Jingle);
  }
  std::string Music, Jingle;
};

TEST_F(SoundTest, StopKeepsThePositionResumeContinuesRewindRestarts) {
  const int music = LoadSoundMem(Music.c_str());
  ASSERT_NE(music, -1);
  // The last argument chooses between starting from the top (1) and going on from the kept
  // position (0). The music lasts five seconds, so its position doesn't wrap during this test's
  // sleeps.
  ASSERT_EQ(PlaySoundMem(music, DX_PLAYTYPE_LOOP, 1), 0);
  EXPECT_EQ(CheckSoundMem(music), 1);
  Sleep(1000);
  ASSERT_EQ(StopSoundMem(music), 0);
  EXPECT_EQ(CheckSoundMem(music), 0);
  const int stoppedAt = GetSoundCurrentTime(music);
  EXPECT_GE(stoppedAt, 1000);

  Sleep(300);
  EXPECT_EQ(GetSoundCurrentTime(music), stoppedAt) << "a stopped sound stands still";

  ASSERT_EQ(PlaySoundMem(music, DX_PLAYTYPE_LOOP, 0), 0);
  EXPECT_EQ(CheckSoundMem(music), 1);
  EXPECT_GE(GetSoundCurrentTime(music), stoppedAt) << "resumed where it stopped";

  Sleep(200);
  const int playing = GetSoundCurrentTime(music);
  ASSERT_EQ(PlaySoundMem(music, DX_PLAYTYPE_LOOP, 0), 0);
  // At least, not equal: the sound keeps running between the two readings.
  EXPECT_GE(GetSoundCurrentTime(music), playing) << "a playing sound is left alone";

  ASSERT_EQ(PlaySoundMem(music, DX_PLAYTYPE_LOOP, 1), 0);
  // The stop came after at least 1000 ms, so a position just after a rewind lies clearly below it.
  EXPECT_LT(GetSoundCurrentTime(music), stoppedAt) << "rewound to the start";
}

TEST_F(SoundTest, ASoundPlayedOnceEndsAndALoopGoesOn) {
  const int jingle = LoadSoundMem(Jingle.c_str());
  // The same file under a second handle, to show that each handle has its own playing state and
  // loop setting.
  const int loop = LoadSoundMem(Jingle.c_str());
  ASSERT_NE(jingle, -1);
  ASSERT_NE(loop, -1);
  ASSERT_EQ(PlaySoundMem(jingle, DX_PLAYTYPE_BACK), 0);
  ASSERT_EQ(PlaySoundMem(loop, DX_PLAYTYPE_LOOP), 0);
  // Well past the jingle's 300 ms. The loop is by then in its third round, near 800 - 600 = 200
  // ms.
  Sleep(800);
  EXPECT_EQ(CheckSoundMem(jingle), 0);
  EXPECT_EQ(CheckSoundMem(loop), 1);
  EXPECT_LT(GetSoundCurrentTime(loop), 300) << "a loop's position wraps";
}

TEST_F(SoundTest, EveryPlayStopAndVolumeChangeIsRecordedWithTheFileName) {
  const int music = LoadSoundMem(Music.c_str());
  ASSERT_NE(music, -1);
  PlaySoundMem(music, DX_PLAYTYPE_LOOP, 0);
  ChangeVolumeSoundMem(150, music);
  ChangeVolumeSoundMem(999, music);
  StopSoundMem(music);
  const auto events = TakeRecordedEvents();
  // Two plays and stops plus two volume changes would be wrong here: the four are one play, two
  // volumes and one stop, as loading leaves no event.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (nlohmann::json{
                           {"type", "sound_play"}, {"file", Music}, {"loop", true}, {"rewind", false}}));
  EXPECT_EQ(events[1], (nlohmann::json{{"type", "sound_volume"}, {"file", Music}, {"volume", 150}}));
  EXPECT_EQ(events[2]["volume"], 255) << "volumes are kept within 0..255";
  EXPECT_EQ(events[3], (nlohmann::json{{"type", "sound_stop"}, {"file", Music}}));
}

TEST_F(SoundTest, MissingOrBrokenFilesAndBadHandlesFail) {
  EXPECT_EQ(LoadSoundMem("/nonexistent/missing.ogg"), -1);
  const fs::path broken = fs::temp_directory_path() / "orvessa-sound-broken.ogg";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load tries it.
  std::ofstream(broken) << "not a sound";
  EXPECT_EQ(LoadSoundMem(broken.string().c_str()), -1);
  fs::remove(broken);
  EXPECT_EQ(PlaySoundMem(-1, DX_PLAYTYPE_BACK), -1);
  EXPECT_EQ(StopSoundMem(-1), -1);
  EXPECT_EQ(CheckSoundMem(-1), -1);
  EXPECT_EQ(GetSoundCurrentTime(-1), -1);
  // Calls that fail must leave nothing in the log.
  EXPECT_TRUE(TakeRecordedEvents().empty());

  const int music = LoadSoundMem(Music.c_str());
  ASSERT_EQ(DeleteSoundMem(music), 0);
  EXPECT_EQ(PlaySoundMem(music, DX_PLAYTYPE_BACK), -1) << "a deleted handle is gone";
}

TEST_F(SoundTest, ManySoundsPlayAtOnce) {
  std::vector<int> handles;
  for (int i = 0; i < 40; ++i) {
    handles.push_back(LoadSoundMem(Music.c_str()));
    ASSERT_EQ(PlaySoundMem(handles.back(), DX_PLAYTYPE_LOOP), 0);
  }
  // Checked only after all forty have started, so a later play that cut off an earlier one would
  // show.
  for (int handle : handles) EXPECT_EQ(CheckSoundMem(handle), 1);
}

// Uses no fixture, so this test opens no device. Handles must still keep their playing state, and
// play and stop must still be logged.
TEST(SoundWithoutDevice, HandlesStillLoadAndCallsStillRecord) {
  const std::string tone = WriteTone("silent", 500);
  TakeRecordedEvents();
  const int handle = LoadSoundMem(tone.c_str());
  ASSERT_NE(handle, -1);
  EXPECT_EQ(PlaySoundMem(handle, DX_PLAYTYPE_BACK), 0);
  EXPECT_EQ(CheckSoundMem(handle), 1);
  EXPECT_EQ(StopSoundMem(handle), 0);
  // The play and the stop; loading and checking add no events.
  EXPECT_EQ(TakeRecordedEvents().size(), 2u);
  EXPECT_EQ(LoadSoundMem("/nonexistent/missing.wav"), -1);
  ReleaseAllSounds();
  fs::remove(tone);
}

}  // namespace
