// ENet's memory, kept in free lists by size.
//
// ENet allocates for every packet it receives or sends: the packet, its bytes, and the
// command that carries it, and for every acknowledgement. A relay forwarding a hundred
// thousand events a second allocates and frees those small blocks in bursts of a whole
// batch of datagrams, which glibc's per-thread cache does not hold, so most go through its
// general bins. Here each thread keeps the blocks ENet frees in lists by size class and
// hands them out again, up to a cap per class; larger blocks go to malloc and free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::relay_server {

// Makes ENet allocate through these lists. Call before any other ENet call of the
// process; false when ENet refuses the callbacks (a version mismatch).
bool InitialiseEnetWithBlockPool();

// ENet's callbacks, exposed for tests. EnetBlockAllocate returns nullptr when the system
// is out of memory; EnetBlockFree takes nullptr, and any block EnetBlockAllocate handed out
// on any thread.
void* EnetBlockAllocate(size_t size);
void EnetBlockFree(void* block);

// The largest request served from the lists; larger ones go to malloc and free each time.
inline constexpr size_t kLargestPooledBlock = 1024;
// Blocks a thread keeps per size class; beyond it, freed blocks go back to the system.
inline constexpr size_t kPooledBlocksPerClass = 16384;

// The calling thread's lists, for tests and benchmarks.
struct BlockPoolCounts {
  uint64_t reused = 0;   // requests served from a list
  uint64_t fresh = 0;    // requests that went to malloc
  size_t cached = 0;     // blocks held in the lists now
};
BlockPoolCounts ThreadBlockPoolCounts();

}  // namespace orv::relay_server
