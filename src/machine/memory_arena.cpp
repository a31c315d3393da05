// A fixed arena stands in for the DOS memory left to the program. Blocks are taken from the
// front in whole paragraphs (16 bytes) and never given back, as the system only takes memory at
// start-up; the largest free block is what remains behind the last block taken.
#include <memory>

#include "machine/dos.h"

namespace machine {

namespace {

constexpr size_t kParagraph = 16;
constexpr size_t kDefaultArenaBytes = 2 * 1024 * 1024;

std::unique_ptr<unsigned char[]> g_arena;
size_t g_arenaBytes = 0;
size_t g_used = 0;

void EnsureArena() {
  if (!g_arena) ResetMemoryArena(kDefaultArenaBytes);
}

}  // namespace

void ResetMemoryArena(size_t bytes) {
  g_arenaBytes = bytes / kParagraph * kParagraph;
  g_arena = std::make_unique<unsigned char[]>(g_arenaBytes == 0 ? 1 : g_arenaBytes);
  g_used = 0;
}

size_t DosLargestFreeBlock() {
  EnsureArena();
  return g_arenaBytes - g_used;
}

void* DosAllocate(size_t bytes) {
  EnsureArena();
  size_t rounded = (bytes + kParagraph - 1) / kParagraph * kParagraph;
  if (rounded == 0) rounded = kParagraph;
  if (rounded < bytes || rounded > g_arenaBytes - g_used) return nullptr;
  void* block = g_arena.get() + g_used;
  g_used += rounded;
  return block;
}

}  // namespace machine
