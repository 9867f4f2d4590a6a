/*
 * Checks when SceneMgr creates, switches and destroys scenes, by giving it a factory that builds
 * RecordingScene objects. Each scene writes its lifecycle calls to the global Log and passes the
 * requests waiting in RequestsOnNextUpdate to its changer during Update. The globals outlive a
 * single test, so SetUp clears them; some tests also clear Log midway to look at one frame alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene/SceneMgr.h"

namespace {

std::vector<std::string> Log;
// Requests the scenes of the current frame make from their Update, in order.
std::vector<eScene> RequestsOnNextUpdate;
// The settings each created scene was handed, in order of creation.
std::vector<const GameSettings*> SettingsHandedOver;

class RecordingScene : public BaseScene {
 public:
  RecordingScene(ISceneChanger* changer, std::string name)
      : BaseScene(changer), Name(std::move(name)) {
    Log.push_back(Name + ".construct");
  }
  ~RecordingScene() override { Log.push_back(Name + ".destroy"); }

  void Initialize() override { Log.push_back(Name + ".Initialize"); }
  void Finalize() override { Log.push_back(Name + ".Finalize"); }
  void Update() override {
    Log.push_back(Name + ".Update");
    for (eScene next : RequestsOnNextUpdate) SceneChanger->ChangeScene(next);
    // Emptied after use, or the scene created next would repeat the requests in its own Update.
    RequestsOnNextUpdate.clear();
  }
  void Draw() override { Log.push_back(Name + ".Draw"); }
  const char* ClassName() const override { return "RecordingScene"; }

  // Never written by the constructor or Initialize: must read zero.
  int Untouched[16];

 private:
  std::string Name;
};

// The names are indexed by scene id, so their order must follow the eScene values. The settings'
// address is kept, not a copy, so that a test can check identity.
BaseScene* MakeRecordingScene(eScene id, ISceneChanger* changer, const GameSettings& settings) {
  static const char* const names[] = {"Start", "Game", "Result", "Lobby"};
  SettingsHandedOver.push_back(&settings);
  return new RecordingScene(changer, names[id]);
}

void RunFrame(SceneMgr& scenes) {
  scenes.Update();
  scenes.Draw();
}

class SceneMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log.clear();
    RequestsOnNextUpdate.clear();
    SettingsHandedOver.clear();
  }

  const GameSettings Settings;
};

TEST_F(SceneMgrTest, ChangeShowsInTheNextFrameAlreadyUpdatedOnce) {
  SceneMgr scenes(Settings, MakeRecordingScene);
  scenes.Initialize();
  RunFrame(scenes);
  Log.clear();

  RequestsOnNextUpdate = {eScene_Game};
  RunFrame(scenes);
  // Start still draws in the frame that asked for the change; the request waits in Pending until
  // the next Update.
  EXPECT_EQ(Log, (std::vector<std::string>{"Start.Update", "Start.Draw"}));
  EXPECT_EQ(scenes.Pending(), eScene_Game);

  Log.clear();
  RunFrame(scenes);
  EXPECT_EQ(Log, (std::vector<std::string>{"Start.Finalize", "Start.destroy", "Game.construct",
                                           "Game.Initialize", "Game.Update", "Game.Draw"}));
  EXPECT_EQ(scenes.Pending(), eScene_None);
}

TEST_F(SceneMgrTest, LastOfTwoRequestsInOneFrameWins) {
  SceneMgr scenes(Settings, MakeRecordingScene);
  scenes.Initialize();
  RequestsOnNextUpdate = {eScene_Game, eScene_Result};
  RunFrame(scenes);
  Log.clear();
  RunFrame(scenes);
  // Entries 0 and 1 are Start's Finalize and destroy, so index 2 is the first sign of the new
  // scene.
  EXPECT_EQ(Log.at(2), "Result.construct");
  for (const std::string& entry : Log) EXPECT_EQ(entry.find("Game"), std::string::npos) << entry;
}

TEST_F(SceneMgrTest, EveryCreatedSceneIsHandedTheManagersSettings) {
  SceneMgr scenes(Settings, MakeRecordingScene);
  scenes.Initialize();
  for (const eScene next : {eScene_Game, eScene_Result, eScene_Start}) {
    scenes.ChangeScene(next);
    RunFrame(scenes);
  }
  // Three changes plus the Start scene made by the constructor give four.
  ASSERT_EQ(SettingsHandedOver.size(), 4u);
  for (const GameSettings* handed : SettingsHandedOver) EXPECT_EQ(handed, &Settings);
}

TEST_F(SceneMgrTest, FirstSceneIsInitialisedOnlyByInitialize) {
  SceneMgr scenes(Settings, MakeRecordingScene);
  EXPECT_EQ(Log, (std::vector<std::string>{"Start.construct"}));
  scenes.Initialize();
  EXPECT_EQ(Log.back(), "Start.Initialize");
}

TEST_F(SceneMgrTest, NewSceneReadsZeroInFieldsNobodySets) {
  // Leave a dirty block of the scene's size on the heap for the allocator to hand back.
  for (int i = 0; i < 8; ++i) {
    void* dirty = std::malloc(sizeof(RecordingScene));
    // A non-zero fill matters: fresh heap memory may happen to be zero, and the check would then
    // pass with nothing having cleared the fields.
    std::memset(dirty, 0xAB, sizeof(RecordingScene));
    std::free(dirty);
  }
  SceneMgr scenes(Settings, MakeRecordingScene);
  scenes.ChangeScene(eScene_Result);
  scenes.Update();
  // The cast holds because the factory creates nothing but RecordingScene objects.
  const auto& scene = static_cast<const RecordingScene&>(scenes.Current());
  for (int value : scene.Untouched) EXPECT_EQ(value, 0);
}

}  // namespace
