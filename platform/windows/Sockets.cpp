// Sockets.h over Winsock 2.
#include "platform/net/Sockets.h"

#include "platform/net/Ipv4Address.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// A connect waits in slices this long, asking between them whether to go on.
constexpr long long kConnectSliceUs = 16000;

SOCKET Handle(SocketId socket) { return static_cast<SOCKET>(socket); }

// Reads as "error 10061 (message)", or just the number when the system has no English text for the
// code. Windows allocates the message buffer itself, hence the address of the pointer passed as
// the buffer and the LocalFree at the end. Its messages end in a full stop and a line break, which
// are trimmed to fit the brackets.
std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    result.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr,
                        nullptr);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
      result.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  return "error " + std::to_string(code) + (result.empty() ? "" : " (" + result + ")");
}

// Turns the return value of send or recv into a status. Call it right after the socket call, since
// WSAGetLastError holds just the thread's latest error. WouldBlock means that nothing moved yet
// and a later try may succeed.
IoResult Outcome(int moved) {
  if (moved > 0) return {IoStatus::Moved, static_cast<size_t>(moved)};
  if (moved == 0) return {IoStatus::Closed, 0};
  return WSAGetLastError() == WSAEWOULDBLOCK ? IoResult{IoStatus::WouldBlock, 0}
                                              : IoResult{IoStatus::Failed, 0};
}

// Winsock takes int lengths; larger requests move in several calls.
int ClampLength(size_t length) {
  // The cap of 1073741824 bytes fits an int. A 3 GiB request moves at most 1 GiB in this call, and
  // the caller has to go on from the count it gets back.
  return static_cast<int>(std::min<size_t>(length, 1u << 30));
}

bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

}  // namespace

// Has to succeed before the other socket functions are used: Winsock calls fail until it is
// started.
bool StartSockets() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketId OpenStreamSocket(std::string* error) {
  // The no-inherit flag keeps a child process from holding the connection open after this one has
  // closed it.
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET || !MakeNonBlocking(socket)) {
    // The error is read before closesocket, which may replace it.
    if (error != nullptr) *error = ErrorText(WSAGetLastError());
    if (socket != INVALID_SOCKET) closesocket(socket);
    return kNoSocket;
  }
  return static_cast<SocketId>(socket);
}

void CloseSocketId(SocketId socket) {
  if (socket != kNoSocket) closesocket(Handle(socket));
}

void DisableNagle(SocketId socket) {
  const BOOL on = TRUE;
  // The result is ignored: without the option the link still works, but small sends may be held
  // back to be merged.
  setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof(on));
}

IoResult SendSome(SocketId socket, const void* data, size_t length) {
  const IoResult result =
      Outcome(send(Handle(socket), static_cast<const char*>(data), ClampLength(length), 0));
  // Zero bytes sent does not say that the peer closed, as zero bytes received does, so it counts
  // as a failure.
  return result.Status == IoStatus::Closed ? IoResult{IoStatus::Failed, 0} : result;
}

IoResult ReceiveSome(SocketId socket, void* out, size_t length) {
  return Outcome(recv(Handle(socket), static_cast<char*>(out), ClampLength(length), 0));
}

// Starts the connect on a non-blocking socket and polls until it settles. An empty string means
// connected, anything else is the error text, and the socket stays open for the caller either way.
// keepWaiting must not be null; it is asked before each slice of at most 16 ms, and false abandons
// the wait.
std::string ConnectWithin(SocketId socket, IPDATA ip, int port, int timeoutMs, bool (*keepWaiting)()) {
  const sockaddr_in address = SocketAddress(ToInAddr(ip), port);
  if (connect(Handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return {};
  }
  int error = WSAGetLastError();
  if (error != WSAEWOULDBLOCK) return ErrorText(error);
  // select, not WSAPoll: older Windows never reports a refused connect to WSAPoll, so it
  // would wait out the whole timeout. A refused connect shows in the exception set.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ErrorText(WSAETIMEDOUT);
    if (!keepWaiting()) return ErrorText(WSAECANCELLED);
    const long long slice = std::min<long long>(left.count(), kConnectSliceUs);
    // select overwrites both sets with its result, so they are filled again for each slice.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Handle(socket), &writable);
    FD_SET(Handle(socket), &failed);
    timeval wait{static_cast<long>(slice / 1000000), static_cast<long>(slice % 1000000)};
    // Winsock ignores the first argument. A full slice of 16000 us is passed as 0 s and 16000 us;
    // the last one before the deadline may be shorter.
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return ErrorText(WSAGetLastError());
    if (ready == 0) continue;
    int pending = 0;
    int length = sizeof(pending);
    // A ready socket is not yet a connected one: SO_ERROR holds the outcome of the connect. The
    // failed set is still checked below, for a failure that left no code here.
    if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                   &length) != 0) {
      return ErrorText(WSAGetLastError());
    }
    if (pending != 0) return ErrorText(pending);
    if (FD_ISSET(Handle(socket), &failed)) return ErrorText(WSAECONNREFUSED);
    return {};
  }
}

// Returns the port really bound, which matters for port 0, where the system picks a free one. On
// failure it returns -1 and leaves the socket open for the caller.
int ListenOn(SocketId socket, int port, std::string* error) {
  // Windows lets SO_REUSEADDR take over a port another program listens on; exclusive use
  // keeps a second host from stealing the first one's opponent.
  const BOOL on = TRUE;
  // Has to be set before bind to have an effect on it.
  setsockopt(Handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof(on));
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  const sockaddr_in address = SocketAddress(any, port);
  sockaddr_in bound{};
  int length = sizeof(bound);
  // The chain stops at the first call that fails, so the error read below belongs to that call.
  if (bind(Handle(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(Handle(socket), SOMAXCONN) != 0 ||
      getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    if (error != nullptr) *error = ErrorText(WSAGetLastError());
    return -1;
  }
  return ntohs(bound.sin_port);
}

// Takes one waiting connection. The listener must be non-blocking: an empty queue then shows as an
// error and gives kNoSocket, where a blocking one would wait. Connections that died in the queue
// or cannot be made non-blocking are passed over, and peer is written on success only.
SocketId AcceptWaiting(SocketId listener, IPDATA* peer) {
  for (;;) {
    sockaddr_in address{};
    int length = sizeof(address);
    const SOCKET socket =
        accept(Handle(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (socket == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAECONNRESET) continue;  // gone before we took it
      return kNoSocket;
    }
    // Accepted sockets inherit non-blocking mode, but not always the no-inherit flag.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    if (!MakeNonBlocking(socket)) {
      closesocket(socket);
      continue;
    }
    *peer = FromInAddr(address.sin_addr);
    return static_cast<SocketId>(socket);
  }
}

bool OutboundAddress(IPDATA* out) {
  // A UDP connect sends nothing; it only picks the route.
  const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (probe == INVALID_SOCKET) return false;
  in_addr documentation{};
  inet_pton(AF_INET, "192.0.2.1", &documentation);
  const sockaddr_in outside = SocketAddress(documentation, 9);
  sockaddr_in local{};
  int length = sizeof(local);
  // connect fixes the probe's local end and getsockname reads it; an unspecified address there
  // means that no usable one was chosen. out stays untouched unless all three tests hold.
  const bool routed =
      connect(probe, reinterpret_cast<const sockaddr*>(&outside), sizeof(outside)) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
      local.sin_addr.s_addr != htonl(INADDR_ANY);
  closesocket(probe);
  if (routed) *out = FromInAddr(local.sin_addr);
  return routed;
}

bool FirstInterfaceAddress(IPDATA* out) {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // When the buffer is too small, the call puts the needed size into size and the next round uses
  // it. Adapters may be added in between, so there are three tries.
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return false;
  // The list's nodes and addresses lie inside buffer, so it must outlive the walk.
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp ||
        adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (auto* address = adapter->FirstUnicastAddress; address != nullptr;
         address = address->Next) {
      if (address->Address.lpSockaddr->sa_family != AF_INET) continue;
      const auto* found = reinterpret_cast<const sockaddr_in*>(address->Address.lpSockaddr);
      *out = FromInAddr(found->sin_addr);
      return true;
    }
  }
  return false;
}
