// Tests that start the platform with an asset folder of their own: silent stand-in
// sounds to see which sound the game plays in which frame, and a folder with missing
// pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/FacilityList.h"
#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "tests/game/GameDriver.h"
#include "tests/game/SharedHeadlessPlatform.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp fills in the X characters in place, so it needs the string's own writable buffer. If it
// fails, the test is marked as failed and the caller gets an empty path.
fs::path MakeAssetFolder() {
  std::string pattern = (fs::temp_directory_path() / "orvessa-game-assets-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "no temporary folder";
  return made ? fs::path(made) : fs::path();
}

// A tenth of a second of silence as a 16-bit mono WAV. The mixer recognises the format
// by its header, so the same bytes serve for the ".ogg" names too.
void WriteSilence(const fs::path& file) {
  const uint32_t rate = 8000;
  // 800 samples of two bytes each make 1600 bytes.
  const uint32_t dataBytes = rate / 10 * 2;
  std::ofstream out(file, std::ios::binary);
  // Both helpers write the value as it lies in memory. RIFF fields are little-endian, so this
  // relies on a little-endian host.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts what follows this field: 36 bytes of remaining header plus the samples,
  // 1636 here.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  // The format block is 16 bytes long: PCM, one channel, the sample rate, 16000 bytes per second,
  // 2 bytes per sample frame and 16 bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  const std::vector<char> silence(dataBytes, 0);
  out.write(silence.data(), silence.size());
}

const char* const kGameSounds[] = {
    "ももクリック1_fc.wav", "雨の降る桃畑.ogg", "Peaceful_Peach_farm.ogg", "桃.ogg",
    "スタート！.wav",       "カウントダウン_残り1分.wav", "10_9_8_7_6.wav", "5_4_3_2_1.wav",
    "ドラッグ.wav",         "ドロップ.wav",
};

struct SoundPlay {
  int32_t FrameCount;  // after the update that played it
  bool Loop;
  bool Rewind;
};

// Each test gets its own folder, platform start and driver, and then advances only through Frame,
// which sorts the recorded events by file name. Calling the driver's Frame directly would leave
// events waiting and credit them to a later frame.
class GameSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeAssetFolder();
    // The files are in place before the platform and the game start, so whichever of them opens a
    // sound finds it.
    for (const char* name : kGameSounds) WriteSilence(folder / name);
    StartSharedHeadlessPlatform(folder.string());
    driver = std::make_unique<GameDriver>();
    // Throws away what starting up recorded, so the first Frame files only its own events.
    TakeRecordedEvents();
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs a frame and files the sounds it played and the volumes it set.
  void Frame() {
    driver->Frame();
    for (const nlohmann::json& event : TakeRecordedEvents()) {
      const std::string type = event.value("type", "");
      if (type == "sound_play") {
        // A missing field reads as not looping and rewinding. The checks for looping,
        // non-rewinding music therefore fail unless the event says so itself.
        plays[event.value("file", "")].push_back(
            {driver->Game().FrameCount, event.value("loop", false), event.value("rewind", true)});
      } else if (type == "sound_volume") {
        // Only the latest volume is kept, whereas plays and stops accumulate.
        volumes[event.value("file", "")] = event.value("volume", -1);
      } else if (type == "sound_stop") {
        ++stops[event.value("file", "")];
      }
    }
  }

  // Looking up a sound that was never played adds an empty entry to the map, so the result is an
  // empty list, not an error.
  std::vector<int32_t> FramesOf(const std::string& file) {
    std::vector<int32_t> frames;
    for (const SoundPlay& play : plays[file]) frames.push_back(play.FrameCount);
    return frames;
  }

  fs::path folder;
  std::unique_ptr<GameDriver> driver;
  std::map<std::string, std::vector<SoundPlay>> plays;
  std::map<std::string, int> volumes;
  std::map<std::string, int> stops;
};

TEST_F(GameSounds, VoicesMusicAndStartFollowTheClock) {
  while (driver->Changes.Requested.empty()) Frame();

  EXPECT_EQ(FramesOf("スタート！.wav"), std::vector<int32_t>{1});
  EXPECT_EQ(volumes["スタート！.wav"], 150);
  // The clock counts 60 frames to a second, and play runs from 240 to 11040. This is frame 7440,
  // which leaves 3600 frames or one minute.
  EXPECT_EQ(FramesOf("カウントダウン_残り1分.wav"), std::vector<int32_t>{240 + 60 * 120});
  // 10440 is 600 frames before the end, so the voice for ten seconds starts there and one follows
  // every 60 frames, down to 10980 for the last second.
  EXPECT_EQ(FramesOf("10_9_8_7_6.wav"), (std::vector<int32_t>{10440, 10500, 10560, 10620, 10680}));
  EXPECT_EQ(FramesOf("5_4_3_2_1.wav"), (std::vector<int32_t>{10740, 10800, 10860, 10920, 10980}));
  for (const char* voice : {"カウントダウン_残り1分.wav", "10_9_8_7_6.wav", "5_4_3_2_1.wav"}) {
    EXPECT_EQ(volumes[voice], 110) << voice;
    for (const SoundPlay& play : plays[voice]) EXPECT_FALSE(play.Rewind) << voice;
  }

  // The test accepts any of the three tunes: it reads the game's choice and derives the expected
  // file and volume from it.
  const int index = driver->Game().BgmIndex;
  const char* const music[3] = {"雨の降る桃畑.ogg", "Peaceful_Peach_farm.ogg", "桃.ogg"};
  const int musicVolume[3] = {150, 130, 60};
  // The reference stays valid although later lookups add entries, because std::map does not move
  // its elements.
  const std::vector<SoundPlay>& bgm = plays[music[index]];
  // Has to stop the test on failure, since front and back below need a list that is not empty.
  ASSERT_EQ(bgm.size(), 11040u) << "once in every play frame";
  EXPECT_EQ(bgm.front().FrameCount, 1);
  EXPECT_EQ(bgm.back().FrameCount, 11040);
  for (const SoundPlay& play : bgm) {
    ASSERT_TRUE(play.Loop);
    ASSERT_FALSE(play.Rewind);
  }
  EXPECT_EQ(volumes[music[index]], musicVolume[index]);
  EXPECT_EQ(stops[music[index]], 31) << "stopped in every closing update";
  for (int other = 0; other < 3; ++other) {
    if (other != index) {
      EXPECT_TRUE(plays[music[other]].empty());
    }
  }
  EXPECT_TRUE(plays["ももクリック1_fc.wav"].empty());
}

TEST_F(GameSounds, ClickDragAndDropSounds) {
  for (int i = 0; i < 31; ++i) Frame();
  while (driver->Game().FrameCount < 300) Frame();
  driver->Game().Field.PeachNum = 1000;
  driver->MoveTo(80, 240);
  driver->Press();
  Frame();
  driver->Release();
  Frame();
  // The button went down and up over two frames, yet the click sounds once.
  ASSERT_EQ(plays["ももクリック1_fc.wav"].size(), 1u);
  EXPECT_TRUE(plays["ももクリック1_fc.wav"][0].Rewind);

  const ItemButton& slot = driver->Game().Menu.Items[0];
  driver->MoveTo(slot.ScreenX() + 5, slot.ScreenY() + 5);
  driver->Press();
  Frame();
  // The press frame plays no drag sound. The two frames after this move and the frame of the
  // release give the three plays expected below.
  driver->MoveTo(250, 150);
  Frame();
  Frame();
  driver->Release();
  Frame();
  EXPECT_EQ(plays["ドラッグ.wav"].size(), 3u) << "in every frame from the one after the press to the drop";
  EXPECT_EQ(volumes["ドラッグ.wav"], 200);
  ASSERT_EQ(plays["ドロップ.wav"].size(), 1u);
  EXPECT_FALSE(plays["ドロップ.wav"][0].Rewind);
  EXPECT_EQ(volumes["ドロップ.wav"], 200);
}

TEST(MissingPictures, RegistryLoadsWhatIsThereAndTheGameStillPlays) {
  const fs::path folder = MakeAssetFolder();
  StartSharedHeadlessPlatform(folder.string());
  // The pictures are drawn and saved by the running platform, so it has to start first, and they
  // must be on disk before FacilityList is asked for the icons.
  fs::create_directories(folder / "Graph");
  // A white mask leaves the playing screen as it is drawn; the one icon is flat green.
  ClearDrawScreen();
  DrawBox(0, 0, 640, 480, GetColor(255, 255, 255), 1);
  ASSERT_EQ(SaveDrawScreenPNG((folder / "Graph" / "MomoMask.png").string().c_str()), 0);
  DrawBox(0, 0, 640, 480, GetColor(0, 200, 0), 1);
  ASSERT_EQ(SaveDrawScreenPNG((folder / "Graph" / "B1.png").string().c_str()), 0);

  FacilityList* list = FacilityList::Instance();
  for (int id = 0; id < 20; ++id) {
    // A kind whose picture is missing is still created and merely carries the handle -1, so the
    // lookup never fails for lack of an icon.
    const int handle = list->CreateFacilityFromId(id)->GraphHandle;
    if (id == 2) {
      EXPECT_GT(handle, 0);
    } else {
      EXPECT_EQ(handle, -1) << id;
    }
  }

  GameDriver driver;
  driver.DrawFrames = true;
  driver.Game().Field.PeachNum = 2000;
  driver.OpenIris();
  driver.DragSlotToCell(2, 0, 0);
  // PPC starts at 1 and this kind adds 5, which shows that the drag really placed it.
  EXPECT_EQ(driver.Game().Field.Spec.PPC, 6);
  driver.Frame();
  // 0x00C800 is the flat green saved above, since 200 is 0xC8. The frame before this line is
  // needed to draw the new building.
  EXPECT_EQ(GetDrawScreenPixel(250, 150), 0x00C800) << "the icon stands in its cell";
  // Every phase is drawn: the count-in and play here, the end pause and closing below.
  driver.RunToFrameCount(600);
  // Drawing is switched off for the long middle stretch, where nothing on the screen is checked.
  driver.DrawFrames = false;
  driver.RunToFrameCount(10900);
  driver.DrawFrames = true;
  while (driver.Changes.Requested.empty()) driver.Frame();
  EXPECT_EQ(driver.Game().MaskSize, 0);
  fs::remove_all(folder);
}

}  // namespace
