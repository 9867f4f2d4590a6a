// libFuzzer target for the relay message decoder. Besides surviving any input under the
// sanitizers, a message that decodes must re-encode and decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/wire/WireCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::wire::Message message;
  if (orv::wire::Decode(data, size, message) != orv::wire::DecodeError::None) return 0;
  std::vector<uint8_t> bytes;
  if (!orv::wire::Encode(message, bytes)) std::abort();
  orv::wire::Message again;
  if (orv::wire::Decode(bytes.data(), bytes.size(), again) != orv::wire::DecodeError::None) std::abort();
  if (!(again == message)) std::abort();
  return 0;
}
