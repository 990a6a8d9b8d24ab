#pragma once

// The error-code holder for calls into ICU: a failure code that reaches a check
// (assertSuccess) ends the process with a fatal log naming ICU's error.

#include <unicode/errorcode.h>

namespace o3icu {

class KVTx_ErrorCode : public icu::ErrorCode {
 public:
  KVTx_ErrorCode() = default;
  ~KVTx_ErrorCode() override;

 protected:
  void handleFailure() const override;
};

}  // namespace o3icu
