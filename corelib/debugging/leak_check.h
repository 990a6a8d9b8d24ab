#pragma once

// Marking heap objects that are meant to live until the process ends, so that a leak checker
// does not report them.

namespace KVTx_corex {

// Tells the leak checker, when one runs in this process, that the object at `ptr` is
// intentionally never freed. Has no other effect.
void DoIgnoreLeak(const void* ptr);

}  // namespace KVTx_corex
