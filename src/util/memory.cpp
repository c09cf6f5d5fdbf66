#include "util/memory.h"

// Any C library header defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

#if defined(QUORVEL_JEMALLOC)
#include <jemalloc/jemalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(QUORVEL_JEMALLOC)

// Read by jemalloc before its first allocation. Loading a large subscription
// interleaves its parse trees with objects that outlive them; glibc's arenas
// then kept whole pages of the freed trees, jemalloc's size classes do not.
// One arena and no thread caches: the web engine's dozens of threads would
// each keep freed memory of their own (3 MB in all), for no speed this
// program needs. Freed pages stay for reuse until release_free_memory() hands
// them back: purging them on a timer made each 10,000-node poll fault its
// pages in again (40 ms of CPU instead of 25).
const char* malloc_conf = "narenas:1,tcache:false,dirty_decay_ms:-1,muzzy_decay_ms:0";

#endif

namespace quorvel::memory {

#if defined(QUORVEL_JEMALLOC)

void limit_allocator_arenas() {}

// Every arena's name in mallctl's paths.
static_assert(MALLCTL_ARENAS_ALL == 4096);

void release_free_memory() { mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0); }

#elif defined(__GLIBC__)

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
