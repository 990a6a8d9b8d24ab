#pragma once

// CommandLineFlag: the untyped view of a flag that registries, help printers and parsers work
// on. Flags are never deleted through it.

#include "corelib/base/fast_type_id.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KVTx_corex {
namespace flags_internal {

// How a parsed value is applied.
enum FlagSettingMode : uint8_t {
  kSetValue = 0,           // set the current value
  kSetValueIfDefault = 1,  // set it only if the flag was never modified
  kSetDefault = 2,         // replace the default, and the value too if unmodified
};

// Where a new value comes from.
enum ValueSource : uint8_t {
  kFromCommandLine = 0,
  kFromProgram = 1,
};

// A saved flag state; Restore puts it back.
class FlagStateInterface {
 public:
  virtual ~FlagStateInterface();
  virtual void Restore() const = 0;
};

}  // namespace flags_internal

class CommandLineFlag {
 public:
  constexpr CommandLineFlag() = default;
  CommandLineFlag(const CommandLineFlag&) = delete;
  CommandLineFlag& operator=(const CommandLineFlag&) = delete;

  virtual string_view Name() const = 0;
  virtual std::string Filename() const = 0;
  virtual std::string Help() const = 0;
  virtual bool IsRetired() const;
  virtual std::string DefaultValue() const = 0;
  virtual std::string CurrentValue() const = 0;
  // Parses `value` into the flag as `mode` says. On failure returns false, fills `error` and
  // leaves the flag unchanged.
  virtual bool ParseFrom(string_view value, flags_internal::FlagSettingMode mode,
                         flags_internal::ValueSource source, std::string& error) = 0;
  virtual base_internal::FastTypeIdType KVTx_TypeId() const = 0;
  // A state that can be restored later, or null.
  virtual std::unique_ptr<flags_internal::FlagStateInterface> SaveState() = 0;
  // Copies the current value into `dst`, raw storage for one value of the flag's type.
  virtual void Read(void* dst) const = 0;
  virtual bool IsCorexFlag() const;
  virtual bool IsModified() const = 0;
  virtual bool ValidateDefaultValue() const;
  virtual bool IsSpecifiedOnCommandLine() const = 0;
  // Whether `value` would parse; the flag is unchanged.
  virtual bool ValidateInputValue(string_view value) const = 0;
  // Logs an error when the default's text form does not parse back.
  virtual void CheckDefaultValueParsingRoundtrip() const = 0;
  virtual string_view TypeName() const;

  // Sets the value from the program's own text.
  bool ParseFrom(string_view value, std::string* error);

 protected:
  ~CommandLineFlag() = default;
};

}  // namespace KVTx_corex
