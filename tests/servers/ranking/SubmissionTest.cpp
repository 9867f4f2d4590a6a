// Score submission against a real orvessa-ranking process over loopback HTTP.

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>

#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

const std::string kPath = "/contents/24/authtest.php";

// Each test gets a fresh folder, database and server process, so stored rows and log lines can be
// counted exactly.
class RankingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  // Also called while server_ is being initialised, which works because dir_ is declared first.
  std::string DbPath() const { return dir_.File("scores.db"); }

  // The list of plain submissions, which these tests send: scores without a replay are
  // listed as unproven.
  nlohmann::json Top(const std::string& query) {
    httplib::Client client("127.0.0.1", server_.port());
    // Joins the list choice to whatever the caller gave: "?limit=3" becomes
    // "?limit=3&list=unproven", and "" becomes "?list=unproven".
    auto res = client.Get("/api/top" + query + (query.empty() ? "?" : "&") + "list=unproven");
    if (!res || res->status != 200) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and an empty object goes back.
      ADD_FAILURE() << "GET /api/top" << query << " failed";
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(res->body);
  }

  ScratchFolder dir_{"ranking"};
  // The tests here submit many scores from one address, more than a hundred in the ranking test,
  // so the rate limit is lifted.
  RankingServerProcess server_{DbPath(), dir_.File("server"), UnlimitedSubmissions()};
};

struct Accepted {
  const char* label;
  std::string target;  // "" means the origin form
  std::string body;
  std::string name;
  long long score;
};

TEST_F(RankingServerTest, StoresValidSubmissionsInBothTargetFormsAndKeepsNamesIntact) {
  const std::string absoluteWithPort = "http://127.0.0.1:" + std::to_string(server_.port()) + kPath;
  std::string longName = "x";  // grows to 64 bytes, the longest name allowed
  // Each character takes 3 bytes in UTF-8, so 1 + 21 * 3 = 64 bytes. The limit counts the decoded
  // name, not its longer percent-encoded form.
  for (int i = 0; i < 21; ++i) longName += "桃";
  // The scores are distinct, which gives the top three checked below one possible order.
  const std::vector<Accepted> cases = {
      {"origin form", "", "name=hana&score=1234", "hana", 1234},
      {"absolute form as the game writes it", "http://ranking.example" + kPath,
       "name=momo&score=-150", "momo", -150},
      {"absolute form with a port", absoluteWithPort, "name=taro&score=7", "taro", 7},
      {"japanese name", "", "name=" + PercentEncodeAll("はなこ") + "&score=500", "はなこ", 500},
      {"ampersand", "", "name=" + PercentEncodeAll("a&b=c") + "&score=1", "a&b=c", 1},
      {"plus sign", "", "name=" + PercentEncodeAll("1+1") + "&score=2", "1+1", 2},
      {"percent sign", "", "name=" + PercentEncodeAll("100%") + "&score=3", "100%", 3},
      {"markup", "", "name=" + PercentEncodeAll("<script>alert(1)</script>") + "&score=4",
       "<script>alert(1)</script>", 4},
      {"space as plus", "", "name=two+words&score=5", "two words", 5},
      {"lower-case hex", "", "name=%e3%81%82&score=6", "あ", 6},
      {"64-byte name", "", "name=" + PercentEncodeAll(longName) + "&score=8", longName, 8},
      {"largest score", "", "name=max&score=2147483647", "max", INT_MAX},
      {"smallest score", "", "name=min&score=-2147483648", "min", INT_MIN},
      {"fields in the other order", "", "score=9&name=order", "order", 9},
      {"unknown extra field", "", "name=extra&score=10&version=2", "extra", 10},
  };

  // Lists read before the submissions must not be served stale afterwards.
  ASSERT_TRUE(Top("?limit=3")["scores"].empty());
  for (const Accepted& c : cases) {
    RawReply reply = RawExchange(server_.port(), FormPost(c.target.empty() ? kPath : c.target, c.body));
    EXPECT_EQ(reply.status, 200) << c.label << ": " << reply.body;
  }

  // Rows come back in insertion order, so row i belongs to case i. Reading the file directly
  // checks what was stored, apart from how the API shows it.
  std::vector<StoredRow> rows = ReadStoredRows(DbPath());
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rows[i].name, cases[i].name) << cases[i].label;
    EXPECT_EQ(rows[i].score, cases[i].score) << cases[i].label;
  }

  // The three highest are 2147483647, 1234 and 500. The same query returned an empty list before
  // the submissions, so a cached answer would show here.
  nlohmann::json top = Top("?limit=3");
  ASSERT_EQ(top["scores"].size(), 3u);
  EXPECT_EQ(top["scores"][0]["name"], "max");
  EXPECT_EQ(top["scores"][1]["name"], "hana");
  EXPECT_EQ(top["scores"][2]["name"], "はなこ");
  EXPECT_EQ(server_.Log(), "") << "accepted submissions are not errors";
}

struct Refused {
  const char* label;
  std::string request;
  int status;
};

std::string Post(const std::string& body) { return FormPost(kPath, body); }

// The caller ends each header line with CRLF; this adds just the empty line after them. No length
// is computed, so a test can leave it out or give a wrong one.
std::string PostWithHeaders(const std::string& headers, const std::string& body) {
  return "POST " + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

TEST_F(RankingServerTest, RefusesBadInputStoresNothingAndKeepsServing) {
  const std::string name65 = std::string(65, 'a');
  // The score cases sit just outside the signed 32-bit range, at 2147483648 and -2147483649, whose
  // neighbours the accepting test stores. Likewise a name of 65 bytes is one over the longest
  // allowed.
  const std::vector<Refused> cases = {
      {"missing name", Post("score=5"), 400},
      {"missing score", Post("name=hana"), 400},
      {"empty body", Post(""), 400},
      {"score not a number", Post("name=hana&score=abc"), 400},
      {"score with a fraction", Post("name=hana&score=1.5"), 400},
      {"score with trailing text", Post("name=hana&score=12a"), 400},
      {"score with a plus sign", Post("name=hana&score=%2B5"), 400},
      {"empty score", Post("name=hana&score="), 400},
      {"score overflows", Post("name=hana&score=2147483648"), 400},
      {"score underflows", Post("name=hana&score=-2147483649"), 400},
      {"huge score", Post("name=hana&score=99999999999999999999999"), 400},
      {"empty name", Post("name=&score=1"), 400},
      {"65-byte name", Post("name=" + name65 + "&score=1"), 400},
      {"name given twice", Post("name=a&name=b&score=1"), 400},
      {"score given twice", Post("name=a&score=1&score=2"), 400},
      {"truncated percent escape", Post("name=ab%2&score=1"), 400},
      {"percent at the end", Post("score=1&name=ab%"), 400},
      {"percent with non-hex digits", Post("name=%zz&score=1"), 400},
      {"invalid UTF-8 byte", Post("name=%FF&score=1"), 400},
      {"truncated UTF-8 sequence", Post("name=%E3%81&score=1"), 400},
      {"overlong UTF-8", Post("name=%C0%AF&score=1"), 400},
      {"UTF-16 surrogate", Post("name=%ED%A0%80&score=1"), 400},
      {"newline in name", Post("name=a%0Ab&score=1"), 400},
      {"NUL in name", Post("name=a%00b&score=1"), 400},
      {"DEL in name", Post("name=a%7Fb&score=1"), 400},
      {"C1 control in name", Post("name=a%C2%85b&score=1"), 400},
      {"body over the limit", Post("name=hana&score=1&pad=" + std::string(1100, 'x')), 413},
      {"wrong content type",
       PostWithHeaders("Content-Type: text/plain\r\nContent-Length: 20\r\n", "name=hana&score=1234"),
       415},
      {"chunked body",
       PostWithHeaders(
           "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n",
           "14\r\nname=hana&score=1234\r\n0\r\n\r\n"),
       411},
      {"no content length",
       PostWithHeaders("Content-Type: application/x-www-form-urlencoded\r\n", ""), 411},
      {"content length not a number",
       PostWithHeaders("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2x\r\n",
                       "name=hana&score=1234"),
       400},
      {"GET on the submission path", "GET " + kPath + " HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"malformed request line", "GARBAGE\r\n\r\n", 400},
      {"request line without version", "POST " + kPath + "\r\n\r\n", 400},
      {"binary request line", std::string("\x16\x03\x01\x00\xa5\x01\r\n\r\n", 10), 400},
      {"request target too long", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"request line without end", "POST /" + std::string(40000, 'a'), 431},
      {"too many headers",
       "GET / HTTP/1.1\r\n" + [] {
         std::string flood;
         // Forty lines of a little over 1000 bytes each give more than 40000 bytes of headers,
         // though no single line is extreme.
         for (int i = 0; i < 40; ++i) flood += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
         return flood;
       }() + "\r\n",
       431},
      {"unknown path", FormPost("/contents/24/other.php", "name=hana&score=1234"), 404},
  };

  for (const Refused& c : cases) {
    RawReply reply = RawExchange(server_.port(), c.request);
    EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.head;
    EXPECT_FALSE(reply.body.empty()) << c.label << ": a refusal says why";
    // Every refusal leaves a server that still answers.
    RawReply probe = RawExchange(server_.port(), "GET /api/top HTTP/1.1\r\nHost: x\r\n\r\n");
    // Fatal, because once the server has stopped answering, the remaining cases would fail for
    // that reason and hide the one that caused it.
    ASSERT_EQ(probe.status, 200) << "after " << c.label;
  }

  EXPECT_TRUE(ReadStoredRows(DbPath()).empty());

  std::string log = server_.Log();
  // The successful probes add no lines, so the count equals the number of refusals.
  size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  EXPECT_EQ(lines, cases.size()) << "one log line per refused request:\n" << log;
  // The fragments hold the end of the quoted request, the status and the reason, so the operator
  // sees why a request was refused.
  EXPECT_NE(log.find("\" 400 score is not a signed 32-bit decimal integer"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\" 400 name is not valid UTF-8"), std::string::npos) << log;
}

struct NameCase {
  const char* label;
  std::string name;
  std::string stored;  // "" when the name is refused
};

TEST_F(RankingServerTest, StoresNamesInOneSpellingAndRefusesThoseThatHideTextOrPassForOthers) {
  // A black flag, tag characters spelling "gbeng" and a closing tag. Tags are accepted in such a
  // sequence, while the lone tag character after "hana" below is refused.
  const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
  // Accepted names are stored in a normalised spelling, so the half-width, full-width and
  // split-accent cases differ between the two columns. The length limit applies to that result:
  // U+FDFA is 3 bytes but expands to 33, so three of them grow from 9 bytes to 99, over the 64.
  const std::vector<NameCase> cases = {
      {"hiragana", "はなこ", "はなこ"},
      {"kanji with an ideographic space", "山田\u3000太郎", "山田 太郎"},
      {"halfwidth katakana", "ﾓﾓﾀﾛｳ", "モモタロウ"},
      {"kana with latin", "たろうTaro", "たろうTaro"},
      {"latin with accents", "José Ünal", "José Ünal"},
      {"an accent written apart", "Jose\u0301", "José"},
      {"full-width latin", "Ｐｌａｙｅｒ", "Player"},
      {"hebrew, written right to left", "שלום", "שלום"},
      {"arabic", "مرحبا", "مرحبا"},
      {"greek alone", "Ελένη", "Ελένη"},
      {"emoji with its presentation selector", "もも\u2764\uFE0F", "もも\u2764\uFE0F"},
      {"family emoji joined", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"skin tone", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
      {"keycap", "1\uFE0F\u20E3", "1\uFE0F\u20E3"},
      {"flag of a country", "\U0001F1EF\U0001F1F5", "\U0001F1EF\U0001F1F5"},
      {"flag with a tag sequence", england, england},
      {"kanji with an ideographic variation selector", "葛\U000E0100城", "葛\U000E0100城"},
      {"zero-width space", "han\u200Ba", ""},
      {"zero-width non-joiner", "han\u200Ca", ""},
      {"zero-width joiner between letters", "han\u200Da", ""},
      {"zero-width joiner after an emoji", "\U0001F468\u200D", ""},
      {"left-to-right mark", "hana\u200E", ""},
      {"right-to-left mark", "\u200Fhana", ""},
      {"right-to-left embedding", "\u202Bhana", ""},
      {"pop directional formatting", "hana\u202C", ""},
      {"right-to-left override", "\u202Eanah", ""},
      {"left-to-right override", "\u202Dhana", ""},
      {"right-to-left isolate", "\u2067hana\u2069", ""},
      {"first strong isolate", "\u2068hana", ""},
      {"arabic letter mark", "\u061Chana", ""},
      {"byte-order mark", "\uFEFFhana", ""},
      {"word joiner", "ha\u2060na", ""},
      {"soft hyphen", "ha\u00ADna", ""},
      {"hangul filler", "\u3164", ""},
      {"line separator", "ha\u2028na", ""},
      {"paragraph separator", "ha\u2029na", ""},
      {"tag character", "hana\U000E0041", ""},
      {"noncharacter", "hana\uFFFF", ""},
      {"braille blank", "\u2800", ""},
      {"object replacement character", "hana\uFFFC", ""},
      {"private use", "hana\uE000", ""},
      {"unassigned", "hana\u0378", ""},
      {"only presentation selectors", "\uFE0F\uFE0F\uFE0F", ""},
      {"only combining marks", "\u0301\u0308", ""},
      {"a mark on a space", "hana \u0301", ""},
      {"only spaces", "   ", ""},
      {"only an ideographic space", "\u3000", ""},
      {"latin with a cyrillic letter", "\u0420layer", ""},
      {"latin with a greek letter", "Pl\u03B1yer", ""},
      {"longer than 64 bytes once normalised", "\uFDFA\uFDFA\uFDFA", ""},
  };

  std::vector<std::string> stored;
  for (const NameCase& c : cases) {
    RawReply reply =
        RawExchange(server_.port(), Post("name=" + PercentEncodeAll(c.name) + "&score=1"));
    EXPECT_EQ(reply.status, c.stored.empty() ? 400 : 200) << c.label << ": " << reply.body;
    // Collects the expected spellings in the order sent, to be compared with the rows in insertion
    // order.
    if (!c.stored.empty()) stored.push_back(c.stored);
  }
  std::vector<std::string> names;
  for (const StoredRow& row : ReadStoredRows(DbPath())) names.push_back(row.name);
  // One comparison covers both sides: a refused name that was stored anyway would lengthen the
  // list, and a wrong spelling would change it.
  EXPECT_EQ(names, stored);
}

TEST_F(RankingServerTest, RefusesAHugeBodyWithoutWaitingForIt) {
  // Only the head and a little of the promised 50 MB are sent, and the client
  // then waits: a server that read the body before answering could never
  // answer 413. After the refusal it closes the connection.
  std::string request = PostWithHeaders(
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 52428800\r\n",
      "name=" + std::string(4096, 'a'));
  // Waits for the close, which closedByServer reports. About 4 KB of the promised 52428800 bytes
  // were sent, so the server cannot have reached the end of the body.
  RawReply reply = RawExchange(server_.port(), request, true, std::chrono::seconds(30));
  EXPECT_EQ(reply.status, 413) << reply.head;
  EXPECT_TRUE(reply.closedByServer);

  EXPECT_EQ(RawExchange(server_.port(), Post("name=after&score=1")).status, 200);
  // The one row is the small submission made afterwards, so the refused one left nothing behind.
  ASSERT_EQ(ReadStoredRows(DbPath()).size(), 1u);
}

TEST_F(RankingServerTest, TopListRanksTiesAndBoundsItsLimit) {
  // Sent out of rank order, so the list cannot pass by echoing insertion order. Between the two
  // ties, the earlier submission must come first.
  const std::vector<std::pair<std::string, int>> submitted = {
      {"third", 50}, {"first", 90}, {"tie-early", 70}, {"tie-late", 70}, {"last", -5}};
  for (const auto& [name, score] : submitted) {
    ASSERT_EQ(RawExchange(server_.port(),
                          Post("name=" + name + "&score=" + std::to_string(score))).status,
              200);
  }

  nlohmann::json top = Top("?limit=100");
  std::vector<std::tuple<int, std::string, int>> seen;
  for (const auto& row : top["scores"]) seen.emplace_back(row["rank"], row["name"], row["score"]);
  // Equal scores share a rank and the next rank is skipped: 90, 70, 70, 50 and -5 rank 1, 2, 2, 4
  // and 5.
  const std::vector<std::tuple<int, std::string, int>> expected = {
      {1, "first", 90}, {2, "tie-early", 70}, {2, "tie-late", 70}, {4, "third", 50}, {5, "last", -5}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Top("")["scores"].size(), 5u) << "the default limit is 10";
  EXPECT_EQ(Top("?limit=2")["scores"].size(), 2u);

  // With the five rows above this makes 115, enough for the cap of 100 to cut something off.
  for (int i = 0; i < 110; ++i) {
    ASSERT_EQ(RawExchange(server_.port(), Post("name=n" + std::to_string(i) + "&score=1")).status,
              200);
  }
  EXPECT_EQ(Top("?limit=100000")["scores"].size(), 100u) << "large limits are capped";
  // This number does not fit in 64 bits, yet it is capped like other large limits and not refused
  // as unreadable.
  EXPECT_EQ(Top("?limit=99999999999999999999")["scores"].size(), 100u);

  // Asks directly, because Top records a failure for anything but 200 and a 400 is expected here.
  httplib::Client client("127.0.0.1", server_.port());
  // The last entry sends "limit=" with no value, which is refused, whereas leaving the parameter
  // out selects the default.
  for (const char* bad : {"0", "-1", "abc", "5x", ""}) {
    auto res = client.Get(std::string("/api/top?limit=") + bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << "limit=" << bad;
  }
}

}  // namespace
