// The leaderboard page as a browser sees it: Debian's chromium, headless,
// loads it from a real server and the DOM it built is checked.

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

const std::string kPath = "/contents/24/authtest.php";

TEST(LeaderboardPage, BrowserShowsScoresInOrderAndNamesAsText) {
  ScratchFolder dir{"ranking"};
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  const std::string scriptName = "<script>document.title='pwned'</script>";
  const std::string imageName = "<img src=x onerror=\"document.title='img'\">";
  const std::vector<std::pair<std::string, int>> submitted = {
      {"ももたろう", 1500}, {scriptName, 98765}, {"a&b+c 100%", 3000}, {imageName, -20},
      {"hana", 1234567}};
  for (const auto& [name, score] : submitted) {
    ASSERT_EQ(RawExchange(server.port(), FormPost(kPath, "name=" + PercentEncodeAll(name) + "&score=" +
                                                             std::to_string(score))).status,
              200);
  }

  std::string dom = DumpDomWithChromium(dir, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(dom.empty());

  EXPECT_NE(dom.find("<title>オルヴェサ スコアランキング</title>"), std::string::npos)
      << "a script from a name changed the title:\n" << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << "a name became a script element";
  EXPECT_EQ(dom.find("<img"), std::string::npos) << "a name became an image element";

  // The browser serialises text with &, < and > escaped: the names are text.
  const std::vector<std::string> expectedOrder = {
      "hana", "&lt;script&gt;document.title='pwned'&lt;/script&gt;", "a&amp;b+c 100%",
      "ももたろう", "&lt;img src=x onerror=\"document.title='img'\"&gt;"};
  size_t previous = 0;
  for (const std::string& text : expectedOrder) {
    size_t at = dom.find("<bdi>" + text + "</bdi>");
    ASSERT_NE(at, std::string::npos) << text << " is not shown as text:\n" << dom;
    EXPECT_GT(at, previous) << text << " is out of order";
    previous = at;
  }
  EXPECT_NE(dom.find("1,234,567 P"), std::string::npos);
  EXPECT_NE(dom.find("-20 P"), std::string::npos);
}

TEST(LeaderboardPage, EmptyBoardInvitesTheFirstScoreAndForbidsScripts) {
  ScratchFolder dir{"ranking"};
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
  EXPECT_NE(res->body.find("まだスコアがありません"), std::string::npos);
  EXPECT_EQ(res->body.find("<table"), std::string::npos);
}

// Long names take the width; the column headers must still read on one line. The page
// as served is saved with a script that counts each header's lines of text (the served
// page forbids scripts, a file does not), and the browser lays it out.
TEST(LeaderboardPage, ColumnHeadersStayOnOneLineBesideLongNames) {
  ScratchFolder dir{"ranking"};
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const std::vector<std::pair<std::string, int>> submitted = {
      {"ももももももももももももももももももももも", 7},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl", 12},
      {"a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f", 3}};
  for (const auto& [name, score] : submitted) {
    ASSERT_EQ(RawExchange(server.port(), FormPost(kPath, "name=" + PercentEncodeAll(name) + "&score=" +
                                                             std::to_string(score))).status,
              200);
  }
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  const std::string measure = R"(<script>
const lines = [...document.querySelectorAll('th')].map(th => {
  const range = document.createRange();
  range.selectNodeContents(th);
  return th.textContent + ':' + new Set([...range.getClientRects()].map(r => Math.round(r.top))).size;
});
const out = document.createElement('pre');
out.id = 'measured';
out.textContent = lines.join(' ');
document.body.appendChild(out);
</script>)";
  std::string page = res->body;
  const size_t bodyEnd = page.rfind("</body>");
  ASSERT_NE(bodyEnd, std::string::npos);
  page.insert(bodyEnd, measure);
  const std::string file = dir.File("page.html");
  {
    std::ofstream out(file);
    out << page;
  }
  const std::string dom = DumpDomWithChromium(dir, "file://" + file);
  const size_t start = dom.find("<pre id=\"measured\">");
  ASSERT_NE(start, std::string::npos) << dom;
  const size_t textStart = start + std::string("<pre id=\"measured\">").size();
  const std::string measured = dom.substr(textStart, dom.find("</pre>", textStart) - textStart);
  // Sent without replays, the scores are in the unproven list, with its state column.
  EXPECT_EQ(measured, "順位:1 なまえ:1 スコア:1 日時:1 状態:1");
}

}  // namespace
