#pragma once

namespace quorvel::memory {

// Bounds the C allocator's arenas. Every thread that allocates may otherwise
// get an arena of its own, and freed memory stays in the arena that served it.
// Call first in main, before any thread starts; does nothing where the
// allocator is set up otherwise (jemalloc reads its settings itself).
void limit_allocator_arenas();

// Hands the free memory of the C allocator's arenas back to the system. For
// the end of an operation that allocated megabytes for a moment (a
// subscription downloaded, patched or checked, a large answer parsed):
// otherwise the process keeps its high-water mark for the rest of the day.
void release_free_memory();

}  // namespace quorvel::memory
