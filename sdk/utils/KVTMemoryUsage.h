#pragma once

// Memory figures of this process, from the kernel's status record. 0 for every figure when
// the record cannot be read. Any thread.

#include <cstdint>

// The resident size in bytes; the peak resident size through `peak` when given.
uint64_t KVTGetResidentMemoryUsage(uint64_t* peak);
// The physical footprint in bytes: the memory only this process dirtied (anonymous pages,
// resident or swapped out); through `peak`, the highest footprint the kernel records (its
// resident high-water mark, or the current footprint when that is higher).
uint64_t KVTGetPhysicalMemoryUsageBytes(uint64_t* peak);
