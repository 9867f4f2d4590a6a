/*
 * Writes reservation tickets for the master and checks them for a game server. IssueTicket and
 * TicketGate::Admit both build the signed text with SignedPart, so what is verified is the ticket
 * as the master would have written it. Admit goes from cheap checks of form to the signature, then
 * to what the ticket allows, and last to whether it was used before. The gate remembers spent
 * tickets by player id until ForgetExpired drops them.
 */
#include "servers/relay/master/ReservationTicket.h"

#include <charconv>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/master/RelaySecret.h"

namespace orv::relay_server {

namespace op = orv::wire::relay::op;

namespace {

constexpr std::string_view kVersion = "t1";
constexpr size_t kFields = 8;
constexpr size_t kMaxIdBytes = 64;

// Stops after one part more than a ticket has, so a text full of dots costs at most nine parts and
// still fails the count in Admit. The parts are views into text and must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (parts.size() <= kFields) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool IsHexId(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The whole text must be one number: "2x" and an empty field are refused, as is a value too large
// for T. Leading zeros pass here.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  return !text.empty() && error == std::errc() && stop == end;
}

// Ids are joined without escaping, so they must not contain a dot; Admit accepts lower-case hex
// only. An operation other than CreateRoom is written as "j".
std::string SignedPart(const ReservationTicket& ticket) {
  return std::string(kVersion) + "." + (ticket.operation == op::CreateRoom ? "c" : "j") + "." + ticket.room + "." +
         ticket.server + "." + ticket.player + "." + std::to_string(ticket.maxPlayers) + "." +
         std::to_string(ticket.expiresAt);
}

}  // namespace

std::string IssueTicket(const ReservationTicket& ticket, std::string_view key) {
  const std::string text = SignedPart(ticket);
  return text + "." + SignText(key, text);
}

const char* TicketVerdictText(TicketVerdict verdict) {
  switch (verdict) {
    case TicketVerdict::Valid: return "valid";
    case TicketVerdict::Missing: return "no reservation ticket";
    case TicketVerdict::Malformed: return "malformed reservation ticket";
    case TicketVerdict::Forged: return "reservation ticket not signed by the master";
    case TicketVerdict::Expired: return "reservation ticket expired";
    case TicketVerdict::OtherServer: return "reservation ticket for another game server";
    case TicketVerdict::OtherRoom: return "reservation ticket for another room";
    case TicketVerdict::OtherOperation: return "reservation ticket for another operation";
    case TicketVerdict::Spent: return "reservation ticket already used";
  }
  return "";
}

TicketVerdict TicketGate::Admit(std::string_view text, uint8_t operation, std::string_view room, int64_t nowSeconds,
                                ReservationTicket& out) {
  if (text.empty()) return TicketVerdict::Missing;
  if (text.size() > kMaxTicketBytes) return TicketVerdict::Malformed;
  const std::vector<std::string_view> parts = SplitDots(text);
  if (parts.size() != kFields || parts[0] != kVersion || (parts[1] != "c" && parts[1] != "j") ||
      !IsHexId(parts[2]) || !IsHexId(parts[3]) || !IsHexId(parts[4])) {
    return TicketVerdict::Malformed;
  }
  ReservationTicket ticket;
  ticket.operation = parts[1] == "c" ? op::CreateRoom : op::JoinRoom;
  ticket.room = parts[2];
  ticket.server = parts[3];
  ticket.player = parts[4];
  if (!ParseNumber(parts[5], ticket.maxPlayers) || ticket.maxPlayers < 1 || ticket.maxPlayers > 2 ||
      !ParseNumber(parts[6], ticket.expiresAt)) {
    return TicketVerdict::Malformed;
  }
  const std::string_view signature = parts[7];
  // Re-built from the parsed fields, so only the one spelling the master writes is accepted.
  if (!SignatureMatches(key_, SignedPart(ticket), signature)) return TicketVerdict::Forged;
  // A ticket is already expired in the second it names: with expiry 1000 it is good at 999 and
  // refused at 1000.
  if (ticket.expiresAt <= nowSeconds) return TicketVerdict::Expired;
  if (ticket.server != serverId_) return TicketVerdict::OtherServer;
  if (ticket.room != room) return TicketVerdict::OtherRoom;
  if (ticket.operation != operation) return TicketVerdict::OtherOperation;
  // Recorded last, so a ticket refused for any other reason is not used up. emplace leaves an
  // existing entry alone and reports false, which marks a second showing.
  if (!spent_.emplace(ticket.player, ticket.expiresAt).second) return TicketVerdict::Spent;
  // Reached only by a valid ticket; on every refusal out keeps what it held.
  out = std::move(ticket);
  return TicketVerdict::Valid;
}

void TicketGate::ForgetExpired(int64_t nowSeconds) {
  // Uses the same bound as Admit, so an entry goes only when its ticket would be refused as
  // expired at that same time.
  std::erase_if(spent_, [nowSeconds](const auto& entry) { return entry.second <= nowSeconds; });
}

}  // namespace orv::relay_server
