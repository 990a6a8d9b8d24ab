#pragma once

// Marks that the client parameters keep state in the user defaults; it has no operation.

#include "platform/foundation/object.h"

#include <memory>

class KVTMapSessionID;

class KVTClientParametersUserDefaults final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The session is not kept.
  static std::shared_ptr<KVTClientParametersUserDefaults>
  initWithSessionID(const platform::foundation::Object* sessionID);
};

// The session's marker, through the registry (null for a null session, with the registry's
// report).
std::shared_ptr<KVTClientParametersUserDefaults>
KVTx_InjectKVTClientParametersUserDefaults(const std::shared_ptr<KVTMapSessionID>& sessionID);
