// The pending-connect table's places: a new connect never waits behind those that have not
// answered; the oldest of its address, or of all, gives way to it.
#include <gtest/gtest.h>

#include <vector>

#include "servers/relay/io/PendingConnects.h"

namespace {

using orv::relay_server::PendingConnectLimits;
using orv::relay_server::PendingConnects;
using Connect = PendingConnects::Connect;

constexpr PendingConnects::Source kA1{1, 1}, kA2{1, 2}, kA3{1, 3}, kB{2, 1}, kC{3, 1}, kD{4, 1};

TEST(PendingConnects, TheOldestOfTheAddressOrOfAllGivesWayToTheNewest) {
  PendingConnects table(PendingConnectLimits{.perAddress = 2, .timeoutMs = 1000, .total = 3});
  EXPECT_EQ(table.AdmitConnect(kA1, 11, 52, 0), std::nullopt);
  EXPECT_EQ(table.AdmitConnect(kA2, 12, 52, 1), std::nullopt);
  // The address is full: its oldest goes, whatever its port.
  EXPECT_EQ(table.AdmitConnect(kA3, 13, 52, 2), (Connect{kA1, 11}));
  EXPECT_FALSE(table.IsPending(kA1));
  EXPECT_EQ(table.PendingFromAddress(1), 2u);
  EXPECT_EQ(table.AdmitConnect(kB, 21, 52, 3), std::nullopt);
  // The table is full: the oldest of all goes, from another address.
  EXPECT_EQ(table.AdmitConnect(kC, 31, 52, 4), (Connect{kA2, 12}));
  // A connect sent again is the same one.
  EXPECT_EQ(table.AdmitConnect(kB, 21, 52, 5), std::nullopt);
  EXPECT_EQ(table.AdmitConnect(kB, 22, 52, 5), (Connect{kA3, 13}));
  EXPECT_EQ(table.PendingFromAddress(1), 0u);
  // An answer takes its source out at once.
  EXPECT_TRUE(table.Answer(kC, table.CookieOf(kC)));
  EXPECT_FALSE(table.IsPending(kC));
  // The host has no slot free: the oldest of all goes, though the table has room.
  EXPECT_EQ(table.AdmitConnect(kD, 41, 52, 6, /*hostFull=*/true), (Connect{kB, 21}));
  EXPECT_EQ(table.PendingFromAddress(2), 1u);
  // The rest time out oldest first.
  EXPECT_EQ(table.Expire(1005), (std::vector<Connect>{{kB, 22}}));
  EXPECT_EQ(table.Expire(1006), (std::vector<Connect>{{kD, 41}}));
  EXPECT_TRUE(table.Empty());
}

// Answers to a source that has not answered stay within what it sent, over every connect
// it has pending; a source whose only connect gave way starts afresh.
TEST(PendingConnects, AnswersStayWithinWhatTheSourceSent) {
  PendingConnects table(PendingConnectLimits{.perAddress = 2, .timeoutMs = 1000, .total = 8});
  EXPECT_EQ(table.AdmitConnect(kA1, 11, 52, 0), std::nullopt);
  EXPECT_EQ(table.AdmitConnect(kA1, 12, 52, 0), std::nullopt);
  EXPECT_TRUE(table.AllowAnswer(kA1, 100));
  EXPECT_FALSE(table.AllowAnswer(kA1, 5));
  EXPECT_TRUE(table.AllowAnswer(kA1, 4));
  // Its first connect gives way to a third; the source stays with what it sent and got.
  EXPECT_EQ(table.AdmitConnect(kA1, 13, 52, 1), (Connect{kA1, 11}));
  EXPECT_TRUE(table.AllowAnswer(kA1, 52));
  EXPECT_FALSE(table.AllowAnswer(kA1, 1));
  // Another port of the address takes both its places in turn: the source is gone, and
  // comes back with only what it sends then.
  EXPECT_EQ(table.AdmitConnect(kA2, 21, 52, 2), (Connect{kA1, 12}));
  EXPECT_EQ(table.AdmitConnect(kA2, 22, 52, 3), (Connect{kA1, 13}));
  EXPECT_FALSE(table.IsPending(kA1));
  EXPECT_EQ(table.AdmitConnect(kA1, 14, 52, 4), (Connect{kA2, 21}));
  EXPECT_TRUE(table.AllowAnswer(kA1, 52));
  EXPECT_FALSE(table.AllowAnswer(kA1, 1));
}

// An answer withheld for want of what the source sent goes out once, as soon as what it
// sends next pays for it, and only while it is still the answer to send: a newer one that
// went out, a new connect of the source, or a wrong echo ends it.
TEST(PendingConnects, AnAnswerWithheldGoesOutOnceTheSourcePaysForIt) {
  const std::vector<uint8_t> answer(48, 0xA5);
  const auto withheldAfterOneAnswer = [&](PendingConnects& table, PendingConnects::Source source) {
    EXPECT_EQ(table.AdmitConnect(source, 11, 52, 0), std::nullopt);
    EXPECT_TRUE(table.AllowAnswer(source, answer.size()));
    EXPECT_FALSE(table.AllowAnswer(source, answer.size()));
    table.Withhold(source, answer.data(), answer.size());
  };
  PendingConnects table(PendingConnectLimits{.perAddress = 2, .timeoutMs = 1000, .total = 8});
  withheldAfterOneAnswer(table, kA1);
  EXPECT_TRUE(table.TakeWithheld(kA1).empty());
  table.NoteIncoming(kA1, 30);
  EXPECT_TRUE(table.TakeWithheld(kA1).empty()) << "82 bytes came, 96 would go";
  table.NoteIncoming(kA1, 14);
  EXPECT_EQ(table.TakeWithheld(kA1), answer);
  table.NoteIncoming(kA1, 1000);
  EXPECT_TRUE(table.TakeWithheld(kA1).empty()) << "sent twice";
  EXPECT_FALSE(table.AllowAnswer(kA1, 1001)) << "the withheld answer was not counted";
  EXPECT_TRUE(table.AllowAnswer(kA1, 1000));

  withheldAfterOneAnswer(table, kB);
  table.NoteIncoming(kB, 1000);
  EXPECT_TRUE(table.AllowAnswer(kB, answer.size()));
  EXPECT_TRUE(table.TakeWithheld(kB).empty()) << "a newer answer went out in its place";

  withheldAfterOneAnswer(table, kC);
  EXPECT_EQ(table.AdmitConnect(kC, 12, 1000, 1), std::nullopt);
  EXPECT_TRUE(table.TakeWithheld(kC).empty()) << "the answer to an earlier connect";

  withheldAfterOneAnswer(table, kD);
  EXPECT_FALSE(table.Answer(kD, static_cast<uint16_t>(table.CookieOf(kD) ^ 1)));
  table.NoteIncoming(kD, 1000);
  EXPECT_TRUE(table.TakeWithheld(kD).empty()) << "a source that echoed a wrong cookie";

  table.Withhold(kA3, answer.data(), answer.size());
  EXPECT_TRUE(table.TakeWithheld(kA3).empty()) << "a source not pending";
}

}  // namespace
