#pragma once

// The process's pseudonymous identifier, read from the file "pseudonymous_id" of the flag
// store's directory. This store never creates or writes one: without the file there is none.
// A file that is too long, empty or holds anything but printable ASCII gives none, so a damaged
// file never reaches a log request.
//
// Thread safety: every member may be called from any thread; each read looks at the file anew.

#include <memory>
#include <optional>
#include <string>

class KVTx_WVIPseudonymousIDStore final {
 public:
  static std::shared_ptr<KVTx_WVIPseudonymousIDStore> sharedInstance();

  std::optional<std::string> readOnlyPseudonymousID() const;
};
