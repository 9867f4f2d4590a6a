// The game's own PostScore sending to a real orvessa-ranking: what a player
// sends from the result screen is stored, listed and shown as text.

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/score/PostScore.h"
#include "net/score/RankingServer.h"
#include "platform/System.h"
#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

class HeadlessPlatformEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    PlatformConfig config;
    config.Headless = true;
    SetPlatformConfig(config);
    ASSERT_EQ(DxLib_Init(), 0);
  }
  void TearDown() override { DxLib_End(); }
};

const auto* const kPlatform = testing::AddGlobalTestEnvironment(new HeadlessPlatformEnvironment);

class PostScoreToServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
    // The game's default host, as a player running both on one machine has it.
    ASSERT_TRUE(ParseRankingAddress("localhost:" + std::to_string(server_.port()), ranking_, error))
        << error;
  }

  std::string DbPath() const { return dir_.File("scores.db"); }

  ScratchFolder dir_{"ranking"};
  RankingServer ranking_;
  RankingServerProcess server_{DbPath(), dir_.File("server")};
};

TEST_F(PostScoreToServer, ScoresArriveIntactAndAreShownAsText) {
  const std::vector<std::pair<std::string, int>> sent = {
      {"ももたろう", 3200},      {"a&b=c", 150},       {"1+1 = 2", 99},
      {"100%", -40},              {"<script>document.title='pwned'</script>", 777},
      {"Mo mo*-._~", 2147483647}};
  for (const auto& [name, score] : sent) {
    EXPECT_EQ(PostScore(ranking_, score, name.c_str()), 0) << name;
  }

  std::vector<StoredRow> rows = ReadStoredRows(DbPath());
  ASSERT_EQ(rows.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(rows[i].name, sent[i].first);
    EXPECT_EQ(rows[i].score, sent[i].second);
  }

  httplib::Client client("127.0.0.1", server_.port());
  // Sent without a replay, the scores are in the unproven list.
  auto top = client.Get("/api/top?limit=3&list=unproven");
  ASSERT_TRUE(top);
  nlohmann::json list = nlohmann::json::parse(top->body)["scores"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Mo mo*-._~");
  EXPECT_EQ(list[1]["name"], "ももたろう");
  EXPECT_EQ(list[2]["name"], "<script>document.title='pwned'</script>");

  std::string dom =
      DumpDomWithChromium(dir_, "http://127.0.0.1:" + std::to_string(server_.port()) + "/");
  ASSERT_FALSE(dom.empty());
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_NE(dom.find("<title>オルヴェサ スコアランキング</title>"), std::string::npos);
  for (const std::string& shown :
       {std::string("ももたろう"), std::string("a&amp;b=c"), std::string("1+1 = 2"),
        std::string("100%"), std::string("&lt;script&gt;document.title='pwned'&lt;/script&gt;")}) {
    EXPECT_NE(dom.find("<bdi>" + shown + "</bdi>"), std::string::npos) << shown << "\n" << dom;
  }
}

TEST_F(PostScoreToServer, RefusedScoreIsReportedAsAFailureAndNotStored) {
  EXPECT_EQ(PostScore(ranking_, 10, "tab\tin name"), -1);
  EXPECT_EQ(PostScore(ranking_, 10, std::string(65, 'x').c_str()), -1);
  EXPECT_TRUE(ReadStoredRows(DbPath()).empty());
  EXPECT_EQ(PostScore(ranking_, 10, "after"), 0) << "the server still takes scores";
}

}  // namespace
