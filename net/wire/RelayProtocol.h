// Codes shared by the relay client and the relay server: operation codes, parameter keys,
// return codes, event codes and the reasons a server gives when it closes a connection.
// docs/relay-protocol.md describes how they travel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::wire::relay {

inline constexpr uint8_t kProtocolVersion = 1;

// The largest message the game accepts, and so the largest the relay may send it. The
// relay may be told to accept larger requests, but never forwards more than this.
inline constexpr size_t kMaxMessageBytes = 4096;
// The longest room name the relay takes, in bytes of UTF-8.
inline constexpr size_t kMaxRoomNameBytes = 64;

namespace op {
inline constexpr uint8_t Authenticate = 230;
inline constexpr uint8_t JoinLobby = 229;
inline constexpr uint8_t JoinRoom = 226;
inline constexpr uint8_t CreateRoom = 227;
inline constexpr uint8_t RaiseEvent = 253;
inline constexpr uint8_t Leave = 254;
}  // namespace op

namespace key {
inline constexpr uint8_t ApplicationId = 224;
inline constexpr uint8_t AppVersion = 220;
inline constexpr uint8_t Region = 210;
inline constexpr uint8_t Address = 230;
inline constexpr uint8_t LobbyName = 213;
inline constexpr uint8_t RoomName = 255;
inline constexpr uint8_t RoomProperties = 248;
inline constexpr uint8_t MaxPlayers = 255;  // inside RoomProperties
inline constexpr uint8_t EventCode = 244;
inline constexpr uint8_t Data = 245;
inline constexpr uint8_t ActorNumber = 254;
// The master's reservation ticket (string), handed to a player with its join or create
// answer and shown to the game server with the same operation there.
inline constexpr uint8_t Ticket = 221;
}  // namespace key

namespace event {
inline constexpr uint8_t PlayerJoined = 255;
inline constexpr uint8_t PlayerLeft = 254;
// The codes of the relay's own notices, which players may not raise.
inline constexpr bool IsReserved(uint8_t code) { return code == PlayerJoined || code == PlayerLeft; }
}  // namespace event

// Return codes of operation responses.
namespace rc {
inline constexpr int16_t Ok = 0;
inline constexpr int16_t NotAllowedHere = -1;    // operation unknown or not valid in this state
inline constexpr int16_t InvalidParameters = -2;  // a parameter is missing or has the wrong type
inline constexpr int16_t NoSuchRoom = 32758;
inline constexpr int16_t TicketRefused = 32759;    // reservation ticket missing, forged, expired or used
inline constexpr int16_t ServerFull = 32762;       // room limit reached
inline constexpr int16_t RateLimited = 32761;      // events dropped: too many per second
inline constexpr int16_t WrongRegion = 32763;
inline constexpr int16_t WrongVersion = 32764;
inline constexpr int16_t RoomFull = 32765;
inline constexpr int16_t RoomExists = 32766;
inline constexpr int16_t WrongApplicationId = 32767;
}  // namespace rc

// The 32-bit value a server sends with an ENet disconnect. Zero never comes from our
// server, so a disconnect carrying zero that the client did not ask for is a time-out.
namespace reason {
inline constexpr uint32_t ServerShutdown = 1;
inline constexpr uint32_t ServerFull = 2;       // peer limit of that role reached
inline constexpr uint32_t ProtocolError = 3;    // malformed or oversize message
inline constexpr uint32_t Idle = 4;             // stayed too long without reaching a room
inline constexpr uint32_t Flooding = 5;         // kept sending far above the event limit
inline constexpr uint32_t Unauthorised = 6;     // a server message not signed with the shared key
inline constexpr uint32_t NotReading = 7;       // left more queued for it than the relay holds for anyone
// Sent by a client that closes on purpose, so the server can tell it from a time-out.
inline constexpr uint32_t ClientLeaving = 100;
}  // namespace reason

}  // namespace orv::wire::relay
