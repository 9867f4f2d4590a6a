/*
 * Builds and checks the two halves of the handshake in which a master shows that it holds the
 * shared key. HelloMessage and ProofRefusal serve the game server, HelloChallenge and
 * ProofParameters the master. Both sides derive the signed text through ProofText, so a change
 * there has to reach masters and game servers together.
 */
#include "servers/relay/master/MasterProof.h"

#include "net/wire/TableParams.h"
#include "servers/relay/master/RelaySecret.h"
#include "servers/relay/master/ServerMessages.h"

namespace orv::relay_server::to_master {

using wire::Message;
using wire::MessageKind;
using wire::Table;
using wire::Value;

namespace {

// The label ends in a line feed of its own and a valid challenge has a fixed length, so the server
// id starts at a fixed place and no two pairs of challenge and id give the same text.
std::string ProofText(const std::string& challenge, const std::string& serverId) {
  std::string text(kProofLabel);
  text += challenge;
  text += '\n';
  text += serverId;
  return text;
}

// An empty text passes; HelloChallenge rules that out by its length check.
bool IsLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Message HelloMessage(const std::string& serverId, const std::string& challenge) {
  Message message;
  message.kind = MessageKind::Request;
  message.code = HelloOperation;
  message.parameters[key::ServerId] = Value::String(serverId);
  message.parameters[key::Challenge] = Value::String(challenge);
  return message;
}

const std::string* HelloChallenge(const Message& hello) {
  const std::string* challenge = wire::StringParam(hello.parameters, key::Challenge);
  // Each byte takes two hex digits, so 32 challenge bytes must arrive as exactly 64 characters.
  return challenge != nullptr && challenge->size() == 2 * kChallengeBytes && IsLowerHex(*challenge) ? challenge
                                                                                                       : nullptr;
}

Table ProofParameters(std::string_view key, const std::string& challenge, const std::string& serverId) {
  Table parameters;
  parameters[key::Proof] = Value::String(SignText(key, ProofText(challenge, serverId)));
  return parameters;
}

const char* ProofRefusal(const Message& answer, std::string_view key, const std::string& challenge,
                         const std::string& serverId) {
  // The kind, operation and return code are checked first, so a refusal or an unrelated message is
  // reported as such and not as a wrong proof.
  if (answer.kind != MessageKind::Response || answer.code != HelloOperation || answer.returnCode != 0) {
    return "it sent something other than its proof";
  }
  const std::string* proof = wire::StringParam(answer.parameters, key::Proof);
  if (proof == nullptr || !SignatureMatches(key, ProofText(challenge, serverId), *proof)) {
    return "its proof is wrong";
  }
  return nullptr;
}

}  // namespace orv::relay_server::to_master
