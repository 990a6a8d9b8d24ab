/*
 * Reads the pseudonymous identifier from its file in the flag store's directory on each call,
 * drops trailing line ends and accepts only visible ASCII.
 */
#include "metrics/flags/pseudonymous_id_store.h"

#include "metrics/flags/flagora.h"
#include "metrics/ravelog/private_files.h"

namespace {

// Identifiers are short tokens; a longer file is not one.
constexpr size_t kMaxIDBytes = 256;

}  // namespace

std::shared_ptr<KVTx_WVIPseudonymousIDStore> KVTx_WVIPseudonymousIDStore::sharedInstance() {
  static const auto store = std::make_shared<KVTx_WVIPseudonymousIDStore>();
  return store;
}

std::optional<std::string> KVTx_WVIPseudonymousIDStore::readOnlyPseudonymousID() const {
  auto id =
      ravelog_files::ReadFile(KVTx_FJQFlagora::storeDirectory() / "pseudonymous_id", kMaxIDBytes);
  if (!id) return std::nullopt;
  while (!id->empty() && (id->back() == '\n' || id->back() == '\r')) id->pop_back();
  if (id->empty()) return std::nullopt;
  for (const char c : *id) {
    // Bytes of 0x80 and above fail whichever way char is signed: negative and below 0x21, or
    // positive and above 0x7e.
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  return id;
}
