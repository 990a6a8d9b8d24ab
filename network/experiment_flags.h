#pragma once

// The experiment-flag protocols: a flag computes its typed value on every read from the
// server-controlled parameters behind it, so no value is cached across a parameter update.
// Flags are immutable and may be read on any thread.

#include <cstdint>

class KVTExperimentFlag {
 public:
  virtual ~KVTExperimentFlag() = default;
  virtual bool hasOverride() const = 0;
};

class KVTBoolExperimentFlag : public virtual KVTExperimentFlag {
 public:
  virtual bool isEnabled() const = 0;
};

class KVTIntExperimentFlag : public virtual KVTExperimentFlag {
 public:
  virtual int32_t flagValue() const = 0;
};

class KVTFloatExperimentFlag : public virtual KVTExperimentFlag {
 public:
  virtual float floatValue() const = 0;
};
