/*
 * Copies bytes into raw heap memory and pairs the block with its deleter, so that a consumer can
 * free it without knowing how it was allocated.
 */
#include "bytes/plenko/base/external_data.h"

#include <cstring>
#include <new>

namespace KVTx_plenko {

namespace {

void DeleteCopy(void* storage) {
  ::operator delete(storage);
}

}  // namespace

ExternalData ExternalDataCopy(KVTx_corex::string_view src) {
  if (src.empty()) return ExternalData{ExternalStorage(nullptr, DeleteCopy), {}};
  char* const copy = static_cast<char*>(::operator new(src.size()));
  std::memcpy(copy, src.data(), src.size());
  return ExternalData{ExternalStorage(copy, DeleteCopy), KVTx_corex::string_view(copy, src.size())};
}

}  // namespace KVTx_plenko
