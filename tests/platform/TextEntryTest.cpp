// Text entry fed with SDL text, editing and key events, as the window and the headless
// driver deliver them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"
#include "platform/sdl/Internal.h"

namespace {

// Feeds text, keys and compositions to key inputs and checks the text they hold and the state
// CheckKeyInput reports, with no window or DxLib_Init. Type and Press inject input and then run
// input frames to deliver it, while Compose hands an editing event straight to the handler. Input
// goes to the active entry, so a test activates one before typing into it.
std::string Typed(int handle) {
  char text[256];
  EXPECT_GE(GetKeyInputString(text, sizeof(text), handle), 0);
  return text;
}

void Type(const char* utf8) {
  InjectText(utf8);
  BeginInputFrame();
}

void Press(int key) {
  InjectKeyPress(key);
  BeginInputFrame();
  BeginInputFrame();
}

void Compose(const char* utf8, int cursor) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  // Copies at most one byte less than the array holds; the zeroed event supplies the terminator.
  std::strncpy(event.edit.text, utf8, sizeof(event.edit.text) - 1);
  event.edit.start = cursor;
  HandleTextInputEvent(event);
}

class TextEntryTest : public ::testing::Test {
 protected:
  // Entries and the active handle outlive a test body, so they are released before the next test.
  void TearDown() override { ReleaseAllKeyInputs(); }
};

TEST_F(TextEntryTest, TheByteCapRefusesWholeCharacters) {
  const int entry = MakeKeyInput(7, 0, 0, 0);
  ASSERT_EQ(SetActiveKeyInput(entry), 0);
  Type("もも");  // 6 bytes
  Type("い");    // 3 more would make 9
  EXPECT_EQ(Typed(entry), "もも");
  // Text is taken character by character: "a" fills the seventh byte and "b" is refused.
  Type("ab");
  EXPECT_EQ(Typed(entry), "ももa");
}

TEST_F(TextEntryTest, LongInjectedTextArrivesWhole) {
  const int entry = MakeKeyInput(200, 0, 0, 0);
  SetActiveKeyInput(entry);
  // Seventeen characters of three bytes make 51, while an SDL text event holds 32 with its
  // terminator, so the text has to be split between characters.
  const std::string name = "オルヴェサの桃がたくさん実りました";  // longer than one SDL event
  Type(name.c_str());
  EXPECT_EQ(Typed(entry), name);
}

TEST_F(TextEntryTest, BackspaceRemovesAWholeCharacterAndEnterEnds) {
  const int entry = MakeKeyInput(64, 0, 0, 0);
  SetActiveKeyInput(entry);
  Type("aあ");
  Press(KEY_INPUT_BACK);
  EXPECT_EQ(Typed(entry), "a");
  EXPECT_EQ(CheckKeyInput(entry), 0);
  Press(KEY_INPUT_RETURN);
  EXPECT_EQ(CheckKeyInput(entry), 1);
  Type("more");
  EXPECT_EQ(Typed(entry), "a") << "an ended entry takes no more text";
  // Activating again also takes the state from 1, ended, back to 0, still typing.
  SetActiveKeyInput(entry);
  EXPECT_EQ(CheckKeyInput(entry), 0);
  Type("b");
  EXPECT_EQ(Typed(entry), "ab") << "activating it again goes on where it was";
}

TEST_F(TextEntryTest, CursorKeysMoveByCharacter) {
  const int entry = MakeKeyInput(64, 0, 0, 0);
  SetActiveKeyInput(entry);
  Type("あい");
  Press(KEY_INPUT_LEFT);
  Type("x");
  EXPECT_EQ(Typed(entry), "あxい");
}

TEST_F(TextEntryTest, OnlyTheActiveEntryTypes) {
  const int first = MakeKeyInput(64, 0, 0, 0);
  const int second = MakeKeyInput(64, 0, 0, 0);
  // No entry is active yet, so this text is dropped and not kept for the one activated next.
  Type("lost");
  SetActiveKeyInput(second);
  Type("two");
  SetActiveKeyInput(-1);
  Type("nowhere");
  EXPECT_EQ(Typed(first), "");
  EXPECT_EQ(Typed(second), "two");
}

TEST_F(TextEntryTest, EscapeCancelsOnlyWhenAllowed) {
  const int plain = MakeKeyInput(64, 0, 0, 0);
  const int cancellable = MakeKeyInput(64, 1, 0, 0);
  SetActiveKeyInput(plain);
  Press(KEY_INPUT_ESCAPE);
  EXPECT_EQ(CheckKeyInput(plain), 0);
  SetActiveKeyInput(cancellable);
  Press(KEY_INPUT_ESCAPE);
  EXPECT_EQ(CheckKeyInput(cancellable), 2);
}

TEST_F(TextEntryTest, CompositionIsHeldApartUntilCommitted) {
  const int entry = MakeKeyInput(64, 0, 0, 0);
  SetActiveKeyInput(entry);
  Compose("もも", 2);
  EXPECT_EQ(Typed(entry), "") << "text being converted is not typed yet";
  Press(KEY_INPUT_RETURN);
  EXPECT_EQ(CheckKeyInput(entry), 0) << "Enter while converting belongs to the input method";
  // The commit arrives as ordinary text and ends the composition, so the next Enter reaches the
  // entry.
  Type("桃");
  EXPECT_EQ(Typed(entry), "桃");
  Press(KEY_INPUT_RETURN);
  EXPECT_EQ(CheckKeyInput(entry), 1);
}

TEST_F(TextEntryTest, RestrictedEntriesRefuseOtherCharacters) {
  // The last argument keeps digits only, the third single-byte characters only. A refused
  // character is dropped and the rest of the text still goes in.
  const int digits = MakeKeyInput(64, 0, 0, 1);
  const int singleByte = MakeKeyInput(64, 0, 1, 0);
  SetActiveKeyInput(digits);
  Type("1a2.あ3");
  SetActiveKeyInput(singleByte);
  Type("aあb");
  EXPECT_EQ(Typed(digits), "123");
  EXPECT_EQ(Typed(singleByte), "ab");
}

TEST_F(TextEntryTest, ReadingAlwaysTerminatesWithinTheBuffer) {
  const int entry = MakeKeyInput(64, 0, 0, 0);
  ASSERT_EQ(SetKeyInputString("aももも", entry), 0);
  char out[6];
  std::memset(out, 'X', sizeof(out));
  EXPECT_EQ(GetKeyInputString(out, 6, entry), 4) << "'a' and one 3-byte character fit in 5";
  EXPECT_STREQ(out, "aも");
  // One byte has room for the terminator alone, which is a valid empty read; a size of 0 has no
  // room even for that and fails.
  EXPECT_EQ(GetKeyInputString(out, 1, entry), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(GetKeyInputString(out, 0, entry), -1);
  EXPECT_EQ(GetKeyInputString(out, 6, 999), -1);
}

TEST_F(TextEntryTest, InvalidBytesAndOverlongTextAreCleanedOnSet) {
  const int entry = MakeKeyInput(5, 0, 0, 0);
  // 0xff is never valid UTF-8, 0xc3 wants a continuation byte but meets "(", and the last two
  // bytes begin a three-byte character that never ends. The ASCII characters around them survive.
  ASSERT_EQ(SetKeyInputString("a\xff\xc3(b\xe3\x81", entry), 0);
  EXPECT_EQ(Typed(entry), "a(b");
  ASSERT_EQ(SetKeyInputString("abcdefgh", entry), 0);
  EXPECT_EQ(Typed(entry), "abcde");
}

TEST_F(TextEntryTest, DeletedHandlesFail) {
  const int entry = MakeKeyInput(8, 0, 0, 0);
  SetActiveKeyInput(entry);
  ASSERT_EQ(DeleteKeyInput(entry), 0);
  EXPECT_EQ(CheckKeyInput(entry), -1);
  EXPECT_EQ(SetActiveKeyInput(entry), -1);
  // An entry with room for no bytes is refused when it is made.
  EXPECT_EQ(MakeKeyInput(0, 0, 0, 0), -1);
}

}  // namespace
