#pragma once

// Growing a string that is filled piece by piece.

#include <cstddef>
#include <string>

namespace KVTx_plenko {

// Sets the size of `dest` to `new_size`. The first min(old size, new_size) bytes are kept;
// bytes past the old size are left unwritten for the caller to fill. When the capacity must
// grow it grows by half at least, so that repeated growth costs amortised constant time per
// byte; a string still in (or just out of) its inline form gets exactly what it asks for.
void ResizeStringAmortized(std::string& dest, size_t new_size);

}  // namespace KVTx_plenko
