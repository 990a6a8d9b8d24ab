#pragma once

// ExternalData: bytes together with the object that keeps them alive, handed to a consumer
// that takes ownership of both.

#include "corelib/strings/string_view.h"

#include <memory>

namespace KVTx_plenko {

// An owning pointer to an object of any type with the function that destroys it.
using ExternalStorage = std::unique_ptr<void, void (*)(void*)>;

struct ExternalData {
  ExternalStorage storage;
  // Bytes kept alive by `storage`.
  KVTx_corex::string_view substr;
};

// An owned copy of `src`: a new heap block freed by the plain deallocation function. An
// empty `src` allocates nothing and gives null storage.
ExternalData ExternalDataCopy(KVTx_corex::string_view src);

}  // namespace KVTx_plenko
