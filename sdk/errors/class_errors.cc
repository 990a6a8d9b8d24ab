/*
 * Names error domains after classes and recognises errors by domain, and for offline errors by
 * code as well.
 */
#include "sdk/errors/class_errors.h"

std::string KVTCreateDomainForClass(const platform::foundation::ObjectClass& cls) {
  return kKVTErrorDomainPrefix + std::string(cls.name);
}

platform::foundation::Error KVTMakeClassError(const platform::foundation::ObjectClass& cls,
                                              int64_t code,
                                              platform::foundation::Dictionary userInfo) {
  return platform::foundation::Error(KVTCreateDomainForClass(cls), code, std::move(userInfo));
}

bool KVTIsErrorFromClass(const platform::foundation::Error& error,
                         const platform::foundation::ObjectClass& cls) {
  return error.domain() == KVTCreateDomainForClass(cls);
}

bool KVTIsOfflineError(const platform::foundation::Error& error) {
  // Codes mean something only within their domain, so -1009 from another domain is not offline.
  if (error.domain() != platform::foundation::kURLErrorDomain) return false;
  switch (error.code()) {
  case -1020:
  case -1019:
  case -1018:
  case -1009:
  case -1006:
  case -1005:
  case -1004:
  case -1003:
    return true;
  // Other URL errors, such as a timeout (-1001), do not count as offline.
  default:
    return false;
  }
}
