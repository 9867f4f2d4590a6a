/*
 * Checks the relay client's value types: text converted between UTF-8 and wide strings, typed
 * reads that give zero or empty on a mismatch, and tables nested inside objects.
 */
#include <gtest/gtest.h>

#include "net/relay/Dictionary.h"
#include "net/relay/Hashtable.h"
#include "net/relay/JString.h"
#include "net/relay/Object.h"

TEST(JString, JapaneseTextAndNumbersRoundTrip) {
  JString room = JString("ルーム") + 12;
  room += -3;
  EXPECT_EQ(std::wstring(room.cstr()), L"ルーム12-3");
  EXPECT_EQ(room.UTF8Representation(), "ルーム12-3");
  // The length counts characters, not bytes: 3 katakana, "12" and "-3" make 7, though their UTF-8
  // form takes 13 bytes.
  EXPECT_EQ(room.length(), 7u);
}

TEST(JString, InvalidUtf8BecomesReplacementCharacters) {
  // Each rejected byte gives its own U+FFFD, so the two bytes of the cut-short sequence give two.
  const struct {
    const char* bytes;
    const wchar_t* expected;
  } cases[] = {
      {"a\xFF" "b", L"a\xFFFD" L"b"},
      {"\xC0\xAF", L"\xFFFD\xFFFD"},       // overlong '/'
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // surrogate
      {"\xE3\x81", L"\xFFFD\xFFFD"},       // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(JString(c.bytes).cstr()), c.expected) << c.bytes;
  }
}

TEST(Object, ReadingAnotherTypeGivesZero) {
  const Object number(int32_t{-70000});
  const Object shortNumber(int16_t{-1});
  const Object text(JString("Room0"));
  EXPECT_EQ(number.AsInteger(), -70000);
  EXPECT_EQ(number.AsShort(), 0);
  EXPECT_EQ(shortNumber.AsShort(), -1);
  // The stored type decides, not the range: -1 would fit an int32_t, yet the read gives 0.
  EXPECT_EQ(shortNumber.AsInteger(), 0);
  EXPECT_EQ(text.AsString().UTF8Representation(), "Room0");
  EXPECT_EQ(text.AsInteger(), 0);
  EXPECT_EQ(Object().AsDictionary().getSize(), 0u);
  EXPECT_TRUE(number.AsString().empty());
}

TEST(Object, TablesKeepTheirKindAndNestedValues) {
  Hashtable properties;
  properties.put(255, Object(uint8_t{2}));
  Dictionary parameters;
  parameters.put(248, Object(properties));
  // Key 255 is also used in the inner table, so a lookup at the wrong level would find a value of
  // another type.
  parameters.put(255, Object(JString("Room1")));
  const Object wrapped(parameters);
  EXPECT_EQ(wrapped.getType(), Object::Type::Dictionary);
  EXPECT_EQ(wrapped.AsHashtable().getSize(), 0u) << "a dictionary is not a hashtable";
  const Dictionary back = wrapped.AsDictionary();
  EXPECT_EQ(back.getValue(248)->getType(), Object::Type::Hashtable);
  EXPECT_EQ(back.getValue(248)->AsHashtable().getValue(255)->AsByte(), 2);
  EXPECT_EQ(back.getValue(255)->AsString().UTF8Representation(), "Room1");
  // An absent key gives a null pointer, so check the result before dereferencing it.
  EXPECT_EQ(back.getValue(1), nullptr);
}
