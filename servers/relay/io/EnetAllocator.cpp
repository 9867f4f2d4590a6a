#include "servers/relay/io/EnetAllocator.h"

#include <enet/enet.h>
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace orv::relay_server {
namespace {

constexpr size_t kClassBytes = 16;
constexpr size_t kClasses = kLargestPooledBlock / kClassBytes;
constexpr uint32_t kUnpooled = UINT32_MAX;
// Whether a block is with ENet or in a list: a block freed twice would otherwise sit in a
// list twice and be handed to two owners.
constexpr uint32_t kWithOwner = 0x6f776e64;
constexpr uint32_t kInList = 0x66726565;

// Every block starts with this header; the caller's part follows it, aligned as malloc's.
struct alignas(16) BlockHeader {
  BlockHeader* next;
  uint32_t sizeClass;
  uint32_t state;
};
static_assert(sizeof(BlockHeader) == 16);

void* CallerPart(BlockHeader* header) { return header + 1; }
BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
size_t ClassBytes(uint32_t sizeClass) { return (sizeClass + 1) * kClassBytes; }

[[noreturn]] void Corrupted(const char* why) {
  std::fprintf(stderr, "ENet block pool: %s\n", why);
  std::abort();
}

struct ThreadLists {
  BlockHeader* heads[kClasses] = {};
  size_t lengths[kClasses] = {};
  uint64_t reused = 0;
  uint64_t fresh = 0;

  ThreadLists() = default;
  ThreadLists(const ThreadLists&) = delete;
  ThreadLists& operator=(const ThreadLists&) = delete;
  ~ThreadLists();
};

// Trivially destructible, so it can still be read while the thread's other thread-local
// objects are destroyed: ENet blocks freed then go straight back to the system.
enum class ListsState : uint8_t { NotYet, Live, Gone };
thread_local ListsState t_listsState = ListsState::NotYet;

ThreadLists::~ThreadLists() {
  t_listsState = ListsState::Gone;
  for (BlockHeader*& head : heads) {
    while (head != nullptr) {
      BlockHeader* next = head->next;
      std::free(head);
      head = next;
    }
  }
}

ThreadLists* Lists() {
  if (t_listsState == ListsState::Gone) return nullptr;
  static thread_local ThreadLists lists;
  t_listsState = ListsState::Live;
  return &lists;
}

void* Fresh(size_t bytes, uint32_t sizeClass) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (header == nullptr) return nullptr;
  header->next = nullptr;
  header->sizeClass = sizeClass;
  header->state = kWithOwner;
  return CallerPart(header);
}

}  // namespace

void* EnetBlockAllocate(size_t size) {
  if (size > kLargestPooledBlock) return Fresh(size, kUnpooled);
  const uint32_t sizeClass = size == 0 ? 0 : static_cast<uint32_t>((size - 1) / kClassBytes);
  ThreadLists* lists = Lists();
  if (lists == nullptr) return Fresh(ClassBytes(sizeClass), sizeClass);
  BlockHeader* header = lists->heads[sizeClass];
  if (header == nullptr) {
    ++lists->fresh;
    return Fresh(ClassBytes(sizeClass), sizeClass);
  }
  lists->heads[sizeClass] = header->next;
  --lists->lengths[sizeClass];
  ++lists->reused;
  header->next = nullptr;
  header->state = kWithOwner;
  ASAN_UNPOISON_MEMORY_REGION(CallerPart(header), ClassBytes(sizeClass));
  return CallerPart(header);
}

void EnetBlockFree(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = HeaderOf(block);
  if (header->state != kWithOwner) Corrupted("a block freed twice, or not from this pool");
  const uint32_t sizeClass = header->sizeClass;
  ThreadLists* lists = sizeClass == kUnpooled ? nullptr : Lists();
  if (lists == nullptr || lists->lengths[sizeClass] >= kPooledBlocksPerClass) {
    header->state = 0;
    std::free(header);
    return;
  }
  header->state = kInList;
  header->next = lists->heads[sizeClass];
  lists->heads[sizeClass] = header;
  ++lists->lengths[sizeClass];
  // Under AddressSanitizer, ENet touching a block it freed is still caught.
  ASAN_POISON_MEMORY_REGION(block, ClassBytes(sizeClass));
}

bool InitialiseEnetWithBlockPool() {
  ENetCallbacks callbacks{};
  callbacks.malloc = EnetBlockAllocate;
  callbacks.free = EnetBlockFree;
  return enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
}

BlockPoolCounts ThreadBlockPoolCounts() {
  const ThreadLists* lists = Lists();
  if (lists == nullptr) return {};
  BlockPoolCounts counts{lists->reused, lists->fresh, 0};
  for (size_t length : lists->lengths) counts.cached += length;
  return counts;
}

}  // namespace orv::relay_server
