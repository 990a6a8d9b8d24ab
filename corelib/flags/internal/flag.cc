/*
 * Implements the untyped side of a flag: the bytes of a value are read, stored, parsed and printed
 * through op_, without knowing the C++ type. DataGuard is the gate to the value, because it runs
 * Init once before handing out the flag's lock. Text enters through ParseFrom and program values
 * through Write; both end in StoreValue, which publishes the value, marks the flag modified and
 * runs the callback. Word values are read with one atomic load, larger trivially copyable ones
 * through seq_lock_, and heap values under the lock. SaveState and FlagState::Restore use the
 * modification count to tell whether anything has to be put back.
 */
#include "corelib/flags/internal/flag.h"

#include "corelib/flags/internal/flag_log.h"
#include "corelib/flags/usage_config.h"
#include "corelib/strings/str_cat.h"

#include <array>
#include <vector>

namespace KVTx_corex {
namespace flags_internal {
namespace {

// Values of these types always survive a text round trip, so a programmatic store of one
// needs no check.
bool ShouldValidateFlagValue(base_internal::FastTypeIdType flag_type_id) {
  static constexpr base_internal::FastTypeIdType kBuiltins[] = {
      base_internal::FastTypeId<bool>(),
      base_internal::FastTypeId<short>(),
      base_internal::FastTypeId<unsigned short>(),
      base_internal::FastTypeId<int>(),
      base_internal::FastTypeId<unsigned int>(),
      base_internal::FastTypeId<long>(),
      base_internal::FastTypeId<unsigned long>(),
      base_internal::FastTypeId<long long>(),
      base_internal::FastTypeId<unsigned long long>(),
      base_internal::FastTypeId<float>(),
      base_internal::FastTypeId<double>(),
      base_internal::FastTypeId<std::string>(),
      base_internal::FastTypeId<std::vector<std::string>>(),
  };
  for (base_internal::FastTypeIdType id : kBuiltins) {
    if (id == flag_type_id) return false;
  }
  return true;
}

constinit Mutex freelist_mu;
// Values that unprotected readers may still hold. Lock order: a flag's lock, then this one.
std::vector<void*>* s_freelist GUARDED_BY(freelist_mu) = nullptr;

Mutex* FreelistMutex() LOCK_RETURNED(freelist_mu) {
  return &freelist_mu;
}

// An entry may point at a flag's own inline buffer rather than at a separate allocation, so
// entries must not be handed to Delete.
void AddToFreelist(void* p) {
  MutexLock l(FreelistMutex());
  // The vector is created on first use and never deleted, so it stays usable while static objects
  // are destroyed at exit.
  if (s_freelist == nullptr) s_freelist = new std::vector<void*>;
  s_freelist->push_back(p);
}

}  // namespace

size_t NumLeakedFlagValues() {
  MutexLock l(FreelistMutex());
  return s_freelist == nullptr ? 0 : s_freelist->size();
}

Mutex* FlagImpl::DataGuard() const {
  // A default generator runs inside this once, so it must not read its own flag: that would enter
  // the same once while it is still running.
  call_once(init_control_, &FlagImpl::Init, const_cast<FlagImpl*>(this));
  return &data_guard_;
}

// Runs once, before anything else touches the value; nothing else can hold the lock yet.
void FlagImpl::Init() NO_THREAD_SAFETY_ANALYSIS {
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord: {
    alignas(int64_t) std::array<char, sizeof(int64_t)> buf{};
    if (DefaultKind() == DefaultSourceKind::kDefaultGenerator) {
      default_value_.gen_func(buf.data());
    } else {
      // DefaultArg yields a literal or a generator, and ParseFrom installs a dynamic default only
      // after Init has run, so these are a literal's bytes.
      std::memcpy(buf.data(), &default_value_, Sizeof(op_));
    }
    // The byte after the value marks the word as initialised. An int default of 5 gives the bytes
    // 05 00 00 00 01 00 00 00; a default of 0 still gives a non-zero word, which Get can tell from
    // an unused flag.
    if (ValueStorageKind() == FlagValueStorageKind::kWordWithInitByte) buf[Sizeof(op_)] = 1;
    int64_t word;
    std::memcpy(&word, buf.data(), sizeof(word));
    // Pairs with the acquire load in Get, which reads the word without calling DataGuard once it
    // looks initialised.
    OneWordValue().store(word, std::memory_order_release);
    break;
  }
  case FlagValueStorageKind::kSeqLockedBuffer: {
    // Copied in as words so that every access to the buffer stays atomic; readers see it
    // only after the counter is published below.
    std::unique_ptr<void, DynValueDeleter> init = MakeInitValue();
    const size_t size = Sizeof(op_);
    const char* in = static_cast<const char*>(init.get());
    std::atomic<uint64_t>* words = AtomicBufferValue();
    for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
      uint64_t word = 0;
      // The last word may be partial. With a size of 20 the offsets are 0, 8 and 16, and the last
      // step copies 4 bytes and leaves the other 4 zero, so nothing past the end of the default is
      // read.
      std::memcpy(&word, in + i, size - i < sizeof(word) ? size - i : sizeof(word));
      words[i / sizeof(uint64_t)].store(word, std::memory_order_relaxed);
    }
    break;
  }
  case FlagValueStorageKind::kHeapValue: {
    void* storage = InlineHeapBuffer();
    if (DefaultKind() == DefaultSourceKind::kDefaultGenerator) {
      default_value_.gen_func(storage);
    } else if (DefaultKind() == DefaultSourceKind::kDynamicDefault) {
      CopyConstruct(op_, default_value_.dynamic_value, storage);
    } else {
      CopyConstruct(op_, &default_value_, storage);
    }
    // The default may be read without the lock once it was read under it.
    PtrStorage().store(MaskedPointer(storage, true), std::memory_order_release);
    break;
  }
  }
  seq_lock_.MarkInitialized();
}

int64_t FlagImpl::ReadOneWord() const {
  (void)DataGuard();
  return OneWordValue().load(std::memory_order_acquire);
}

bool FlagImpl::ReadOneBool() const {
  (void)DataGuard();
  return (OneWordValue().load(std::memory_order_acquire) & 1) != 0;
}

void FlagImpl::ReadSequenceLockedData(void* dst) const {
  const size_t size = Sizeof(op_);
  if (seq_lock_.TryRead(dst, AtomicBufferValue(), size)) return;
  // Writers hold the lock exclusively, so under a shared hold the read cannot be torn.
  ReaderMutexLock l(DataGuard());
  // DataGuard has also run Init by now, so a flag that nobody had used before has a value to read
  // on this second attempt.
  const bool ok = seq_lock_.TryRead(dst, AtomicBufferValue(), size);
  (void)ok;
}

void FlagImpl::Read(void* dst) const {
  Mutex* guard = DataGuard();
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord: {
    const int64_t word = OneWordValue().load(std::memory_order_acquire);
    std::memcpy(dst, &word, Sizeof(op_));
    break;
  }
  case FlagValueStorageKind::kSeqLockedBuffer:
    ReadSequenceLockedData(dst);
    break;
  case FlagValueStorageKind::kHeapValue: {
    // The hold is exclusive although this is a read, because the pointer word may be rewritten
    // below.
    MutexLock l(guard);
    MaskedPointer ptr = PtrStorage().load(std::memory_order_acquire);
    // The value is constructed in dst, so for heap kinds dst must be raw storage, and the caller
    // destroys the result.
    CopyConstruct(op_, ptr.Ptr(), dst);
    // The first locked read of a candidate turns its low bits from 01 to 11. From then on Get
    // copies the value without the lock, and StoreValue must no longer overwrite it.
    if (ptr.IsUnprotectedReadCandidate() && !ptr.HasBeenRead()) {
      ptr.MarkAsRead();
      PtrStorage().store(ptr, std::memory_order_release);
    }
    break;
  }
  }
}

void FlagImpl::AssertValidType(base_internal::FastTypeIdType type_id,
                               const std::type_info* (*gen_rtti)()) const {
  if (FastTypeId(op_) == type_id) return;
  const std::type_info* lhs = RuntimeTypeId(op_);
  const std::type_info* rhs = gen_rtti();
  // Differing tags are not yet a mismatch: type_info objects at different addresses can still
  // compare equal for the same type.
  if (lhs != nullptr && rhs != nullptr && (lhs == rhs || *lhs == *rhs)) return;
  FlagLog(LogSeverity::kFatal, kFlagSourceFile, 287,
          StrCat("Flag '", Name(), "' is defined as one type and declared as another"));
}

void FlagImpl::Write(const void* src) {
  MutexLock l(DataGuard());
  if (ShouldValidateFlagValue(FastTypeId(op_))) {
    // Parse copies its target's current value before overwriting it, so the target must be a live
    // object; a clone serves as scratch space.
    std::unique_ptr<void, DynValueDeleter> copy{Clone(op_, src), DynValueDeleter{op_}};
    const std::string text = Unparse(op_, src);
    std::string ignored_error;
    // A failed round trip is only logged. The value is stored below in either case.
    if (!Parse(op_, text, copy.get(), &ignored_error)) {
      FlagLog(LogSeverity::kError, kFlagSourceFile, 621,
              StrCat("Attempt to set flag '", Name(), "' to invalid value ", text));
    }
  }
  StoreValue(src, kFromProgram);
}

void FlagImpl::StoreValue(const void* src, ValueSource source) {
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord: {
    // Only the value bytes change: the init byte stays set.
    int64_t word = OneWordValue().load(std::memory_order_acquire);
    std::memcpy(&word, src, Sizeof(op_));
    OneWordValue().store(word, std::memory_order_release);
    seq_lock_.IncrementModificationCount();
    break;
  }
  case FlagValueStorageKind::kSeqLockedBuffer:
    seq_lock_.Write(AtomicBufferValue(), src, Sizeof(op_));
    break;
  case FlagValueStorageKind::kHeapValue: {
    const bool candidate = source == kFromCommandLine;
    MaskedPointer ptr = PtrStorage().load(std::memory_order_acquire);
    if (ptr.AllowsUnprotectedRead()) {
      // Readers may be copying the old value without the lock right now, so it is kept
      // alive for good instead of being overwritten.
      AddToFreelist(ptr.Ptr());
      // The new pointer lacks the read bit. A program value gets neither bit, so later reads of it
      // take the lock and later stores reuse the object: setting such a flag repeatedly from the
      // program keeps one old value alive, not one per call.
      ptr = MaskedPointer(Clone(op_, src), candidate);
    } else {
      // With either bit clear, readers copy this value only under the lock held here, so it can be
      // assigned in place.
      ptr.Set(op_, src, candidate);
    }
    PtrStorage().store(ptr, std::memory_order_release);
    seq_lock_.IncrementModificationCount();
    break;
  }
  }
  modified_ = true;
  // Comes last because it drops the lock for a while: the callback sees the new value, and other
  // threads may change the flag before this returns.
  InvokeCallback();
}

void FlagImpl::InvokeCallback() const {
  if (callback_ == nullptr) return;
  // Copied while the lock is held, since SetCallback may replace func once it is released.
  const FlagCallbackFunc cb = callback_->func;
  Mutex* const callback_guard = &callback_->guard;
  // The callback may read this flag, so it runs with the flag's lock released; its own mutex
  // keeps the calls of one flag's callback one at a time.
  data_guard_.unlock();
  {
    // The callback takes the flag's lock while holding this mutex, so waiting for this mutex with
    // the flag's lock held could deadlock. A callback must not set its own flag, as that would
    // lock this mutex a second time.
    MutexLock lock(callback_guard);
    cb();
  }
  // The callers' MutexLock will release the lock at the end of its scope, so it has to be held
  // again on return.
  data_guard_.lock();
}

void FlagImpl::SetCallback(FlagCallbackFunc mutation_callback) {
  MutexLock l(DataGuard());
  if (callback_ == nullptr) callback_ = new FlagCallback;
  // The function must not be null: InvokeCallback tests callback_ alone and then calls func.
  callback_->func = mutation_callback;
  InvokeCallback();
}

int64_t FlagImpl::ModificationCount() const {
  // Takes no lock and does not initialise the flag, so SaveState and RestoreState can call it
  // while holding the lock.
  return seq_lock_.ModificationCount();
}

string_view FlagImpl::Name() const {
  return name_ != nullptr ? string_view(name_) : string_view("");
}

string_view FlagImpl::TypeName() const {
  return type_name_ != nullptr ? string_view(type_name_) : string_view("");
}

std::string FlagImpl::Filename() const {
  return GetUsageConfig().filename_normalizer(filename_ != nullptr ? filename_ : "");
}

std::string FlagImpl::Help() const {
  return static_cast<FlagHelpKind>(help_source_kind_) == FlagHelpKind::kHelpLiteral
             ? std::string(help_.literal)
             : help_.gen_func();
}

base_internal::FastTypeIdType FlagImpl::KVTx_TypeId() const {
  return FastTypeId(op_);
}

bool FlagImpl::IsModified() const {
  // modified_ shares its memory location with on_command_line_ and def_kind_, so a write to one of
  // these bits touches the others; all three are written under the lock.
  MutexLock l(DataGuard());
  return modified_;
}

bool FlagImpl::IsSpecifiedOnCommandLine() const {
  MutexLock l(DataGuard());
  return on_command_line_;
}

// Builds a new heap object from whichever default is in force and passes ownership to the caller,
// who may overwrite it without affecting the flag.
std::unique_ptr<void, DynValueDeleter> FlagImpl::MakeInitValue() const {
  void* res = nullptr;
  switch (DefaultKind()) {
  case DefaultSourceKind::kDynamicDefault:
    res = Clone(op_, default_value_.dynamic_value);
    break;
  case DefaultSourceKind::kDefaultGenerator:
    // Alloc returns raw storage, and the generator constructs the value in it.
    res = Alloc(op_);
    default_value_.gen_func(res);
    break;
  case DefaultSourceKind::kLiteralDefault:
    res = Clone(op_, &default_value_);
    break;
  }
  return {res, DynValueDeleter{op_}};
}

std::string FlagImpl::DefaultValue() const {
  MutexLock l(DataGuard());
  // A generator default is run again on each call, with the lock held, so the text shows what the
  // generator yields now.
  std::unique_ptr<void, DynValueDeleter> obj = MakeInitValue();
  return Unparse(op_, obj.get());
}

std::string FlagImpl::CurrentValue() const {
  Mutex* guard = DataGuard();
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord: {
    const int64_t word = OneWordValue().load(std::memory_order_acquire);
    alignas(int64_t) char buf[sizeof(int64_t)];
    std::memcpy(buf, &word, sizeof(word));
    // Unparse looks at the value's own bytes at the start of buf, so the init byte of a small
    // value does no harm.
    return Unparse(op_, buf);
  }
  case FlagValueStorageKind::kSeqLockedBuffer: {
    // Storage without a constructed object is enough here, because this kind holds only trivially
    // copyable types.
    std::unique_ptr<void, DynValueDeleter> cloned(Alloc(op_), DynValueDeleter{op_});
    ReadSequenceLockedData(cloned.get());
    return Unparse(op_, cloned.get());
  }
  case FlagValueStorageKind::kHeapValue: {
    MutexLock l(guard);
    return Unparse(op_, PtrStorage().load(std::memory_order_acquire).Ptr());
  }
  }
  return std::string();
}

std::unique_ptr<void, DynValueDeleter> FlagImpl::TryParse(string_view value,
                                                          std::string& err) const {
  // Parsing starts from a copy of the default, never from the current value, and works on a
  // separate object, so a failure leaves the flag as it was.
  std::unique_ptr<void, DynValueDeleter> tentative = MakeInitValue();
  std::string parse_err;
  if (!Parse(op_, value, tentative.get(), &parse_err)) {
    // The separator appears only with a parser message: value abc for flag port gives "Illegal
    // value 'abc' specified for flag 'port'", followed by "; " and the message if there is one.
    err = StrCat("Illegal value '", value, "' specified for flag '", Name(), "'",
                 parse_err.empty() ? "" : "; ", parse_err);
    return nullptr;
  }
  return tentative;
}

bool FlagImpl::ParseFrom(string_view value, FlagSettingMode set_mode, ValueSource source,
                         std::string& err) {
  MutexLock l(DataGuard());
  switch (set_mode) {
  case kSetValue: {
    std::unique_ptr<void, DynValueDeleter> tentative = TryParse(value, err);
    if (!tentative) return false;
    StoreValue(tentative.get(), source);
    if (source == kFromCommandLine) on_command_line_ = true;
    return true;
  }
  case kSetValueIfDefault: {
    // An already modified flag counts as success. The text is not even parsed, so malformed input
    // returns true here as well.
    if (modified_) return true;
    std::unique_ptr<void, DynValueDeleter> tentative = TryParse(value, err);
    if (!tentative) return false;
    StoreValue(tentative.get(), source);
    return true;
  }
  case kSetDefault: {
    std::unique_ptr<void, DynValueDeleter> tentative = TryParse(value, err);
    if (!tentative) return false;
    if (DefaultKind() == DefaultSourceKind::kDynamicDefault) {
      void* old = default_value_.dynamic_value;
      default_value_.dynamic_value = tentative.release();
      // Hands the replaced default to tentative, which frees it on leaving the scope.
      tentative.reset(old);
    } else {
      // A literal or generator owns nothing, so the union can simply be overwritten. The kind must
      // change with it, because it decides how the union is read.
      default_value_.dynamic_value = tentative.release();
      def_kind_ = static_cast<uint8_t>(DefaultSourceKind::kDynamicDefault);
    }
    // A flag still at its default follows the new one. With default 5 and no set, a new default of
    // 7 makes the current value 7; had the flag been set to 6, it would stay 6 and only
    // DefaultValue would report 7.
    if (!modified_) {
      StoreValue(default_value_.dynamic_value, source);
      // StoreValue has just set this, but taking over a default does not count as a modification.
      modified_ = false;
    }
    return true;
  }
  }
  return false;
}

bool FlagImpl::ValidateInputValue(string_view value) const {
  MutexLock l(DataGuard());
  std::unique_ptr<void, DynValueDeleter> obj = MakeInitValue();
  std::string ignored_error;
  return Parse(op_, value, obj.get(), &ignored_error);
}

void FlagImpl::CheckDefaultValueParsingRoundtrip() const {
  // DefaultValue takes the flag's lock itself, so it has to run before the lock is taken here.
  const std::string text = DefaultValue();
  MutexLock l(DataGuard());
  std::unique_ptr<void, DynValueDeleter> dst = MakeInitValue();
  std::string error;
  if (!Parse(op_, text, dst.get(), &error)) {
    FlagLog(LogSeverity::kError, kFlagSourceFile, 711,
            StrCat("Flag ", Name(), " (from ", Filename(), "): string form of default value '",
                   text, "' could not be parsed; error=", error));
  }
}

std::unique_ptr<FlagStateInterface> FlagImpl::SaveState() {
  MutexLock l(DataGuard());
  const bool modified = modified_;
  const bool on_command_line = on_command_line_;
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord:
    return std::unique_ptr<FlagStateInterface>(
        new FlagState(*this, OneWordValue().load(std::memory_order_acquire), modified,
                      on_command_line, ModificationCount()));
  case FlagValueStorageKind::kSeqLockedBuffer: {
    void* cloned = Alloc(op_);
    // Under the lock no writer can interleave, so the read succeeds.
    const bool ok = seq_lock_.TryRead(cloned, AtomicBufferValue(), Sizeof(op_));
    (void)ok;
    // The state object takes ownership of the copy and frees it in its destructor.
    return std::unique_ptr<FlagStateInterface>(
        new FlagState(*this, cloned, modified, on_command_line, ModificationCount()));
  }
  case FlagValueStorageKind::kHeapValue:
    return std::unique_ptr<FlagStateInterface>(
        new FlagState(*this, Clone(op_, PtrStorage().load(std::memory_order_acquire).Ptr()),
                      modified, on_command_line, ModificationCount()));
  }
  return nullptr;
}

bool FlagImpl::RestoreState(const FlagState& flag_state) {
  MutexLock l(DataGuard());
  // Counts are compared, not values: storing an equal value again still counts as a change. A
  // state saved at count 3 is skipped while the count is 3 and written back once it has moved on.
  if (flag_state.counter_ == ModificationCount()) return false;
  switch (ValueStorageKind()) {
  case FlagValueStorageKind::kWordWithInitByte:
  case FlagValueStorageKind::kAtomicWord:
    // StoreValue copies only the value's bytes from the saved word and keeps the init byte already
    // in the flag.
    StoreValue(&flag_state.value_.one_word, kFromProgram);
    break;
  case FlagValueStorageKind::kSeqLockedBuffer:
  case FlagValueStorageKind::kHeapValue:
    StoreValue(flag_state.value_.heap_allocated, kFromProgram);
    break;
  }
  // Must follow StoreValue, which sets modified_ to true whatever the saved state was.
  modified_ = flag_state.modified_;
  on_command_line_ = flag_state.on_command_line_;
  return true;
}

FlagState::~FlagState() {
  // The storage kind tells which union member is in use; only these two kinds own an allocation.
  // The flag is held by reference and must outlive the saved state.
  if (flag_impl_.ValueStorageKind() == FlagValueStorageKind::kSeqLockedBuffer ||
      flag_impl_.ValueStorageKind() == FlagValueStorageKind::kHeapValue) {
    Delete(flag_impl_.op_, value_.heap_allocated);
  }
}

void FlagState::Restore() const {
  if (!flag_impl_.RestoreState(*this)) return;
  // CurrentValue reads the flag again after RestoreState has released the lock, so the logged text
  // can already show a later store by another thread.
  FlagLog(LogSeverity::kInfo, kFlagSourceFile, 153,
          StrCat("Restore saved value of ", flag_impl_.Name(), " to: ", flag_impl_.CurrentValue()));
}

}  // namespace flags_internal
}  // namespace KVTx_corex
