#pragma once

// Hands the memory allocator's free pages back to the system. The allocator keeps what the
// process freed for its next allocations, so after a large removal (thousands of overlays) the
// process's resident memory stays at its peak although little of it is in use; the memory
// warning path and large removals call this, never a frame. It walks the whole heap: a few
// milliseconds on a heap of hundreds of megabytes.
//
// Thread safety: any thread; the allocator locks each of its arenas while it trims it.

namespace platform::foundation {

void ReturnFreedMemoryToSystem();

}  // namespace platform::foundation
