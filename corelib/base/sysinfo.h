#pragma once

// Small facts about the machine and the calling thread. Each process-wide value is computed
// once and cached; nothing here allocates.

#include <sys/types.h>

namespace KVTx_corex {
namespace base_internal {

// Number of logical CPUs, at least 1.
int NumCPUs();

// Nominal CPU frequency in Hz, or 1.0 when the system does not report one.
double NominalCPUFrequency();

// Reads a frequency in kHz from a sysfs-style file; 1.0 when the file is missing or does not
// hold a positive number. NominalCPUFrequency() reads the first CPU's maximum frequency.
double ReadNominalCPUFrequency(const char* path);

// The kernel's id of the calling thread.
pid_t GetTID();

// GetTID(), cached in the thread on its first call.
pid_t GetCachedTID();

}  // namespace base_internal
}  // namespace KVTx_corex
