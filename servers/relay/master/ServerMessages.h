// What a game server tells its master, and how the master knows it came from one of its
// own game servers.
//
// A game server connects to the master's port like a client and sends requests that no
// player may send: a report of its address and load every second, a room notice each
// time one of its rooms gains or loses a player or ends, and a census of its rooms every
// few seconds (RoomCensus.h). Every such message carries, under key Signature, the
// HMAC-SHA256 (hex) of its encoding without that key, under the key the master and its
// game servers share; a sequence number that grows with every message of
// the game server; and the Unix time it was sent. The master refuses a message whose
// signature does not match, that is more than kMaxClockSkewSeconds away from its own clock,
// or whose sequence number it has seen already, so a captured message cannot be played
// back.
//
// Before any of them, a game server makes sure it speaks to its own master: see MasterProof.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/wire/WireCodec.h"

namespace orv::relay_server::to_master {

inline constexpr uint8_t ReportOperation = 200;
inline constexpr uint8_t RoomNoticeOperation = 201;
// The first message on every connection, answered with the master's proof of the key.
inline constexpr uint8_t HelloOperation = 202;
inline constexpr uint8_t RoomCensusOperation = 203;  // see RoomCensus.h
inline constexpr int64_t kMaxClockSkewSeconds = 30;
// A minute: a wait beyond it is no measurement a game server makes.
inline constexpr int kMaxReportedWaitUs = 60000000;

namespace key {
inline constexpr uint8_t ServerId = 1;
inline constexpr uint8_t Address = 2;       // "host:port" the master sends players to
inline constexpr uint8_t BusyPermille = 3;  // share of the last second spent working, 0..1000
inline constexpr uint8_t Rooms = 4;
inline constexpr uint8_t Players = 5;
inline constexpr uint8_t Sequence = 6;
inline constexpr uint8_t SentAt = 7;        // Unix seconds, as decimal text
inline constexpr uint8_t Room = 8;
inline constexpr uint8_t RoomPlayers = 9;
inline constexpr uint8_t RoomClosed = 10;   // byte 1: the room takes nobody new
inline constexpr uint8_t RoomEnded = 11;    // byte 1: the room is gone
inline constexpr uint8_t Admitted = 12;     // the player id of the ticket just used
inline constexpr uint8_t UnseenRooms = 13;  // rooms taken in whose load BusyPermille does not show yet
inline constexpr uint8_t RoomCostPpm = 14;  // what one playing room costs, millionths of the time; 0 unknown
// The 99th percentile of the time datagrams waited before the game server read them, over
// its last load window, in microseconds, 0..kMaxReportedWaitUs; 0 when too few came to tell.
inline constexpr uint8_t WaitUs = 15;
inline constexpr uint8_t Challenge = 16;    // in a hello: kChallengeBytes drawn for this connection, as hex
inline constexpr uint8_t Proof = 17;        // in the answer to a hello
inline constexpr uint8_t Signature = 250;
}  // namespace key

struct ServerReport {
  std::string serverId;
  std::string address;
  int busyPermille = 0;
  int rooms = 0;
  int players = 0;
  int unseenRooms = 0;
  int roomCostPpm = 0;
  int waitUs = 0;
};

struct RoomNotice {
  std::string serverId;
  std::string room;
  int players = 0;
  bool closed = false;
  bool ended = false;
  std::string admittedPlayer;  // empty when nobody came in
};

wire::Message ReportMessage(const ServerReport& report);
wire::Message RoomNoticeMessage(const RoomNotice& notice);
// Reads a report or room notice; false when a field is missing, of the wrong type, or (for
// the wait) out of its range.
bool ReadReport(const wire::Message& message, ServerReport& out);
bool ReadRoomNotice(const wire::Message& message, RoomNotice& out);

// Adds the sequence number, the time and the signature to message.
void SignServerMessage(wire::Message& message, std::string_view key, int32_t sequence, int64_t nowSeconds);

struct SignedFields {
  std::string serverId;
  int32_t sequence = 0;
};
// Checks message's signature and time; on success fills fields, which the caller still
// checks against the sequence numbers it has seen. A short reason when refused, nullptr
// otherwise.
const char* ServerMessageRefusal(const wire::Message& message, std::string_view key, int64_t nowSeconds,
                                 SignedFields& fields);

}  // namespace orv::relay_server::to_master
