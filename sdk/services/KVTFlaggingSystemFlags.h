#pragma once

// A flag set the kit declares and binds no implementation of.

#include <memory>

class KVTBoolExperimentFlag;

class KVTFlaggingSystemFlags {
 public:
  virtual ~KVTFlaggingSystemFlags() = default;
  virtual std::shared_ptr<KVTBoolExperimentFlag> enableCrossPlatformFlaggingSystem() const = 0;
};
