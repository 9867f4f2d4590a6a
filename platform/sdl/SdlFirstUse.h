// What SDL works out once per process at its first use, without a lock: which SIMD
// instructions the CPU has, and from them its audio sample converters. Internal to the SDL
// platform.
//
// SDL notes that it has asked the CPU before it has the answer, and each thread that
// asks writes what it found: two threads coming first at once can leave it believing,
// for the rest of the process, that the CPU has no MMX, SSE or SSE2. It then blends
// see-through pictures with its plain code, which rounds their edges differently, and on
// x86-64, where it keeps no plain audio converters, it can convert no sound at all (a
// mono Ogg fails to decode with "Unrecognized audio format"). The title's pictures decode
// on two threads from the start, which is where that happened.
#pragma once

// Works them out on the calling thread. Call it before the platform starts a thread that
// may use SDL. Does nothing after the first call; like what it guards, not safe from two
// threads at once. Does not block.
void SettleSdlFirstUse();
