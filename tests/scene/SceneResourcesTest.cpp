// Visiting the title and result scenes again and again must not pile up their pictures
// and music: a long session passes through both once per game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "platform/System.h"
#include "scene/SceneMgr.h"

namespace {

class IgnoredChanges : public ISceneChanger {
 public:
  void ChangeScene(eScene) override {}
};

long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void Visit(eScene id, ISceneChanger& changer) {
  static const GameSettings settings;
  std::unique_ptr<BaseScene> scene(CreateScene(id, &changer, settings));
  scene->Initialize();
  scene->Update();
  scene->Draw();
  scene->Finalize();
}

TEST(SceneResources, RepeatedVisitsKeepMemoryFlat) {
  PlatformConfig config;
  config.Headless = true;
  SetPlatformConfig(config);
  ASSERT_EQ(DxLib_Init(), 0);
  IgnoredChanges changer;

  // Warm-up: fonts, caches and allocator pools settle in the first visits.
  for (int i = 0; i < 3; ++i) {
    Visit(eScene_Start, changer);
    Visit(eScene_Result, changer);
  }
  const long before = ResidentBytes();
  for (int i = 0; i < 30; ++i) {
    Visit(eScene_Start, changer);
    Visit(eScene_Result, changer);
  }
  const long grown = ResidentBytes() - before;
  // One kept copy of the title picture alone is over a megabyte, so thirty visits that
  // each kept their loads would grow by far more than this.
  EXPECT_LT(grown, 16L * 1024 * 1024) << grown << " bytes";
  DxLib_End();
}

}  // namespace
