// TCP connections as plain byte streams (no framing of the platform's own).
//
// Sockets are non-blocking underneath: received bytes are pumped into a per-connection
// buffer by PumpNetwork and by every query below, so no query stalls a frame. Only
// ConnectNetWork and GetHostIPbyName block, each for a bounded time.
#pragma once

struct IPDATA {
  unsigned char d1, d2, d3, d4;
};

// Accepts waiting connections, sends what is queued and reads what arrived on every
// connection, noting losses. The frame loop calls it once per frame, before the link's
// watch; the queries below move their own connection's bytes too. Never blocks.
void PumpNetwork();
// Stops listening and closes every connection, sending what is still queued where the
// socket takes it at once. The game calls it once, before the platform shuts down; every
// handle is invalid afterwards. Never blocks.
void CloseAllNetWork();

// Resolves a host name to an IPv4 address. 0, or -1 if it cannot be resolved. Blocks for
// the resolver.
int GetHostIPbyName(const char* host, IPDATA* out);
// Connects to ip:port, waiting at most the connect timeout (SetConnectNetWorkTimeout,
// 3000 ms by default) instead of the operating system's minutes. Returns the connection
// handle, or -1 when refused, unreachable or timed out (a line goes to the debug output).
// The window is kept alive while it waits (KeepWindowAlive); a close request ends the
// wait at once with -1.
int ConnectNetWork(IPDATA ip, int port);
int SetConnectNetWorkTimeout(int milliseconds);
// This machine's IPv4 address on its main interface (not loopback where another exists).
int GetMyIPAddress(IPDATA* out);

// Starts listening on port on all interfaces (0: a free port the system picks). 0, or -1
// if the port is taken or this program already listens.
int PreparationListenNetWork(int port);
// The port being listened on, -1 when not listening.
int GetListenNetWorkPort();
int StopListenNetWork();
// The handle of a connection accepted since the last call, or -1 if none.
int GetNewAcceptNetWork();
// 1 once the connection handle is lost (peer closed, reset, error), 0 while it lives, -1
// on a bad handle. Each user asks about its own connections only; the answer stays 1, and
// the handle stays valid with any bytes received before the loss still readable, until
// CloseNetWork. Never blocks.
int IsNetWorkLost(int handle);
int CloseNetWork(int handle);

// Queues len bytes for sending; all of them go out in order without blocking the caller.
// 0, or -1 on a bad or lost connection.
int NetWorkSend(int handle, const void* data, int len);
// Bytes received and not yet read, or -1 on a bad handle.
int GetNetWorkDataLength(int handle);
// Copies and removes up to len received bytes. Returns the number copied, -1 on a bad
// handle.
int NetWorkRecv(int handle, void* out, int len);
// Copies up to len received bytes without removing them. Returns the number copied.
int NetWorkRecvToPeek(int handle, void* out, int len);
// The peer's address of a connection; 0 or -1.
int GetNetWorkIP(int handle, IPDATA* out);
