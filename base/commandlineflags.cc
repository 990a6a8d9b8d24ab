/*
 * Registers plain global variables as flags, and queries and sets flags by name. FlagRegisterer
 * picks value operations by type name, wraps the two variables in a CommandLineV1Flag, hands it to
 * the registry and files it under the address of its current variable, which is how a validator
 * finds it later. The free functions look a flag up by name and work through the CommandLineFlag
 * interface, so they serve other flags too. A new value is parsed into a scratch copy, shown to
 * the validator and only then copied into the variable, under the flag's own mutex.
 */
#include "base/commandlineflags.h"

#include "corelib/base/fast_type_id.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/internal/flag.h"
#include "corelib/flags/usage_config.h"
#include "corelib/log/log.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using KVTx_corex::CommandLineFlag;
using KVTx_corex::Mutex;
using KVTx_corex::MutexLock;
using KVTx_corex::ReaderMutexLock;
using KVTx_corex::StrAppend;
using KVTx_corex::StrCat;
using KVTx_corex::string_view;
using KVTx_corex::base_internal::FastTypeId;
using KVTx_corex::base_internal::FastTypeIdType;
namespace fi = KVTx_corex::flags_internal;

// The value type of a flag whose type name is none of the six: it holds nothing the layer can
// read, so it never parses and prints as empty.
struct UnknownType {};

// Takes the place of FlagOps<T> where T is not known. Helpers such as Clone and Delete still run
// on such a flag, so it really allocates and frees, while the operations on the value itself do
// nothing.
void* UnknownTypeOps(fi::FlagOp op, const void*, void* v2, void*) {
  switch (op) {
  case fi::FlagOp::kAllocate:
    return ::operator new(4);
  case fi::FlagOp::kDestroy:
    ::operator delete(v2);
    return nullptr;
  // For kParseText the null result means failure, so a text that reaches TryParseLocked is refused
  // as an illegal value.
  case fi::FlagOp::kAssign:
  case fi::FlagOp::kCopyInto:
  case fi::FlagOp::kParseText:
    return nullptr;
  case fi::FlagOp::kToText:
    static_cast<std::string*>(v2)->clear();
    return nullptr;
  case fi::FlagOp::kSize:
    return reinterpret_cast<void*>(uintptr_t{1});
  case fi::FlagOp::kFastTypeTag:
    return const_cast<void*>(FastTypeId<UnknownType>());
  case fi::FlagOp::kTypeInfo:
    return const_cast<std::type_info*>(&typeid(UnknownType));
  case fi::FlagOp::kValuePosition:
    return reinterpret_cast<void*>(uintptr_t{88});
  }
  return nullptr;
}

// Only the part after the last colon counts: in "std::string" rfind gives 4 and substr(5) leaves
// "string". A null type name arrives as an empty view and ends, like "float", at UnknownTypeOps.
fi::FlagOpFn OpsForTypeName(string_view type) {
  const size_t colon = type.rfind(':');
  if (colon != string_view::npos) type = type.substr(colon + 1);
  if (type == "bool") return &fi::FlagOps<bool>;
  if (type == "int32") return &fi::FlagOps<int>;
  if (type == "int64") return &fi::FlagOps<long long>;
  if (type == "uint64") return &fi::FlagOps<unsigned long long>;
  if (type == "double") return &fi::FlagOps<double>;
  if (type == "string") return &fi::FlagOps<std::string>;
  return &UnknownTypeOps;
}

using AnyValidator = void (*)();

class V1FlagState;

// One registered pair of variables, neither owned by the object. Methods ending in Locked expect
// mu_ to be held; public methods that touch guarded state take it themselves, so they must not be
// called with it held.
class CommandLineV1Flag final : public CommandLineFlag {
 public:
  CommandLineV1Flag(const char* name, const char* filename, fi::FlagOpFn ops, const char* help,
                    void* current_storage, void* default_storage)
      : name_(name), filename_(filename), ops_(ops), help_(help != nullptr ? help : ""),
        default_storage_(default_storage), current_storage_(current_storage) {}

  // CommandLineFlag.
  string_view Name() const override { return name_; }
  std::string Filename() const override {
    return fi::GetUsageConfig().filename_normalizer(filename_);
  }
  std::string Help() const override { return help_; }
  std::string DefaultValue() const override {
    MutexLock lock(&mu_);
    return fi::Unparse(ops_, default_storage_);
  }
  std::string CurrentValue() const override {
    MutexLock lock(&mu_);
    return fi::Unparse(ops_, current_storage_);
  }
  bool ParseFrom(string_view value, fi::FlagSettingMode mode, fi::ValueSource source,
                 std::string& error) override;
  FastTypeIdType KVTx_TypeId() const override { return fi::FastTypeId(ops_); }
  std::unique_ptr<fi::FlagStateInterface> SaveState() override;
  void Read(void* dst) const override {
    ReaderMutexLock lock(&mu_);
    fi::CopyConstruct(ops_, current_storage_, dst);
  }
  bool IsCorexFlag() const override { return false; }
  // Reports the bit as it stands, without comparing the variables. A caller that wants direct
  // assignments noticed runs UpdateModifiedBit first, as FillCommandLineFlagInfo does.
  bool IsModified() const override {
    MutexLock lock(&mu_);
    return modified_;
  }
  bool ValidateDefaultValue() const override {
    MutexLock lock(&mu_);
    return modified_ || InvokeValidator(default_storage_);
  }
  bool IsSpecifiedOnCommandLine() const override {
    MutexLock lock(&mu_);
    return on_command_line_;
  }
  bool ValidateInputValue(string_view value) const override;
  void CheckDefaultValueParsingRoundtrip() const override {}

  // The layer's own name of the value type; empty for the unknown type.
  std::string_view Typename() const;
  bool HasValidatorFn() const {
    MutexLock lock(&mu_);
    return validator_ != nullptr;
  }
  const void* current_storage() const { return current_storage_; }
  // Notes an assignment the program made to the variable directly.
  void UpdateModifiedBit() {
    MutexLock lock(&mu_);
    UpdateModifiedBitLocked();
  }
  bool SetValidator(AnyValidator validator) {
    MutexLock lock(&mu_);
    return SetValidatorLocked(validator);
  }

 private:
  friend class V1FlagState;

  // Only ever sets the bit. With default 5 and the variable assigned 9 the bit turns on, and a
  // later assignment of 5 leaves it on.
  void UpdateModifiedBitLocked() EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (!modified_ && ChangedDirectly(current_storage_, default_storage_)) modified_ = true;
  }
  bool ChangedDirectly(const void* a, const void* b) const;
  bool InvokeValidator(const void* value) const EXCLUSIVE_LOCKS_REQUIRED(mu_);
  bool TryParseLocked(void* dst, string_view value, std::string& error)
      EXCLUSIVE_LOCKS_REQUIRED(mu_);
  bool SetValidatorLocked(AnyValidator validator) EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const char* const name_;
  const char* const filename_;
  const fi::FlagOpFn ops_;
  const char* const help_;
  mutable Mutex mu_;
  bool modified_ GUARDED_BY(mu_) = false;
  bool on_command_line_ GUARDED_BY(mu_) = false;
  void* const default_storage_;
  void* const current_storage_;
  // Goes up with each accepted value, each validator change and each value put back by Restore,
  // never down. V1FlagState uses it to learn whether anything went through the layer since the
  // state was saved.
  int64_t counter_ GUARDED_BY(mu_) = 0;
  // Really a bool (*)(const char*, T) for the flag's value type T.
  AnyValidator validator_ GUARDED_BY(mu_) = nullptr;
};

// A saved legacy flag: its bits, its validator, a copy of its value and its counter.
class V1FlagState final : public fi::FlagStateInterface {
 public:
  // SaveState holds the lock during construction, so the bits, the validator and the copied value
  // belong to the same moment.
  explicit V1FlagState(CommandLineV1Flag& flag) EXCLUSIVE_LOCKS_REQUIRED(flag.mu_)
      : flag_(flag), counter_(flag.counter_), validator_(flag.validator_),
        modified_(flag.modified_), on_command_line_(flag.on_command_line_),
        value_(fi::Clone(flag.ops_, flag.current_storage_)) {}
  // The copy is freed with the flag's operations, so the flag must outlive the state;
  // FlagRegisterer never frees the flags it makes.
  ~V1FlagState() override { fi::Delete(flag_.ops_, value_); }

  void Restore() const override {
    bool restored = false;
    {
      // The lock ends with this block because ValidateInputValue below takes it again.
      MutexLock lock(&flag_.mu_);
      flag_.modified_ = modified_;
      flag_.on_command_line_ = on_command_line_;
      // The counter catches changes made through the layer, the comparison catches direct
      // assignments. Saved at 5 with counter 0, setting "6" and then "5" gives counter 2, so the
      // value is written back although it is equal.
      if (flag_.counter_ != counter_ || flag_.ChangedDirectly(flag_.current_storage_, value_)) {
        fi::Copy(flag_.ops_, value_, flag_.current_storage_);
        ++flag_.counter_;
        // Puts a removed validator back or takes off one added since. If a different validator has
        // taken its place, that one stays and a warning is logged.
        flag_.SetValidatorLocked(validator_);
        restored = true;
      }
    }
    // Lets a validator see the restored value; its answer changes nothing.
    if (restored) flag_.ValidateInputValue(fi::Unparse(flag_.ops_, value_));
  }

 private:
  CommandLineV1Flag& flag_;
  const int64_t counter_;
  const AnyValidator validator_;
  const bool modified_;
  const bool on_command_line_;
  void* const value_;
};

std::string_view CommandLineV1Flag::Typename() const {
  const FastTypeIdType id = KVTx_TypeId();
  if (id == FastTypeId<bool>()) return "bool";
  if (id == FastTypeId<int>()) return "int32";
  if (id == FastTypeId<long long>()) return "int64";
  if (id == FastTypeId<unsigned long long>()) return "uint64";
  if (id == FastTypeId<double>()) return "double";
  if (id == FastTypeId<std::string>()) return "string";
  return "";
}

bool CommandLineV1Flag::ChangedDirectly(const void* a, const void* b) const {
  const FastTypeIdType id = KVTx_TypeId();
  if (id == FastTypeId<bool>()) return std::memcmp(a, b, 1) != 0;
  if (id == FastTypeId<int>()) return std::memcmp(a, b, 4) != 0;
  if (id == FastTypeId<long long>() || id == FastTypeId<unsigned long long>()) {
    return std::memcmp(a, b, 8) != 0;
  }
  if (id == FastTypeId<double>()) {
    return *static_cast<const double*>(a) != *static_cast<const double*>(b);
  }
  if (id == FastTypeId<std::string>()) {
    return *static_cast<const std::string*>(a) != *static_cast<const std::string*>(b);
  }
  return false;
}

// `Arg` is how the validator takes the value: T itself, or a reference for strings.
template <typename T, typename Arg = T>
bool Validate(AnyValidator validator, const char* name, const void* value) {
  // Casts the pointer back to the exact type it had at registration; a call through another type
  // would be undefined. Strings need Arg for this, as their validator takes a const reference.
  return reinterpret_cast<bool (*)(const char*, Arg)>(validator)(name,
                                                                 *static_cast<const T*>(value));
}

// Runs with mu_ held, so a validator must not set or query its own flag through this layer, or it
// would wait for itself. No validator means acceptance.
bool CommandLineV1Flag::InvokeValidator(const void* value) const {
  if (validator_ == nullptr) return true;
  const FastTypeIdType id = KVTx_TypeId();
  if (id == FastTypeId<bool>()) return Validate<bool>(validator_, name_, value);
  if (id == FastTypeId<int>()) return Validate<int>(validator_, name_, value);
  if (id == FastTypeId<long long>()) return Validate<long long>(validator_, name_, value);
  if (id == FastTypeId<unsigned long long>()) {
    return Validate<unsigned long long>(validator_, name_, value);
  }
  if (id == FastTypeId<double>()) return Validate<double>(validator_, name_, value);
  if (id == FastTypeId<std::string>()) {
    return Validate<std::string, const std::string&>(validator_, name_, value);
  }
  // Attaching goes by address and does not check the type, so a flag of unknown type can have a
  // validator. Its texts already fail to parse, which leaves ValidateDefaultValue as the way here.
  KVTx_corex::raw_log_internal::InternalLog(
      KVTx_corex::LogSeverity::kFatal, "base/commandlineflags.cc", __LINE__,
      StrCat("Flag '", name_, "' of encapsulated type should not have a validator"));
  return false;
}

// Clones the default to get storage of the right type. dst is written in the last step, so a parse
// failure or a refusal leaves the variable and the counter as they were.
bool CommandLineV1Flag::TryParseLocked(void* dst, string_view value, std::string& error) {
  std::unique_ptr<void, fi::DynValueDeleter> parsed(fi::Clone(ops_, default_storage_),
                                                    fi::DynValueDeleter(ops_));
  std::string parse_error;
  if (!fi::Parse(ops_, value, parsed.get(), &parse_error)) {
    const std::string_view type = Typename();
    error = StrCat("Illegal value '", value, "' specified for",
                   type.empty() ? std::string() : StrCat(" ", type), " flag '", name_, "'",
                   parse_error.empty() ? std::string() : StrCat("; ", parse_error));
    return false;
  }
  if (!InvokeValidator(parsed.get())) {
    error = StrCat("Failed validation of new value '", fi::Unparse(ops_, parsed.get()),
                   "' for flag '", name_, "'");
    return false;
  }
  ++counter_;
  fi::Copy(ops_, parsed.get(), dst);
  return true;
}

bool CommandLineV1Flag::ParseFrom(string_view value, fi::FlagSettingMode mode,
                                  fi::ValueSource source, std::string& error) {
  MutexLock lock(&mu_);
  // Comes first so that a direct assignment counts as a modification. With default 5 and the
  // variable assigned 9, setting the default to 6 leaves the variable at 9; without this step
  // modified_ would still be false and 6 would overwrite it.
  UpdateModifiedBitLocked();
  switch (mode) {
  case fi::kSetDefault:
    // An unmodified variable follows its default: from 5 and 5, setting the default to 6 gives 6
    // and 6. modified_ stays false, so the flag still counts as default.
    if (!TryParseLocked(default_storage_, value, error)) return false;
    if (!modified_) fi::Copy(ops_, default_storage_, current_storage_);
    break;
  case fi::kSetValueIfDefault:
    // Counts as success without reading the text, so even a value that would not parse returns
    // true here.
    if (modified_) return true;
    if (!TryParseLocked(current_storage_, value, error)) return false;
    modified_ = true;
    break;
  case fi::kSetValue:
    if (!TryParseLocked(current_storage_, value, error)) return false;
    modified_ = true;
    if (source == fi::kFromCommandLine) on_command_line_ = true;
    break;
  }
  return true;
}

std::unique_ptr<fi::FlagStateInterface> CommandLineV1Flag::SaveState() {
  MutexLock lock(&mu_);
  return std::make_unique<V1FlagState>(*this);
}

// Parses and validates as TryParseLocked does, but on a copy that is thrown away, with no error
// text and no counter change.
bool CommandLineV1Flag::ValidateInputValue(string_view value) const {
  MutexLock lock(&mu_);
  std::unique_ptr<void, fi::DynValueDeleter> parsed(fi::Clone(ops_, default_storage_),
                                                    fi::DynValueDeleter(ops_));
  std::string error;
  return fi::Parse(ops_, value, parsed.get(), &error) && InvokeValidator(parsed.get());
}

// Giving the present validator again succeeds and changes nothing. Replacing it by another is
// refused, so the first must be removed with null before a second is added. The current value is
// not checked: an even-only validator can be attached to a flag at 5.
bool CommandLineV1Flag::SetValidatorLocked(AnyValidator validator) {
  if (validator == validator_) return true;
  if (validator != nullptr && validator_ != nullptr) {
    KVTX_INTERNAL_LOG(WARNING, StrCat("Ignoring SetValidator() for flag '", name_,
                                      "': validate-fn already registered"));
    return false;
  }
  ++counter_;
  validator_ = validator;
  return true;
}

// The legacy flags by the address of their current variable, for attaching validators.
class FlagAddressMap {
 public:
  static constexpr size_t kBuckets = 163;

  void Add(CommandLineV1Flag* flag) {
    MutexLock lock(&mu_);
    std::vector<CommandLineV1Flag*>& bucket = buckets_[BucketOf(flag->current_storage())];
    // Buckets grow by a quarter first; small buckets stay small.
    if (bucket.size() == bucket.capacity()) {
      // For 2 entries lround turns 2.5 into 3, and for 4 it gives 5. For 0 or 1 it gives no more
      // than the present capacity, so nothing is reserved and push_back grows the bucket by
      // itself.
      const size_t wanted = static_cast<size_t>(std::lround(bucket.size() * 1.25));
      if (wanted > bucket.capacity()) bucket.reserve(wanted);
    }
    bucket.push_back(flag);
  }

  // Takes the flag's lock while holding the map's; the flag's methods do not reach for the map, so
  // the order stays one way. If two flags share a variable, the one added first gets the
  // validator.
  bool SetValidator(const void* address, AnyValidator validator) {
    MutexLock lock(&mu_);
    for (CommandLineV1Flag* flag : buckets_[BucketOf(address)]) {
      if (flag->current_storage() == address) return flag->SetValidator(validator);
    }
    return false;
  }

 private:
  static size_t BucketOf(const void* address) {
    return reinterpret_cast<uintptr_t>(address) % kBuckets;
  }

  Mutex mu_;
  std::vector<CommandLineV1Flag*> buckets_[kBuckets] GUARDED_BY(mu_);
};

// Created on first use because registerers may run as globals before main, in no fixed order
// between source files. It is never destroyed, so it stays usable during exit.
FlagAddressMap& GlobalFlagAddressToFlagMap() {
  static FlagAddressMap* const map = new FlagAddressMap;
  return *map;
}

bool AddFlagValidator(const void* address, AnyValidator validator) {
  return GlobalFlagAddressToFlagMap().SetValidator(address, validator);
}

// A string_view must not be built from a null pointer, so null becomes the empty view.
string_view NameOf(const char* name) {
  return name != nullptr ? string_view(name) : string_view();
}

// The flag of that name unless it is missing or retired.
CommandLineFlag* FindLiveFlag(const char* name) {
  CommandLineFlag* flag = KVTx_corex::FindCommandLineFlag(NameOf(name));
  return flag != nullptr && !flag->IsRetired() ? flag : nullptr;
}

}  // namespace

FlagRegisterer::FlagRegisterer(const char* name, const char* type, const char* help,
                               const char* filename, void* current_storage,
                               void* defvalue_storage) {
  // The flag is never freed, because the registry and the address map go on using it. The
  // FlagRegisterer object itself does nothing after construction.
  auto* flag = new CommandLineV1Flag(name, filename, OpsForTypeName(NameOf(type)), help,
                                     current_storage, defvalue_storage);
  fi::RegisterCommandLineFlag(*flag, nullptr);
  GlobalFlagAddressToFlagMap().Add(flag);
}

// The overload follows the variable's C++ type, while InvokeValidator goes by the type name given
// at registration, so the two must agree. Casting the function pointer to AnyValidator and back
// yields the original.
bool RegisterFlagValidator(const bool* flag, bool (*validate_fn)(const char*, bool),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}
bool RegisterFlagValidator(const int* flag, bool (*validate_fn)(const char*, int),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}
bool RegisterFlagValidator(const long long* flag, bool (*validate_fn)(const char*, long long),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}
bool RegisterFlagValidator(const unsigned long long* flag,
                           bool (*validate_fn)(const char*, unsigned long long),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}
bool RegisterFlagValidator(const double* flag, bool (*validate_fn)(const char*, double),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}
bool RegisterFlagValidator(const std::string* flag,
                           bool (*validate_fn)(const char*, const std::string&),
                           KVTx_corex::SourceLocation) {
  return AddFlagValidator(flag, reinterpret_cast<AnyValidator>(validate_fn));
}

bool GetCommandLineOption(const char* name, std::string* output) {
  if (output == nullptr) return false;
  const CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return false;
  *output = flag->CurrentValue();
  return true;
}

std::string KVTx_SetCommandLineOptionWithMode(const char* name, const char* value,
                                              fi::FlagSettingMode mode) {
  CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return "";
  std::string error;
  if (!flag->ParseFrom(NameOf(value), mode, fi::kFromProgram, error)) {
    fi::ReportUsageError(error, false);
    return "";
  }
  // Names the value in force after the call, not the one asked for: kSetValueIfDefault with "8" on
  // a flag already set to 4 answers "set to 4".
  return StrCat(flag->Name(), " set to ", flag->CurrentValue(), "\n");
}

std::string SetCommandLineOption(const char* name, const char* value) {
  return KVTx_SetCommandLineOptionWithMode(name, value, fi::kSetValue);
}

void FillCommandLineFlagInfo(CommandLineFlag* flag, CommandLineFlagInfo* output) {
  output->name = std::string(flag->Name());
  output->description = flag->Help();
  output->filename = flag->Filename();
  if (!flag->IsCorexFlag()) {
    // The cast relies on CommandLineV1Flag being the one flag class that answers false to
    // IsCorexFlag.
    auto* v1 = static_cast<CommandLineV1Flag*>(flag);
    // Must run before IsModified is asked below, or a variable assigned 9 over a default of 5
    // would still be reported as default.
    v1->UpdateModifiedBit();
    output->type = std::string(v1->Typename());
    output->has_validator_fn = v1->HasValidatorFn();
    output->flag_ptr = v1->current_storage();
  } else {
    output->has_validator_fn = false;
    output->flag_ptr = nullptr;
  }
  output->current_value = flag->CurrentValue();
  output->default_value = flag->DefaultValue();
  output->is_default = !flag->IsModified();
}

bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* output) {
  if (output == nullptr) return false;
  CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return false;
  FillCommandLineFlagInfo(flag, output);
  return true;
}

CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name) {
  CommandLineFlagInfo info;
  if (!GetCommandLineFlagInfo(name, &info)) {
    LOG(FATAL).AtLocation("base/commandlineflags", __LINE__)
        << "ORBANO_COMMANDLINEFLAGS_FULL_API=0 in this build; GetCommandLineFlagInfoOrDie() "
           "should not be called.";
  }
  return info;
}

void GetAllFlags(std::vector<CommandLineFlagInfo>* output) {
  // Described after the visit: describing takes each flag's lock.
  std::vector<CommandLineFlag*> flags;
  fi::ForEachFlag([&flags](CommandLineFlag& flag) {
    if (!flag.IsRetired()) flags.push_back(&flag);
  });
  for (CommandLineFlag* flag : flags) {
    // Entries are appended, so what output already holds stays and is sorted together with the new
    // ones.
    FillCommandLineFlagInfo(flag, &output->emplace_back());
  }
  std::sort(output->begin(), output->end(),
            [](const CommandLineFlagInfo& a, const CommandLineFlagInfo& b) {
              if (a.filename != b.filename) return a.filename < b.filename;
              return a.name < b.name;
            });
}

std::string CommandlineFlagsIntoString() {
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  std::string result;
  for (const CommandLineFlagInfo& info : flags) {
    StrAppend(&result, "--", info.name, "=", info.current_value, "\n");
  }
  return result;
}

namespace KVTx_base {

bool IsCorexFlag(const CommandLineFlag& flag) {
  return flag.IsCorexFlag();
}

bool FlagHasValidatorFn(const CommandLineFlag& flag) {
  // The test must come first, since the cast is valid only for flags of this layer.
  return !flag.IsCorexFlag() && static_cast<const CommandLineV1Flag&>(flag).HasValidatorFn();
}

bool IsValidFlagValue(string_view name, string_view value) {
  // Looks the flag up directly, because FindLiveFlag answers null for missing and retired flags
  // alike and here the two get different answers.
  const CommandLineFlag* flag = KVTx_corex::FindCommandLineFlag(name);
  if (flag == nullptr) return false;
  if (flag->IsRetired()) return true;
  return flag->ValidateInputValue(value);
}

}  // namespace KVTx_base
