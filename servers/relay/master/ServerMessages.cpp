/*
 * Turns a game server's reports and room notices into wire messages and back, and signs and checks
 * such messages. A sender builds the whole message first and then hands it to SignServerMessage,
 * whose signature covers the other parameters. On the receiving side ServerMessageRefusal judges
 * signature and time, while the readers only pull out typed fields and check no signature
 * themselves. Signing and checking both go through SignedBytes, so a change there must reach
 * senders and receivers together. No state is kept here: sequence numbers and the time come from
 * the caller.
 */
#include "servers/relay/master/ServerMessages.h"

#include <charconv>
#include <vector>

#include "net/wire/TableParams.h"
#include "servers/relay/master/RelaySecret.h"

namespace orv::relay_server::to_master {

using wire::Message;
using wire::MessageKind;
using wire::NumberParam;
using wire::StringParam;
using wire::Value;
using wire::ValueType;

namespace {

std::string SignedBytes(const Message& message) {
  // Works on a copy, so the checked message keeps its signature. The signature has to go because
  // it cannot cover itself.
  Message unsigned_ = message;
  unsigned_.parameters.erase(key::Signature);
  std::vector<uint8_t> bytes;
  if (!wire::Encode(unsigned_, bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The value types here must stay those ReadReport asks for: a field sent with another type makes
// it refuse the whole report.
Message ReportMessage(const ServerReport& report) {
  Message message;
  message.kind = MessageKind::Request;
  message.code = ReportOperation;
  message.parameters[key::ServerId] = Value::String(report.serverId);
  message.parameters[key::Address] = Value::String(report.address);
  message.parameters[key::BusyPermille] = Value::Int32(report.busyPermille);
  message.parameters[key::Rooms] = Value::Int32(report.rooms);
  message.parameters[key::Players] = Value::Int32(report.players);
  message.parameters[key::UnseenRooms] = Value::Int32(report.unseenRooms);
  message.parameters[key::RoomCostPpm] = Value::Int32(report.roomCostPpm);
  message.parameters[key::WaitUs] = Value::Int32(report.waitUs);
  return message;
}

Message RoomNoticeMessage(const RoomNotice& notice) {
  Message message;
  message.kind = MessageKind::Request;
  message.code = RoomNoticeOperation;
  message.parameters[key::ServerId] = Value::String(notice.serverId);
  message.parameters[key::Room] = Value::String(notice.room);
  message.parameters[key::RoomPlayers] = Value::Int32(notice.players);
  message.parameters[key::RoomClosed] = Value::Byte(notice.closed ? 1 : 0);
  message.parameters[key::RoomEnded] = Value::Byte(notice.ended ? 1 : 0);
  // Written even when empty, since ReadRoomNotice refuses a notice without this field.
  message.parameters[key::Admitted] = Value::String(notice.admittedPlayer);
  return message;
}

// The numbers are read straight into out, one after another until one fails, so after false out
// may be half filled and must not be used.
bool ReadReport(const Message& message, ServerReport& out) {
  const std::string* id = StringParam(message.parameters, key::ServerId);
  const std::string* address = StringParam(message.parameters, key::Address);
  if (id == nullptr || address == nullptr || address->empty()) return false;
  out.serverId = *id;
  out.address = *address;
  return NumberParam(message.parameters, key::BusyPermille, ValueType::Int32, out.busyPermille) &&
         NumberParam(message.parameters, key::Rooms, ValueType::Int32, out.rooms) &&
         NumberParam(message.parameters, key::Players, ValueType::Int32, out.players) &&
         NumberParam(message.parameters, key::UnseenRooms, ValueType::Int32, out.unseenRooms) &&
         NumberParam(message.parameters, key::RoomCostPpm, ValueType::Int32, out.roomCostPpm) &&
         NumberParam(message.parameters, key::WaitUs, ValueType::Int32, out.waitUs) && out.waitUs >= 0 &&
         out.waitUs <= kMaxReportedWaitUs;
}

bool ReadRoomNotice(const Message& message, RoomNotice& out) {
  const std::string* id = StringParam(message.parameters, key::ServerId);
  const std::string* room = StringParam(message.parameters, key::Room);
  const std::string* admitted = StringParam(message.parameters, key::Admitted);
  int closed = 0, ended = 0;
  if (id == nullptr || room == nullptr || admitted == nullptr ||
      !NumberParam(message.parameters, key::RoomPlayers, ValueType::Int32, out.players) ||
      !NumberParam(message.parameters, key::RoomClosed, ValueType::Byte, closed) ||
      !NumberParam(message.parameters, key::RoomEnded, ValueType::Byte, ended)) {
    return false;
  }
  // The flags went through local ints, and any byte other than 0 counts as true. On a refusal
  // above, only out.players can have been changed.
  out.serverId = *id;
  out.room = *room;
  out.admittedPlayer = *admitted;
  out.closed = closed != 0;
  out.ended = ended != 0;
  return true;
}

// Call this last: a parameter changed afterwards no longer matches the signature. The sequence
// number and time go in first so that they are signed too. Inside, key:: still means the namespace
// although a parameter is called key, because a name before :: is never looked up as a variable.
void SignServerMessage(Message& message, std::string_view key, int32_t sequence, int64_t nowSeconds) {
  message.parameters[key::Sequence] = Value::Int32(sequence);
  message.parameters[key::SentAt] = Value::String(std::to_string(nowSeconds));
  message.parameters.erase(key::Signature);
  message.parameters[key::Signature] = Value::String(SignText(key, SignedBytes(message)));
}

const char* ServerMessageRefusal(const Message& message, std::string_view key, int64_t nowSeconds,
                                 SignedFields& fields) {
  const std::string* signature = StringParam(message.parameters, key::Signature);
  const std::string* sentAt = StringParam(message.parameters, key::SentAt);
  const std::string* id = StringParam(message.parameters, key::ServerId);
  int sequence = 0;
  if (signature == nullptr || sentAt == nullptr || id == nullptr ||
      !NumberParam(message.parameters, key::Sequence, ValueType::Int32, sequence)) {
    return "unsigned server message";
  }
  // Checked before the time is parsed, so a message signed with another key is refused for that
  // reason, whatever time it claims.
  if (!SignatureMatches(key, SignedBytes(message), *signature)) return "server message not signed with the shared key";
  int64_t sent = 0;
  const char* end = sentAt->data() + sentAt->size();
  const auto [stop, error] = std::from_chars(sentAt->data(), end, sent);
  // The whole text must be one number: "12x" stops before the end and an empty text is an error.
  // Both ends of the window are accepted: with nowSeconds 1000 and a skew of 30, 970 to 1030 pass,
  // while 969 and 1031 are refused.
  if (error != std::errc() || stop != end || sent < nowSeconds - kMaxClockSkewSeconds ||
      sent > nowSeconds + kMaxClockSkewSeconds) {
    return "server message too old or from a clock far off";
  }
  // Filled only here, so a refused message leaves fields as the caller had them.
  fields.serverId = *id;
  fields.sequence = sequence;
  return nullptr;
}

}  // namespace orv::relay_server::to_master
