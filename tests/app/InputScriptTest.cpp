/*
 * Feeds script text straight to the parser, with no game running, and checks the parsed lines or
 * the error message.
 */
#include <gtest/gtest.h>

#include "app/InputScript.h"

namespace {

TEST(InputScript, ParsesEveryEventKind) {
  const InputScript script = ParseInputScript(
      "# comment line\n"
      "\n"
      "5 move 10 20   # trailing comment\n"
      "6 down\n"
      "8 up\n"
      "S_Game+300 text はな #1\n"
      "S_Result key RETURN\n"
      "900 close\r\n");
  ASSERT_EQ(script.Error, "");
  ASSERT_EQ(script.Lines.size(), 6u);
  EXPECT_EQ(script.Lines[0].Event, "move");
  EXPECT_EQ(script.Lines[0].X, 10);
  EXPECT_EQ(script.Lines[0].Y, 20);
  EXPECT_EQ(script.Lines[0].LineNumber, 3);
  EXPECT_EQ(script.Lines[3].AnchorScene, "S_Game");
  EXPECT_EQ(script.Lines[3].Frame, 300);
  // The text event keeps everything after its keyword, '#' included, whereas the move line above
  // loses its trailing comment.
  EXPECT_EQ(script.Lines[3].Text, "はな #1");
  EXPECT_EQ(script.Lines[4].AnchorScene, "S_Result");
  EXPECT_EQ(script.Lines[4].Frame, 0);
  EXPECT_EQ(script.Lines[4].Text, "RETURN");
  // This line ends in "\r\n"; the carriage return must not stick to the event name.
  EXPECT_EQ(script.Lines[5].Event, "close");
}

TEST(InputScript, ReportsTheFirstBadLine) {
  struct Case {
    const char* Source;
    const char* ErrorStart;
  };
  const Case cases[] = {
      {"1 down\nx down\n", "line 2: bad frame"},
      {"-4 down\n", "line 1: bad frame"},
      {"Game+3 down\n", "line 1: bad frame"},
      {"3 jump\n", "line 1: unknown event"},
      {"3 move 10\n", "line 1: move needs X Y"},
      {"3 key NOSUCHKEY\n", "line 1: unknown key name"},
      {"3 text   \n", "line 1: text needs some text"},
  };
  for (const Case& c : cases) {
    // rfind from position 0 can match only at the start, so messages may go on after the listed
    // words.
    EXPECT_EQ(ParseInputScript(c.Source).Error.rfind(c.ErrorStart, 0), 0u)
        << c.Source << " -> " << ParseInputScript(c.Source).Error;
  }
}

}  // namespace
