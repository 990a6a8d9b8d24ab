#pragma once

// Flags for tests of the code that finds flags by name. The kit's own flags are stripped and
// unregistered; these have real names, help texts and files, and tests register them (in a
// child process, so that the test program's registry stays as the kit's).

#include "corelib/flags/commandlineflag.h"
#include "corelib/flags/internal/flag.h"

#include <new>
#include <string>

// Defines `object`, a flag named `name` with a help text and a defining file.
#define KVT_TEST_FLAG_OBJECT(Type, object, name, default_value, filename, help)                    \
  struct KvtTestFlagDefaultFor##object {                                                           \
    Type value = default_value;                                                                    \
    static void Gen(void* storage) {                                                               \
      new (storage) Type(KvtTestFlagDefaultFor##object{}.value);                                   \
    }                                                                                              \
  };                                                                                               \
  constinit ::KVTx_corex::flags_internal::Flag<Type> object(                                       \
      name, #Type, filename,                                                                       \
      ::KVTx_corex::flags_internal::FlagHelpArg{                                                   \
          ::KVTx_corex::flags_internal::FlagHelpMsg(help),                                         \
          ::KVTx_corex::flags_internal::FlagHelpKind::kHelpLiteral},                               \
      ::KVTx_corex::flags_internal::DefaultArg<Type, KvtTestFlagDefaultFor##object>(0))

namespace kvt_testing {

// Another flag under a name of its own: lets a test reach a stripped flag by name. Everything
// but the name is the other flag's.
class RenamedFlag final : public KVTx_corex::CommandLineFlag {
 public:
  RenamedFlag(const char* name, KVTx_corex::CommandLineFlag& flag) : name_(name), flag_(flag) {}

  KVTx_corex::string_view Name() const override { return name_; }
  std::string Filename() const override { return flag_.Filename(); }
  std::string Help() const override { return flag_.Help(); }
  std::string DefaultValue() const override { return flag_.DefaultValue(); }
  std::string CurrentValue() const override { return flag_.CurrentValue(); }
  bool ParseFrom(KVTx_corex::string_view value, KVTx_corex::flags_internal::FlagSettingMode mode,
                 KVTx_corex::flags_internal::ValueSource source, std::string& error) override {
    return flag_.ParseFrom(value, mode, source, error);
  }
  KVTx_corex::base_internal::FastTypeIdType KVTx_TypeId() const override {
    return flag_.KVTx_TypeId();
  }
  std::unique_ptr<KVTx_corex::flags_internal::FlagStateInterface> SaveState() override {
    return flag_.SaveState();
  }
  void Read(void* dst) const override { flag_.Read(dst); }
  bool IsModified() const override { return flag_.IsModified(); }
  bool IsSpecifiedOnCommandLine() const override { return flag_.IsSpecifiedOnCommandLine(); }
  bool ValidateInputValue(KVTx_corex::string_view value) const override {
    return flag_.ValidateInputValue(value);
  }
  void CheckDefaultValueParsingRoundtrip() const override {
    flag_.CheckDefaultValueParsingRoundtrip();
  }

 private:
  const char* name_;
  KVTx_corex::CommandLineFlag& flag_;
};

}  // namespace kvt_testing
