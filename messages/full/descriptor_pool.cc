// Pools: their tables of symbols, files and extensions, check-points, and the lookups that try
// a pool's own tables before its underlay's.

#include "corelib/hash/hash_of.h"
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_internal.h"
#include "messages/full/encoded_descriptor_database.h"
#include "messages/full/feature_resolver.h"
#include "messages/full/message.h"
#include "messages/internal_options.schema.h"
#include "messages/repeated_ptr_field.h"
#include "util/lockfree/lockfree_hashtable_internal.h"

#include <cstring>
#include <new>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Tables

DescriptorPool::Tables::Tables() {
  static constexpr std::pair<std::string_view, Descriptor::WellKnownType> kWellKnownTypes[] = {
      {"orbano.protobuf.DoubleValue", Descriptor::WELLKNOWNTYPE_DOUBLEVALUE},
      {"orbano.protobuf.FloatValue", Descriptor::WELLKNOWNTYPE_FLOATVALUE},
      {"orbano.protobuf.Int64Value", Descriptor::WELLKNOWNTYPE_INT64VALUE},
      {"orbano.protobuf.UInt64Value", Descriptor::WELLKNOWNTYPE_UINT64VALUE},
      {"orbano.protobuf.Int32Value", Descriptor::WELLKNOWNTYPE_INT32VALUE},
      {"orbano.protobuf.UInt32Value", Descriptor::WELLKNOWNTYPE_UINT32VALUE},
      {"orbano.protobuf.StringValue", Descriptor::WELLKNOWNTYPE_STRINGVALUE},
      {"orbano.protobuf.BytesValue", Descriptor::WELLKNOWNTYPE_BYTESVALUE},
      {"orbano.protobuf.BoolValue", Descriptor::WELLKNOWNTYPE_BOOLVALUE},
      {"orbano.protobuf.Any", Descriptor::WELLKNOWNTYPE_ANY},
      {"orbano.protobuf.FieldMask", Descriptor::WELLKNOWNTYPE_FIELDMASK},
      {"orbano.protobuf.Duration", Descriptor::WELLKNOWNTYPE_DURATION},
      {"orbano.protobuf.Timestamp", Descriptor::WELLKNOWNTYPE_TIMESTAMP},
      {"orbano.protobuf.Value", Descriptor::WELLKNOWNTYPE_VALUE},
      {"orbano.protobuf.ListValue", Descriptor::WELLKNOWNTYPE_LISTVALUE},
      {"orbano.protobuf.Struct", Descriptor::WELLKNOWNTYPE_STRUCT},
  };
  // Each pool gets its own copy of this map. WellKnownTypeOf matches the whole name exactly, so a
  // message of the same short name in another package comes back as WELLKNOWNTYPE_UNSPECIFIED.
  for (const auto& [name, type] : kWellKnownTypes) well_known_types_.emplace(name, type);
}

DescriptorPool::Tables::~Tables() = default;

// Sized delete must be given the size that was passed to operator new, so it is rebuilt from the
// length AllocateBytes stored at the front of the block. A request for 10 bytes allocated 18, and
// 10 + 8 = 18 is released here.
void DescriptorPool::Tables::ByteBlockDeleter::operator()(char* block) const {
  int32_t size;
  std::memcpy(&size, block, sizeof size);
  ::operator delete(block, static_cast<size_t>(size) + 8);
}

// Returns false and changes nothing if the name is already taken in this pool; the underlay is not
// consulted. The symbol carries its own name, and the set hashes that, so full_name has to agree
// with it.
bool DescriptorPool::Tables::AddSymbol(std::string_view full_name, Symbol symbol) {
  KVTX_PROTO_DCHECK(symbol.full_name() == full_name, "");
  if (!symbols_by_full_name_.insert(symbol).second) return false;
  // The log exists only for rollback. Without an open checkpoint nothing could undo the insertion,
  // so nothing is logged and the log stays empty.
  if (!checkpoints_.empty()) symbols_since_checkpoint_.push_back(symbol);
  return true;
}

bool DescriptorPool::Tables::AddFile(const FileDescriptor* file) {
  if (!files_by_name_.insert(file).second) return false;
  if (!checkpoints_.empty()) files_since_checkpoint_.push_back(file);
  return true;
}

// Extensions are keyed by the extended message and the field number, so two extensions of one
// message cannot share a number even if their names differ. The second one is refused and the
// first stays.
bool DescriptorPool::Tables::AddExtension(const FieldDescriptor* field) {
  const std::pair<const Descriptor*, int> key(field->containing_type(), field->number());
  if (!extensions_by_number_.try_emplace(key, field).second) return false;
  if (!checkpoints_.empty()) extensions_since_checkpoint_.push_back(key);
  return true;
}

// Lays out one block holding a once_flag followed directly by the names, each ended by a null
// byte. The names {"a.B", ""} take sizeof(once_flag) + 4 + 1 bytes and are stored as "a.B\0\0". A
// reader starts at flag + 1 and steps over each terminator, so the order of the names is the only
// way to tell them apart.
KVTx_corex::once_flag*
DescriptorPool::Tables::AllocateLazyNames(const std::vector<std::string_view>& names) {
  size_t size = sizeof(KVTx_corex::once_flag);
  for (std::string_view name : names) size += name.size() + 1;
  auto* flag = new (AllocateBytes(static_cast<int>(size))) KVTx_corex::once_flag();
  char* out = reinterpret_cast<char*>(flag + 1);
  for (std::string_view name : names) {
    // An empty view may hold a null data pointer, which memcpy must not be given even for zero
    // bytes. The terminator is still written, so an empty name keeps its place in the sequence.
    if (!name.empty()) std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    out += name.size() + 1;
  }
  return flag;
}

// Returns storage owned by these tables until they are destroyed or a rollback drops it. The size
// sits in the first four bytes of an 8-byte prefix; using 8 rather than 4 keeps the returned
// pointer aligned to 8 bytes. A size of zero or less yields null and records no block.
void* DescriptorPool::Tables::AllocateBytes(int size) {
  if (size <= 0) return nullptr;
  auto* block = static_cast<char*>(::operator new(static_cast<size_t>(size) + 8));
  const int32_t header = size;
  std::memcpy(block, &header, sizeof header);
  byte_allocations_.emplace_back(block);
  return block + 8;
}

// Equal feature sets share one object, with their serialized bytes as the key. The key has to be
// computed before features is moved from. When the key already exists, the argument is left
// unmoved and the earlier object is returned. The map holds unique_ptrs, so returned pointers
// survive a rehash.
const FeatureSet* DescriptorPool::Tables::InternFeatureSet(FeatureSet&& features) {
  std::string key = features.SerializeAsString();
  auto [it, inserted] = interned_feature_sets_.try_emplace(std::move(key));
  if (inserted) it->second = std::make_unique<FeatureSet>(std::move(features));
  return it->second.get();
}

internal::FlatAllocation*
DescriptorPool::Tables::CreateFlatAlloc(const int totals[internal::kFlatRegionCount]) {
  internal::FlatAllocation* block = internal::FlatAllocation::Create(totals);
  flat_allocations_.emplace_back(block);
  return block;
}

// Adds up heap use from container capacities, not sizes, because spare capacity is allocated too.
// Messages are not measured here: their pointers are appended to messages, so that the caller can
// size them after releasing the pool's lock.
size_t
DescriptorPool::Tables::EstimateOwnedBytes(std::vector<const KVTx_MessageLite*>* messages) const {
  using internal::HashTableHeapBytes;
  using internal::StringHeapBytes;
  size_t total = sizeof(*this);
  total += files_being_built_.capacity() * sizeof(std::string);
  for (const std::string& name : files_being_built_) total += StringHeapBytes(name);
  for (const auto* bad : {&failed_database_files_, &failed_database_symbols_}) {
    total += HashTableHeapBytes(*bad);
    for (const std::string& name : *bad) total += StringHeapBytes(name);
  }
  total += HashTableHeapBytes(extendees_loaded_from_database_);
  // The well-known names are views of constant text: their keys own nothing.
  total += HashTableHeapBytes(well_known_types_);
  total += flat_allocations_.capacity() * sizeof(flat_allocations_[0]);
  for (const auto& block : flat_allocations_) total += block->EstimateOwnedBytes(messages);
  total += byte_allocations_.capacity() * sizeof(byte_allocations_[0]);
  for (const auto& block : byte_allocations_) {
    int32_t size;
    // Reads back the length that AllocateBytes stored at the front of the block, since the
    // unique_ptr itself knows only the address.
    std::memcpy(&size, block.get(), sizeof size);
    total += static_cast<size_t>(size);
  }
  total += HashTableHeapBytes(interned_feature_sets_);
  for (const auto& [key, features] : interned_feature_sets_) messages->push_back(features.get());
  total += HashTableHeapBytes(symbols_by_full_name_) + HashTableHeapBytes(files_by_name_);
  // The ordered map's nodes, at the size one entry takes in them.
  total += 32 * extensions_by_number_.size();
  total += checkpoints_.capacity() * sizeof(CheckPoint) +
           symbols_since_checkpoint_.capacity() * sizeof(Symbol) +
           files_since_checkpoint_.capacity() * sizeof(const FileDescriptor*) +
           extensions_since_checkpoint_.capacity() * sizeof(extensions_since_checkpoint_[0]);
  return total;
}

// Points the pool's database builds at the validation of the lookup that holds the lock.
class DescriptorPool::ScopedDeferral {
 public:
  // Saves the pointer that was set before and puts it back on destruction, so scopes can nest.
  // Declare it after the lock in the same block: locals are destroyed in reverse order, so the
  // pointer is then restored while the mutex is still held.
  ScopedDeferral(const DescriptorPool* pool, DeferredValidation* deferred)
      : pool_(pool), previous_(pool->deferred_validation_) {
    pool->deferred_validation_ = deferred;
  }
  ~ScopedDeferral() { pool_->deferred_validation_ = previous_; }
  ScopedDeferral(const ScopedDeferral&) = delete;
  ScopedDeferral& operator=(const ScopedDeferral&) = delete;

 private:
  const DescriptorPool* pool_;
  DeferredValidation* previous_;
};

Symbol DescriptorPool::Tables::FindSymbol(std::string_view full_name) const {
  auto it = symbols_by_full_name_.find(FullNameQuery{full_name});
  return it == symbols_by_full_name_.end() ? Symbol() : *it;
}

// Looks in the built symbols under a shared lock first, so that repeated lookups in a pool with a
// mutex do not block each other. On a miss it takes the exclusive lock and tries the pool's own
// tables, then the underlay, then the fallback database. These tables must be the ones belonging
// to pool, whose mutex guards them.
Symbol DescriptorPool::Tables::FindByNameHelper(const DescriptorPool* pool, std::string_view name) {
  if (pool->mutex_ != nullptr) {
    KVTx_corex::ReaderMutexLock lock(pool->mutex_.get());
    Symbol found = FindSymbol(name);
    if (!found.IsNull()) return found;
  }
  // Declared outside the locked block so that it outlives the lock and Validate can run after the
  // release. The early returns below leave before any database build has recorded something in it,
  // so its destructor finds an empty map.
  DeferredValidation deferred_validation(pool);
  Symbol found;
  {
    KVTx_corex::MutexLockMaybe lock(pool->mutex_.get());
    if (pool->fallback_database_ != nullptr) {
      // Failures noted by an earlier lookup are dropped, so a name the database could not supply
      // then does not count as failed now.
      failed_database_symbols_.clear();
      failed_database_files_.clear();
    }
    // The search is repeated because another thread may have built the symbol between the release
    // of the shared lock and the taking of this one.
    found = FindSymbol(name);
    if (!found.IsNull()) return found;
    if (pool->underlay_ != nullptr) {
      found = pool->underlay_->tables_->FindByNameHelper(pool->underlay_, name);
      if (!found.IsNull()) return found;
    }
    const ScopedDeferral deferral(pool, &deferred_validation);
    if (pool->TryFindSymbolInFallbackDatabase(name)) found = FindSymbol(name);
  }
  // Validate may itself look up a name in this pool and so take the mutex, which is why it runs
  // after the block above has released it. A file that fails validation makes this lookup return a
  // null symbol.
  return deferred_validation.Validate() ? found : Symbol();
}

const FileDescriptor* DescriptorPool::Tables::FindFile(std::string_view name) const {
  auto it = files_by_name_.find(name);
  return it == files_by_name_.end() ? nullptr : *it;
}

const FieldDescriptor* DescriptorPool::Tables::FindExtension(const Descriptor* extendee,
                                                             int number) const {
  auto it = extensions_by_number_.find({extendee, number});
  return it == extensions_by_number_.end() ? nullptr : it->second;
}

// Relies on the map being ordered by extendee first and number second, which puts the extensions
// of one message side by side. With keys (A,5), (A,9), (B,1), a call for A starts at (A,5), adds 5
// and 9, and stops at B. The output is appended in ascending number order.
void DescriptorPool::Tables::FindAllExtensions(const Descriptor* extendee,
                                               std::vector<const FieldDescriptor*>* output) const {
  for (auto it = extensions_by_number_.lower_bound({extendee, 0});
       it != extensions_by_number_.end() && it->first.first == extendee; ++it) {
    output->push_back(it->second);
  }
}

Descriptor::WellKnownType
DescriptorPool::Tables::WellKnownTypeOf(std::string_view full_name) const {
  auto it = well_known_types_.find(full_name);
  return it == well_known_types_.end() ? Descriptor::WELLKNOWNTYPE_UNSPECIFIED : it->second;
}

// Records how long each list is now; a rollback cuts the lists back to these lengths. Checkpoints
// nest. The outermost one finds the three logs empty, while an inner one opened after two symbols
// were logged stores 2 for them.
void DescriptorPool::Tables::AddCheckpoint() {
  checkpoints_.push_back({static_cast<int32_t>(flat_allocations_.size()),
                          static_cast<int32_t>(byte_allocations_.size()),
                          static_cast<int32_t>(symbols_since_checkpoint_.size()),
                          static_cast<int32_t>(files_since_checkpoint_.size()),
                          static_cast<int32_t>(extensions_since_checkpoint_.size())});
}

// Accepts everything added since the last checkpoint. While an outer checkpoint remains, the logs
// must be kept, because rolling that one back has to undo these additions as well. They are
// cleared once no checkpoint is left.
void DescriptorPool::Tables::ClearLastCheckpoint() {
  KVTX_PROTO_CHECK(!checkpoints_.empty(), "");
  checkpoints_.pop_back();
  if (checkpoints_.empty()) {
    symbols_since_checkpoint_.clear();
    files_since_checkpoint_.clear();
    extensions_since_checkpoint_.clear();
  }
}

// Undoes everything added since the last checkpoint and closes it. If the inner checkpoint stored
// 2 pending symbols and a third was added, only the entry at index 2 is erased and the log shrinks
// to 2, leaving the first two to the outer checkpoint. Interned feature sets are not rolled back.
void DescriptorPool::Tables::RollbackToLastCheckpoint(DeferredValidation& deferred_validation) {
  KVTX_PROTO_CHECK(!checkpoints_.empty(), "");
  const CheckPoint& checkpoint = checkpoints_.back();
  // Pending validations go first. They are keyed by the file descriptor, and Validate would read
  // the file's edition and name through that pointer after its block had been freed.
  for (size_t i = checkpoint.pending_files_before; i < files_since_checkpoint_.size(); ++i) {
    deferred_validation.RollbackFile(files_since_checkpoint_[i]);
  }
  for (size_t i = checkpoint.pending_symbols_before; i < symbols_since_checkpoint_.size(); ++i) {
    symbols_by_full_name_.erase(FullNameQuery{symbols_since_checkpoint_[i].full_name()});
  }
  for (size_t i = checkpoint.pending_files_before; i < files_since_checkpoint_.size(); ++i) {
    files_by_name_.erase(std::string_view(files_since_checkpoint_[i]->name()));
  }
  for (size_t i = checkpoint.pending_extensions_before; i < extensions_since_checkpoint_.size();
       ++i) {
    extensions_by_number_.erase(extensions_since_checkpoint_[i]);
  }
  symbols_since_checkpoint_.resize(checkpoint.pending_symbols_before);
  files_since_checkpoint_.resize(checkpoint.pending_files_before);
  extensions_since_checkpoint_.resize(checkpoint.pending_extensions_before);
  // The blocks go last: the keys erased above are read out of the descriptors in them.
  flat_allocations_.resize(checkpoint.flat_allocations_before);
  byte_allocations_.resize(checkpoint.byte_allocations_before);
  // The checkpoint reference points into this vector, so the entry can be removed only after its
  // last use.
  checkpoints_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Deferred validation

DescriptorPool::DeferredValidation::DeferredValidation(const DescriptorPool* pool)
    : DeferredValidation(pool, pool->default_error_collector_) {}

DescriptorPool::DeferredValidation::DeferredValidation(const DescriptorPool* pool,
                                                       ErrorCollector* error_collector)
    : pool_(pool), error_collector_(error_collector) {
  // One record is made in advance, and CreateProto hands it out on its first call.
  protos_.push_back(std::make_unique<FileDescriptorProto>());
}

// Whoever records lifetimes must call Validate or roll the file back before this object goes away.
// Otherwise the process stops here, so that features do not go unchecked unnoticed.
DescriptorPool::DeferredValidation::~DeferredValidation() {
  KVTX_PROTO_CHECK(lifetimes_info_map_.empty(),
                   "DeferredValidation destroyed with unvalidated features");
}

void DescriptorPool::DeferredValidation::ValidateFeatureLifetimes(const FileDescriptor* file,
                                                                  LifetimesInfo info) {
  lifetimes_info_map_[file].push_back(info);
}

void DescriptorPool::DeferredValidation::RollbackFile(const FileDescriptor* file) {
  lifetimes_info_map_.erase(file);
}

// The records are held through unique_ptr, so a returned reference stays good when the vector
// grows. They live until this object is destroyed, which is after Validate has passed its infos to
// the error collector.
FileDescriptorProto& DescriptorPool::DeferredValidation::CreateProto() {
  // The spare record first; every later one is new, so earlier views stay valid.
  if (!spare_taken_) {
    spare_taken_ = true;
    return *protos_[0];
  }
  protos_.push_back(std::make_unique<FileDescriptorProto>());
  return *protos_.back();
}

// Checks all recorded features and returns false if at least one has an error. The loop goes on
// after the first error so that the collector hears about the rest. With nothing recorded it
// returns at once, without looking up the feature-set type. Call it without holding the pool's
// mutex, because that lookup takes it.
bool DescriptorPool::DeferredValidation::Validate() {
  if (lifetimes_info_map_.empty()) return true;
  // The feature-set type may be the pool's own, its underlay's, or one the pool has not loaded.
  const Descriptor* const feature_set =
      pool_->tables_->FindByNameHelper(pool_, "proto2.FeatureSet").descriptor();
  bool ok = true;
  for (const auto& [file, infos] : lifetimes_info_map_) {
    // Warnings are reported only for files named through AddDirectInputFile; errors are reported
    // for the others too.
    const bool report_warnings = pool_->direct_input_files_.contains(file->name());
    for (const LifetimesInfo& info : infos) {
      const FeatureResolver::ValidationResults results = FeatureResolver::ValidateFeatureLifetimes(
          static_cast<Edition>(file->edition()), *info.proto_features, feature_set);
      ok = ok && results.errors.empty();
      // Without a collector the errors still count towards the result; they are just not reported.
      if (error_collector_ == nullptr) continue;
      for (const std::string& error : results.errors) {
        error_collector_->RecordError(info.filename, info.full_name, info.proto,
                                      ErrorCollector::NAME, error);
      }
      if (!report_warnings) continue;
      for (const std::string& warning : results.warnings) {
        error_collector_->RecordWarning(info.filename, info.full_name, info.proto,
                                        ErrorCollector::NAME, warning);
      }
    }
  }
  // Emptying the map marks the work as done, which the destructor checks.
  lifetimes_info_map_.clear();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// The pool

// Memoised projections, keyed by the descriptor and the projection's tag. The lock-free map
// serialises its own writers; the memo mutex keeps the insert step of MemoizeProjection one
// critical section per pool whatever the map does inside.
class DescriptorPool::MemoTable {
 public:
  using Key = std::pair<const void*, const void*>;
  struct KeyHash {
    size_t operator()(const Key& key) const { return KVTx_corex::HashOf(key); }
  };

  // Takes no mutex of its own and leaves concurrent access to the lock-free map. Null means that
  // nothing has been stored for this descriptor and tag yet.
  const MemoBase* Find(const Key& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it.value().get();
  }

  // The first memo stored for a key wins. If two threads compute the same projection, both get the
  // stored object back, so callers must use the returned pointer and not the one they passed in.
  const MemoBase* Insert(const Key& key, std::unique_ptr<MemoBase> memo) {
    KVTx_corex::MutexLock lock(&mutex_);
    // A result that loses stays in `memo` and is destroyed on return.
    return map_.insert(key, std::move(memo)).first.value().get();
  }

 private:
  KVTx_corex::Mutex mutex_;
  zvk::LockFreeHashMap<Key, std::unique_ptr<MemoBase>, KeyHash> map_{16};
};

DescriptorPool::DescriptorPool()
    : tables_(std::make_unique<Tables>()), memo_table_(std::make_unique<MemoTable>()) {}

// Of the three constructors, this one alone creates a mutex, because lookups here can add files to
// the tables. In the other pools mutex_ is null and MutexLockMaybe locks nothing. The database and
// the collector are kept as plain pointers, so they must outlive the pool's use of them.
DescriptorPool::DescriptorPool(DescriptorDatabase* fallback_database,
                               ErrorCollector* error_collector)
    : mutex_(std::make_unique<KVTx_corex::Mutex>()), fallback_database_(fallback_database),
      default_error_collector_(error_collector), tables_(std::make_unique<Tables>()),
      memo_table_(std::make_unique<MemoTable>()) {}

// The underlay is borrowed, not owned, and must outlive this pool. Lookups consult it after this
// pool's own tables, so a name found here hides the same name there.
DescriptorPool::DescriptorPool(const DescriptorPool* underlay)
    : underlay_(underlay), tables_(std::make_unique<Tables>()),
      memo_table_(std::make_unique<MemoTable>()) {}

DescriptorPool::~DescriptorPool() = default;

const DescriptorPool::MemoBase* DescriptorPool::FindMemo(const void* descriptor,
                                                         const void* tag) const {
  return memo_table_->Find({descriptor, tag});
}

const DescriptorPool::MemoBase* DescriptorPool::InsertMemo(const void* descriptor, const void* tag,
                                                           std::unique_ptr<MemoBase> memo) const {
  return memo_table_->Insert({descriptor, tag}, std::move(memo));
}

// The lock covers only the walk over the tables, where the messages are collected. Measuring them
// can take longer, so it is done after the release to avoid holding up lookups.
size_t DescriptorPool::GetEstimatedOwnedMemoryBytesSize() const {
  size_t total = 0;
  std::vector<const KVTx_MessageLite*> messages;
  {
    KVTx_corex::MutexLockMaybe lock(mutex_.get());
    total += internal::HashTableHeapBytes(direct_input_files_);
    for (const auto& [name, is_error] : direct_input_files_) {
      total += internal::StringHeapBytes(name);
    }
    if (tables_ != nullptr) total += tables_->EstimateOwnedBytes(&messages);
  }
  // Outside the lock: these objects live as long as the pool and are not changed after build.
  for (const KVTx_MessageLite* message : messages) {
    total += internal::MessageLiteSpaceUsedLong(*message);
  }
  return total + 256;
}

EncodedDescriptorDatabase* DescriptorPool::internal_generated_database() {
  // Allocated once and never deleted, so it can still be used while other static objects are being
  // destroyed at exit. The language makes the initialisation run once even when threads race.
  static EncodedDescriptorDatabase* const database = new EncodedDescriptorDatabase();
  return database;
}

DescriptorPool* DescriptorPool::internal_generated_pool() {
  static DescriptorPool* const pool = [] {
    auto* generated = new DescriptorPool(internal_generated_database(), nullptr);
    // Generated files were checked when they were compiled.
    generated->enforce_dependencies_ = false;
    return generated;
  }();
  return pool;
}

const DescriptorPool* DescriptorPool::generated_pool() {
  // The runtime's own schema files go first: every other file's options and features are
  // interpreted against them.
  [[maybe_unused]] static const bool runtime_files_assigned = [] {
    DescriptorProto::default_instance().GetMetadata();
    pb::CppFeatures::default_instance().GetMetadata();
    pb::InternalFieldOptions::default_instance().GetMetadata();
    return true;
  }();
  return internal_generated_pool();
}

void DescriptorPool::PreloadGeneratedDescriptors() {
  MessageFactory::InternalRegisterAllDescriptors();
}

// Registers only the encoded bytes with the database. The descriptors are built later, when a
// lookup in the generated pool misses its tables and turns to the database. The mutex is the one
// those lookups hold while they query it. A file the database refuses stops the process.
void DescriptorPool::InternalAddGeneratedFile(const void* encoded_file_descriptor, int size) {
  DescriptorPool* pool = internal_generated_pool();
  KVTx_corex::MutexLock lock(pool->mutex_.get());
  KVTX_PROTO_CHECK(internal_generated_database()->Add(encoded_file_descriptor, size),
                   "GeneratedDatabase()->Add(encoded_file_descriptor, size)");
}

namespace {

struct CaseInsensitiveNames {
  KVTx_corex::Mutex mutex;
  KVTx_corex::flat_hash_set<std::string, CaseInsensitiveHash, CaseInsensitiveComparison> names;
};

CaseInsensitiveNames& GeneratedTypeNames() {
  static CaseInsensitiveNames* const names = new CaseInsensitiveNames();
  return *names;
}

}  // namespace

void DescriptorPool::InternalRegisterCaseInsensitiveGeneratedTypeName(std::string_view name) {
  CaseInsensitiveNames& registry = GeneratedTypeNames();
  KVTx_corex::MutexLock lock(&registry.mutex);
  // The set compares without regard to case, so the first spelling registered is kept: after
  // "pkg.Foo", a call with "pkg.FOO" changes nothing. Checking first also avoids building a string
  // for a name already present.
  if (!registry.names.contains(name)) registry.names.emplace(name);
}

bool DescriptorPool::InternalFindCaseInsensitiveGeneratedTypeName(std::string_view name,
                                                                  std::string* out) {
  {
    CaseInsensitiveNames& registry = GeneratedTypeNames();
    KVTx_corex::MutexLock lock(&registry.mutex);
    auto it = registry.names.find(name);
    if (it != registry.names.end()) {
      *out = *it;
      return true;
    }
  }
  if (!internal_generated_database()->FindNameCaseInsensitive(name, out)) return false;
  // Stores the spelling found in the database, so the next lookup in whatever case is answered
  // from the registry.
  InternalRegisterCaseInsensitiveGeneratedTypeName(*out);
  return true;
}

// Searches the pool's own files, then the underlay, then the fallback database, whose file is
// built on the spot. It takes the exclusive lock from the start, unlike the symbol lookup, which
// tries a shared lock first. As there, validation waits until the lock is released.
const FileDescriptor* DescriptorPool::FindFileByName(std::string_view name) const {
  DeferredValidation deferred_validation(this);
  const FileDescriptor* result = nullptr;
  {
    KVTx_corex::MutexLockMaybe lock(mutex_.get());
    if (fallback_database_ != nullptr) {
      tables_->failed_database_symbols_.clear();
      tables_->failed_database_files_.clear();
    }
    if (const FileDescriptor* file = tables_->FindFile(name)) return file;
    if (underlay_ != nullptr) {
      if (const FileDescriptor* file = underlay_->FindFileByName(name)) return file;
    }
    const ScopedDeferral deferral(this, &deferred_validation);
    if (TryFindFileInFallbackDatabase(name)) result = tables_->FindFile(name);
  }
  return deferred_validation.Validate() ? result : nullptr;
}

const FileDescriptor* DescriptorPool::FindFileContainingSymbol(std::string_view symbol_name) const {
  DeferredValidation deferred_validation(this);
  Symbol found;
  {
    KVTx_corex::MutexLockMaybe lock(mutex_.get());
    if (fallback_database_ != nullptr) {
      tables_->failed_database_symbols_.clear();
      tables_->failed_database_files_.clear();
    }
    found = tables_->FindSymbol(symbol_name);
    if (!found.IsNull()) return found.GetFile();
    if (underlay_ != nullptr) {
      if (const FileDescriptor* file = underlay_->FindFileContainingSymbol(symbol_name)) {
        return file;
      }
    }
    const ScopedDeferral deferral(this, &deferred_validation);
    if (TryFindSymbolInFallbackDatabase(symbol_name)) found = tables_->FindSymbol(symbol_name);
  }
  if (!deferred_validation.Validate()) return nullptr;
  // Validation also succeeds when nothing was built, so a null symbol has to be handled separately
  // from a failed check.
  return found.IsNull() ? nullptr : found.GetFile();
}

const Descriptor* DescriptorPool::FindMessageTypeByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).descriptor();
}

const FieldDescriptor* DescriptorPool::FindFieldByName(std::string_view name) const {
  const FieldDescriptor* field = tables_->FindByNameHelper(this, name).field_descriptor();
  // Ordinary fields and extensions are stored as the same kind of symbol, so the kind must be
  // checked here. The name of an extension gives null from this method and is found by
  // FindExtensionByName instead.
  return field != nullptr && !field->is_extension() ? field : nullptr;
}

const FieldDescriptor* DescriptorPool::FindExtensionByName(std::string_view name) const {
  const FieldDescriptor* field = tables_->FindByNameHelper(this, name).field_descriptor();
  return field != nullptr && field->is_extension() ? field : nullptr;
}

const OneofDescriptor* DescriptorPool::FindOneofByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).oneof_descriptor();
}

const EnumDescriptor* DescriptorPool::FindEnumTypeByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).enum_descriptor();
}

const EnumValueDescriptor* DescriptorPool::FindEnumValueByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).enum_value_descriptor();
}

const ServiceDescriptor* DescriptorPool::FindServiceByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).service_descriptor();
}

const MethodDescriptor* DescriptorPool::FindMethodByName(std::string_view name) const {
  return tables_->FindByNameHelper(this, name).method_descriptor();
}

const FieldDescriptor* DescriptorPool::FindExtensionByNumber(const Descriptor* extendee,
                                                             int number) const {
  // A message that declares no extension ranges cannot be extended, so the answer is given without
  // taking a lock or asking the database.
  if (extendee->extension_range_count() == 0) return nullptr;
  if (mutex_ != nullptr) {
    KVTx_corex::ReaderMutexLock lock(mutex_.get());
    if (const FieldDescriptor* found = tables_->FindExtension(extendee, number)) return found;
  }
  DeferredValidation deferred_validation(this);
  const FieldDescriptor* result = nullptr;
  {
    KVTx_corex::MutexLockMaybe lock(mutex_.get());
    // Searched again under the exclusive lock, as another thread may have added the extension
    // since the shared lock was released.
    if (const FieldDescriptor* found = tables_->FindExtension(extendee, number)) return found;
    if (underlay_ != nullptr) {
      if (const FieldDescriptor* found = underlay_->FindExtensionByNumber(extendee, number)) {
        return found;
      }
    }
    if (fallback_database_ == nullptr) return nullptr;
    const ScopedDeferral deferral(this, &deferred_validation);
    if (TryFindExtensionInFallbackDatabase(extendee, number)) {
      result = tables_->FindExtension(extendee, number);
    }
  }
  return deferred_validation.Validate() ? result : nullptr;
}

// Returns true if a new file was built, after which the caller must look in the tables again. The
// caller must hold the mutex and have a ScopedDeferral in place, because deferred_validation_ is
// dereferenced without a check. If the file named by the database is already in the tables, it is
// not built a second time and the result is false.
bool DescriptorPool::TryFindExtensionInFallbackDatabase(const Descriptor* extendee,
                                                        int number) const {
  if (fallback_database_ == nullptr) return false;
  FileDescriptorProto& proto = deferred_validation_->CreateProto();
  return fallback_database_->FindFileContainingExtension(std::string(extendee->full_name()), number,
                                                         &proto) &&
         tables_->FindFile(proto.name()) == nullptr && BuildFileFromDatabase(proto) != nullptr;
}

const FieldDescriptor*
DescriptorPool::InternalFindExtensionByNumberNoLock(const Descriptor* extendee, int number) const {
  if (extendee->extension_range_count() == 0) return nullptr;
  if (const FieldDescriptor* found = tables_->FindExtension(extendee, number)) return found;
  return underlay_ != nullptr ? underlay_->InternalFindExtensionByNumberNoLock(extendee, number)
                              : nullptr;
}

const FieldDescriptor*
DescriptorPool::FindExtensionByPrintableName(const Descriptor* extendee,
                                             std::string_view printable_name) const {
  if (extendee->extension_range_count() == 0) return nullptr;
  const FieldDescriptor* field = FindExtensionByName(printable_name);
  // The name may belong to an extension of some other message, so the extendee is compared too. On
  // a mismatch the search goes on to the message-set form below.
  if (field != nullptr && field->containing_type() == extendee) return field;
  if (!extendee->options().message_set_wire_format()) return nullptr;
  // A message-set extension prints under its type's name.
  const Descriptor* type = FindMessageTypeByName(printable_name);
  return type == nullptr ? nullptr : internal::FindMessageSetItemExtension(type, extendee);
}

namespace internal {

// Finds the extension that a message type declares inside itself to be an item of a message set.
// If Foo contains "extend Set { optional Foo ext = 100; }", the call with Foo and Set returns
// Foo.ext. The extension must be singular, not required, and of type item itself; others are
// passed over.
const FieldDescriptor* FindMessageSetItemExtension(const Descriptor* item,
                                                   const Descriptor* extendee) {
  for (int i = 0; i < item->extension_count(); ++i) {
    const FieldDescriptor* extension = item->extension(i);
    if (extension->containing_type() == extendee &&
        extension->type() == FieldDescriptor::TYPE_MESSAGE && !extension->is_required() &&
        !extension->is_repeated() && extension->message_type() == item) {
      return extension;
    }
  }
  return nullptr;
}

}  // namespace internal

void DescriptorPool::FindAllExtensions(const Descriptor* extendee,
                                       std::vector<const FieldDescriptor*>* output) const {
  DeferredValidation deferred_validation(this);
  // Results are gathered here first, so that output stays unchanged if validation fails.
  std::vector<const FieldDescriptor*> found;
  {
    KVTx_corex::MutexLockMaybe lock(mutex_.get());
    if (fallback_database_ != nullptr) {
      tables_->failed_database_symbols_.clear();
      tables_->failed_database_files_.clear();
      // The database is asked for the full list once per extendee; later calls rely on the tables.
      if (!tables_->extendees_loaded_from_database_.contains(extendee)) {
        std::vector<int> numbers;
        // A database that cannot list them is asked again by the next call.
        if (fallback_database_->FindAllExtensionNumbers(extendee->full_name(), &numbers)) {
          const ScopedDeferral deferral(this, &deferred_validation);
          for (const int number : numbers) {
            if (tables_->FindExtension(extendee, number) == nullptr) {
              TryFindExtensionInFallbackDatabase(extendee, number);
            }
          }
          // Marked as loaded even if some of the numbers could not be built, so those are not
          // tried again by later calls to this method.
          tables_->extendees_loaded_from_database_.insert(extendee);
        }
      }
    }
    tables_->FindAllExtensions(extendee, &found);
    // The underlay's extensions follow the pool's own, so numbers ascend within each pool but not
    // across the whole list.
    if (underlay_ != nullptr) underlay_->FindAllExtensions(extendee, &found);
  }
  if (!deferred_validation.Validate()) return;
  output->insert(output->end(), found.begin(), found.end());
}

// Asks both the database and the underlay, since |= does not short-circuit, and returns true if
// either could answer. Services in files built into this pool's own tables are not listed from
// there, and a name known to both sources can appear twice.
bool DescriptorPool::FindAllServiceNames(std::vector<std::string>* output) const {
  bool answered = false;
  if (fallback_database_ != nullptr) answered |= fallback_database_->FindAllServiceNames(output);
  if (underlay_ != nullptr) answered |= underlay_->FindAllServiceNames(output);
  return answered;
}

// Looks only in this pool's own tables. Neither the underlay nor the database is asked, so the
// call never causes a file to be built.
bool DescriptorPool::InternalIsFileLoaded(std::string_view filename) const {
  KVTx_corex::MutexLockMaybe lock(mutex_.get());
  return tables_->FindFile(filename) != nullptr;
}

void DescriptorPool::AddDirectInputFile(std::string_view file_name, bool unused_import_is_error) {
  // A second call with the same file name replaces the earlier flag.
  direct_input_files_[std::string(file_name)] = unused_import_is_error;
}

void DescriptorPool::ClearDirectInputFiles() {
  direct_input_files_.clear();
}

// Tells whether some enclosing scope of name is already built as something other than a package.
// For "pkg.Msg.Inner", "pkg" is a package and the walk goes on; "pkg.Msg" is a message, so the
// result is true. The full name itself is not looked up. An unknown prefix ends the walk, and the
// underlay is then asked about the whole name.
bool DescriptorPool::IsSubSymbolOfBuiltType(std::string_view name) const {
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
    const Symbol prefix = tables_->FindSymbol(name.substr(0, dot));
    if (prefix.IsNull()) break;
    if (!prefix.IsPackage()) return true;
  }
  return underlay_ != nullptr && underlay_->IsSubSymbolOfBuiltType(name);
}

Symbol DescriptorPool::CrossLinkOnDemandHelper(std::string_view name, bool expecting_enum) const {
  // References may be written fully qualified with a leading dot, while the tables store names
  // without it: ".pkg.Msg" is looked up as "pkg.Msg". The placeholder below still receives the
  // name as it was given.
  const std::string_view full_name = !name.empty() && name[0] == '.' ? name.substr(1) : name;
  const Symbol found = tables_->FindByNameHelper(this, full_name);
  if (!found.IsNull()) return found;
  // A type nobody defines still gets a descriptor, as an unknown dependency would.
  KVTx_corex::MutexLockMaybe lock(mutex_.get());
  return NewPlaceholder(name, expecting_enum ? PLACEHOLDER_ENUM : PLACEHOLDER_MESSAGE);
}

}  // namespace KVTx_proto2
