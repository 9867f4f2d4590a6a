// Reservation tickets: the master's word that one player may create or join one room on
// one game server, until a given time, once.
//
// The master hands a ticket to the player with its join or create answer; the player shows
// it to the game server, which lets nobody into a room without one. A ticket is text:
//   t1.<c|j>.<room>.<server id>.<player id>.<max players>.<expiry>.<signature>
// where the room, server and player ids are lower-case hex, the expiry is in Unix seconds
// and the signature is the HMAC-SHA256 of everything before it under the key the master and
// its game servers share. The player id is drawn afresh for every ticket, so it also tells
// a ticket already spent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv::relay_server {

// Longer texts are refused unread.
inline constexpr size_t kMaxTicketBytes = 256;

struct ReservationTicket {
  uint8_t operation = 0;  // the protocol's join or create code
  std::string room;
  std::string server;
  std::string player;
  int maxPlayers = 2;
  int64_t expiresAt = 0;  // Unix seconds
};

// The ticket as text, signed with key.
std::string IssueTicket(const ReservationTicket& ticket, std::string_view key);

enum class TicketVerdict { Valid, Missing, Malformed, Forged, Expired, OtherServer, OtherRoom, OtherOperation, Spent };
// A short English reason for the log and the refusal's answer.
const char* TicketVerdictText(TicketVerdict verdict);

// A game server's check of the tickets its players show.
class TicketGate {
 public:
  TicketGate(std::string key, std::string serverId) : key_(std::move(key)), serverId_(std::move(serverId)) {}

  // Whether text is a ticket signed with this gate's key, for this server, for operation
  // on room, not expired at nowSeconds and not shown before. A valid ticket is filled into
  // out and counts as spent from then on.
  TicketVerdict Admit(std::string_view text, uint8_t operation, std::string_view room, int64_t nowSeconds,
                      ReservationTicket& out);
  // Forgets spent tickets that have expired anyway; call it now and then.
  void ForgetExpired(int64_t nowSeconds);

 private:
  std::string key_;
  std::string serverId_;
  std::unordered_map<std::string, int64_t> spent_;  // player id -> expiry
};

}  // namespace orv::relay_server
