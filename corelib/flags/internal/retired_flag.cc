/*
 * Builds flag objects that hold just a name and a type tag, places them in storage supplied by the
 * caller and registers them like live flags. Name, type and retired state are answered silently,
 * while questions about the value go through one reporting helper before a fixed answer is
 * returned.
 */
#include "corelib/flags/internal/retired_flag.h"

#include "corelib/flags/commandlineflag.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/usage_config.h"
#include "corelib/strings/str_cat.h"

#include <new>
#include <string>

namespace KVTx_corex {
namespace flags_internal {
namespace {

class RetiredFlagObj final : public CommandLineFlag {
 public:
  constexpr RetiredFlagObj(const char* name, base_internal::FastTypeIdType type_id)
      : name_(name), type_id_(type_id) {}

  string_view Name() const override { return name_; }
  std::string Filename() const override {
    ReportAccess();
    return "RETIRED";
  }
  std::string Help() const override {
    ReportAccess();
    return "";
  }
  bool IsRetired() const override { return true; }
  std::string DefaultValue() const override {
    ReportAccess();
    return "";
  }
  std::string CurrentValue() const override {
    ReportAccess();
    return "";
  }
  // Refuses whatever the text is and leaves the error string untouched.
  bool ParseFrom(string_view, FlagSettingMode, ValueSource, std::string&) override {
    ReportAccess();
    return false;
  }
  base_internal::FastTypeIdType KVTx_TypeId() const override { return type_id_; }
  // There is no value to save, hence null; unlike the value queries, this one reports nothing.
  std::unique_ptr<FlagStateInterface> SaveState() override { return nullptr; }
  void Read(void*) const override { ReportAccess(); }
  bool IsModified() const override {
    ReportAccess();
    return false;
  }
  bool IsSpecifiedOnCommandLine() const override {
    ReportAccess();
    return false;
  }
  // Accepts any text, although ParseFrom refuses it all.
  bool ValidateInputValue(string_view) const override {
    ReportAccess();
    return true;
  }
  void CheckDefaultValueParsingRoundtrip() const override { ReportAccess(); }

 private:
  void ReportAccess() const {
    // The report does not end the process: the calling method goes on to return its fixed answer.
    ReportUsageError(StrCat("Accessing retired flag '", name_, "'"), false);
  }

  const char* const name_;
  const base_internal::FastTypeIdType type_id_;
};

// The virtual table pointer and the two fields must fill exactly the three pointers that callers
// reserve. A new field stops the build here until the header's constants grow with it.
static_assert(sizeof(RetiredFlagObj) == kRetiredFlagObjSize);
static_assert(alignof(RetiredFlagObj) == kRetiredFlagObjAlignment);

}  // namespace

void Retire(const char* name, base_internal::FastTypeIdType type_id, unsigned char* buf) {
  // Constructs in place without allocating, so `buf` must have the size and alignment the header
  // gives. Nothing here runs the destructor.
  auto* flag = ::new (static_cast<void*>(buf)) RetiredFlagObj(name, type_id);
  RegisterCommandLineFlag(*flag, nullptr);
}

}  // namespace flags_internal
}  // namespace KVTx_corex
