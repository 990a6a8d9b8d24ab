/*
 * Declares the interface through which logging parameters are asked for, and an implementation
 * that gives null for every request. Code written against the interface works with this one as
 * long as it accepts a null result.
 */
#pragma once

// A stub of the incident logging parameters: it has none to give. Stateless; any thread.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>

class KVTx_ZJTTLoggingParams;

// Kept apart from Object, so an implementation chooses its own base class and adds this interface
// beside it.
class AZIncidentsLoggingParamsService {
 public:
  // Virtual, so that an implementation can be destroyed through a pointer to the interface.
  virtual ~AZIncidentsLoggingParamsService() = default;
  virtual ZRCRef<KVTx_ZJTTLoggingParams>
  loggingParamsForVeType(int32_t veType, std::shared_ptr<platform::foundation::Object> ei,
                         std::shared_ptr<platform::foundation::Object> ved,
                         std::shared_ptr<platform::foundation::Object> notice, bool logTaps,
                         bool isCallout, bool isNavigating) = 0;
};

// Object supplies the class identity and the interface supplies the one operation. There are no
// data members, so instances are interchangeable.
class KVTIncidentsLoggingParamsService final : public platform::foundation::Object,
                                               public AZIncidentsLoggingParamsService {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Always none.
  ZRCRef<KVTx_ZJTTLoggingParams>
  loggingParamsForVeType(int32_t veType, std::shared_ptr<platform::foundation::Object> ei,
                         std::shared_ptr<platform::foundation::Object> ved,
                         std::shared_ptr<platform::foundation::Object> notice, bool logTaps,
                         bool isCallout, bool isNavigating) override;
};
