// How a game server knows that the master it reports to holds the shared key before it
// tells it anything: anyone can listen at the configured address, and a game server's
// reports say where it is, how loaded, and which rooms it holds.
//
// On connecting, the game server sends a hello (HelloOperation), signed like its other
// messages, carrying a challenge drawn afresh for the connection. The master answers a hello
// whose signature checks, and no other, with its proof: the HMAC-SHA256 (hex), under the
// shared key, of kProofLabel, the challenge, a line feed and the server id. A stranger thus
// gets no proof for a challenge of its choosing. The label keeps a proof from ever being
// the signature of a server message (whose signed bytes are a message's encoding) or of a
// ticket (whose signed text begins "t1.").
//
// The proof does not bind the connection: a party between a game server and its real master
// that passes the hello on and the proof back is not noticed. Only a channel that is itself
// authenticated (TLS, a VPN) closes that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/wire/WireCodec.h"

namespace orv::relay_server::to_master {

inline constexpr size_t kChallengeBytes = 32;
inline constexpr std::string_view kProofLabel = "orvessa-relay master proof\n";

// An unsigned hello of serverId with challenge (kChallengeBytes as lower-case hex).
wire::Message HelloMessage(const std::string& serverId, const std::string& challenge);
// The hello's challenge, or nullptr when it has none of kChallengeBytes in lower-case hex.
const std::string* HelloChallenge(const wire::Message& hello);

// The parameters of the master's answer to a hello of serverId with challenge.
wire::Table ProofParameters(std::string_view key, const std::string& challenge, const std::string& serverId);
// Why answer is not the master's proof for challenge and serverId under key (a short
// reason for the log, which says nothing of what the answer held), or nullptr when it is.
const char* ProofRefusal(const wire::Message& answer, std::string_view key, const std::string& challenge,
                         const std::string& serverId);

}  // namespace orv::relay_server::to_master
