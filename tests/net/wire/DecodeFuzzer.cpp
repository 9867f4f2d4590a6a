// libFuzzer target for the relay message decoder. Besides surviving any input under the
// sanitizers, a message that decodes must re-encode and decode to the same message, and
// the in-place scan must judge every input exactly as the decoder does, with each
// parameter's span holding that parameter's encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/wire/WireCodec.h"

namespace {

orv::wire::MessageView g_view;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::wire::Message message;
  const orv::wire::DecodeError decoded = orv::wire::Decode(data, size, message);
  if (orv::wire::Scan(data, size, g_view) != decoded) std::abort();
  if (decoded != orv::wire::DecodeError::None) return 0;
  std::vector<uint8_t> bytes;
  if (!orv::wire::Encode(message, bytes)) std::abort();
  orv::wire::Message again;
  if (orv::wire::Decode(bytes.data(), bytes.size(), again) != orv::wire::DecodeError::None) std::abort();
  if (!(again == message)) std::abort();
  if (g_view.kind != message.kind || g_view.code != message.code || g_view.returnCode != message.returnCode ||
      g_view.parameterCount != message.parameters.size()) {
    std::abort();
  }
  for (size_t i = 0; i < g_view.parameterCount; ++i) {
    const orv::wire::ParameterSpan& span = g_view.parameters[i];
    // A span's bytes, given the key as a one-entry table, decode to that parameter alone.
    std::vector<uint8_t> single = {orv::wire::relay::kProtocolVersion, 3, 0, 1, span.key};
    single.insert(single.end(), data + span.offset, data + span.offset + span.size);
    orv::wire::Message one;
    if (orv::wire::Decode(single.data(), single.size(), one, {single.size(), 8}) != orv::wire::DecodeError::None) std::abort();
    if (!(one.parameters.at(span.key) == message.parameters.at(span.key))) std::abort();
  }
  return 0;
}
