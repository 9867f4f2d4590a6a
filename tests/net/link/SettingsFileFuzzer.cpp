// libFuzzer target for the reader of "Settings.txt": any file content is read without
// fault, and the address changes exactly when the first non-blank line begins with four
// dot-separated decimal numbers, each giving its low 8 bits, as sscanf's "%d.%d.%d.%d"
// reads it (checked when every number fits an int).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/link/DirectLink.h"
#include "platform/host/HostSystem.h"
#include "platform/Network.h"
#include "platform/System.h"

namespace {

std::vector<char> g_file;

// What the reader should make of content, or false when it should leave the address alone
// (or when the numbers are too long for sscanf to be the judge; *judged is then false).
bool Expected(const std::vector<char>& content, IPDATA& out, bool& judged) {
  judged = true;
  size_t at = 0;
  while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) ++at;
  std::string line;
  while (at < content.size() && content[at] != '\r' && content[at] != '\n' && line.size() < 255) line += content[at++];
  line = line.c_str();  // the reader sees the line as a C string
  for (size_t i = 0, run = 0; i < line.size(); ++i) {
    run = std::isdigit(static_cast<unsigned char>(line[i])) ? run + 1 : 0;
    if (run > 9) judged = false;
  }
  int parts[4];
  if (sscanf(line.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) return false;
  out = IPDATA{static_cast<unsigned char>(parts[0]), static_cast<unsigned char>(parts[1]),
               static_cast<unsigned char>(parts[2]), static_cast<unsigned char>(parts[3])};
  return true;
}

void Check(bool ok, const char* why) {
  if (ok) return;
  std::fprintf(stderr, "settings file fuzzer: %s\n", why);
  std::abort();
}

}  // namespace

// "Settings.txt" is the fuzzer's input; the network calls of the direct link are not made.
std::FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (std::strcmp(path, "Settings.txt") != 0 || g_file.empty()) return nullptr;
  return fmemopen(g_file.data(), g_file.size(), mode);
}
int GetMyIPAddress(IPDATA*) { return -1; }
int PreparationListenNetWork(int) { return -1; }
int StopListenNetWork() { return 0; }
int GetNewAcceptNetWork() { return -1; }
int IsNetWorkLost(int) { return 0; }
int CloseNetWork(int) { return 0; }
int GetNowCount() { return 0; }
int ConnectNetWork(IPDATA, int) { return -1; }
void DebugOutput(const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  g_file.assign(data, data + size);
  const IPDATA before{9, 9, 9, 9};
  PeerAddress = before;
  Check(!LoadSettings(), "an existing file was reported missing");
  IPDATA expected{};
  bool judged = true;
  const bool replaced = Expected(g_file, expected, judged);
  if (!judged) return 0;
  const IPDATA& got = PeerAddress;
  const IPDATA& want = replaced ? expected : before;
  Check(std::memcmp(&got, &want, sizeof got) == 0, "the address read differs from the file's first line");
  return 0;
}
