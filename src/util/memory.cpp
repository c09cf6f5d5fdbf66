#include "util/memory.h"

// Any C library header defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel::memory {

#if defined(__GLIBC__)

namespace {

// The back end's work is a few blocking workers at a time; more arenas only
// spread freed memory thinner.
constexpr int kArenas = 2;

}  // namespace

void limit_allocator_arenas() { mallopt(M_ARENA_MAX, kArenas); }

void release_free_memory() { malloc_trim(0); }

#else

void limit_allocator_arenas() {}

void release_free_memory() {}

#endif

}  // namespace quorvel::memory
