#pragma once

// The machinery under descriptors, for the builder and the pool: symbols and the keys of the
// tables that hold them, per-file lookup tables, the pool's tables with their check-points, and
// the flat allocator that carves every descriptor of a file out of one block.

#include "corelib/base/call_once.h"
#include "corelib/container/btree_map.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/hash/hash.h"
#include "corelib/synchronization/mutex.h"
#include "messages/check_failure.h"
#include "messages/full/descriptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

namespace internal {
// The heap array behind a hash table, as the memory estimate counts it: nothing while the
// table is empty or keeps its one element inside itself.
template <typename Table>
size_t HashTableHeapBytes(const Table& table) {
  namespace ci = KVTx_corex::container_internal;
  using Slot = typename Table::policy_type::slot_type;
  constexpr bool kInline = sizeof(Slot) <= ci::kSooSlotSize && alignof(Slot) <= ci::kSooSlotAlign;
  const size_t capacity = table.capacity();
  if (capacity == 0 || (kInline && capacity == 1)) return 0;
  return ci::RawHashSetLayout(capacity, sizeof(Slot), alignof(Slot)).alloc_size();
}
// A string's own heap block: its capacity once its characters no longer fit inside it.
inline size_t StringHeapBytes(const std::string& s) {
  const char* object = reinterpret_cast<const char*>(&s);
  const bool inside = s.data() >= object && s.data() < object + sizeof(s);
  return inside ? 0 : s.capacity();
}

// The extension by which a MessageSet of type `extendee` carries items of type `item`: declared
// inside `item`, a singular message of that very type. Null when there is none.
const FieldDescriptor* FindMessageSetItemExtension(const Descriptor* item,
                                                   const Descriptor* extendee);

// A proper prefix of a package registered as a symbol of its own ("a" and "a.b" of "a.b.c").
struct SubpackageRecord {
  uint8_t symbol_type;
  int32_t prefix_length;
  const FileDescriptor* file;
};
}  // namespace internal

// One pointer to an object whose first byte is its kind.
class Symbol {
 public:
  enum Type : uint8_t {
    NULL_SYMBOL = 0,
    MESSAGE = 1,
    FIELD = 2,
    ONEOF = 3,
    ENUM = 4,
    ENUM_VALUE = 5,
    ENUM_VALUE_OTHER_PARENT = 6,
    SERVICE = 7,
    METHOD = 8,
    FULL_PACKAGE = 9,
    SUB_PACKAGE = 10,
  };

  Symbol() : ptr_(&kNullKind) {}
  explicit Symbol(const Descriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const FieldDescriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const OneofDescriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const EnumDescriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const ServiceDescriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const MethodDescriptor* d) : ptr_(&d->symbol_type_) {}
  explicit Symbol(const internal::SubpackageRecord* r) : ptr_(&r->symbol_type) {}
  // The value filed beside its enum (kind 5) or beneath it (kind 6).
  static Symbol EnumValue(const EnumValueDescriptor* value, bool under_enum) {
    return Symbol(under_enum ? &value->symbol_type_under_enum_ : &value->symbol_type_);
  }
  // The package of the first file of that package built in a pool.
  static Symbol Package(const FileDescriptor* file) { return Symbol(&file->symbol_type_); }

  Type type() const { return static_cast<Type>(*ptr_); }
  bool IsNull() const { return type() == NULL_SYMBOL; }
  bool IsPackage() const { return type() == FULL_PACKAGE || type() == SUB_PACKAGE; }
  bool operator==(const Symbol& other) const { return ptr_ == other.ptr_; }

  const Descriptor* descriptor() const { return As<Descriptor>(MESSAGE); }
  const FieldDescriptor* field_descriptor() const { return As<FieldDescriptor>(FIELD); }
  const OneofDescriptor* oneof_descriptor() const { return As<OneofDescriptor>(ONEOF); }
  const EnumDescriptor* enum_descriptor() const { return As<EnumDescriptor>(ENUM); }
  // Either kind of enum value entry; null for anything else.
  const EnumValueDescriptor* enum_value_descriptor() const {
    if (type() == ENUM_VALUE) return reinterpret_cast<const EnumValueDescriptor*>(ptr_);
    if (type() == ENUM_VALUE_OTHER_PARENT) {
      return reinterpret_cast<const EnumValueDescriptor*>(ptr_ - 1);
    }
    return nullptr;
  }
  const ServiceDescriptor* service_descriptor() const { return As<ServiceDescriptor>(SERVICE); }
  const MethodDescriptor* method_descriptor() const { return As<MethodDescriptor>(METHOD); }
  const FileDescriptor* package_file_descriptor() const { return As<FileDescriptor>(FULL_PACKAGE); }
  const internal::SubpackageRecord* sub_package_file_descriptor() const {
    return As<internal::SubpackageRecord>(SUB_PACKAGE);
  }

  // Fatal for the null symbol and for an enum value's entry beneath its enum.
  std::string_view full_name() const;
  // The scope the symbol is filed under and its short name.
  std::pair<const void*, std::string_view> parent_name_key() const;
  const FileDescriptor* GetFile() const;

  // Visibility of messages and enums across files: the written keyword, else the file default
  // resolved for the element. Every other kind is VISIBILITY_UNSET.
  SymbolVisibility GetEffectiveVisibility() const;
  bool IsVisibleFrom(const FileDescriptor* file) const;
  // Why `file` may not name this symbol; `usage` says how it was named (may be empty).
  std::string GetVisibilityError(const FileDescriptor* file, std::string_view usage) const;

 private:
  explicit Symbol(const uint8_t* ptr) : ptr_(ptr) {}
  template <typename T>
  const T* As(Type kind) const {
    return type() == kind ? reinterpret_cast<const T*>(ptr_) : nullptr;
  }

  static const uint8_t kNullKind;
  const uint8_t* ptr_;
};

// Query keys: probe a table without making a symbol.
struct FullNameQuery {
  std::string_view query;
};
struct ParentNameQuery {
  std::pair<const void*, std::string_view> query;
};
// Matches only an ordinary field (not an extension) of the message `parent`.
struct ParentNameFieldQuery {
  const Descriptor* parent;
  std::string_view name;
};
struct ParentNumberQuery {
  std::pair<const void*, int> query;
};

struct SymbolByFullNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    return KVTx_corex::Hash<std::string_view>{}(name);
  }
  size_t operator()(FullNameQuery q) const { return (*this)(q.query); }
  size_t operator()(Symbol s) const { return (*this)(s.full_name()); }
};
struct SymbolByFullNameEq {
  using is_transparent = void;
  static std::string_view Key(std::string_view name) { return name; }
  static std::string_view Key(FullNameQuery q) { return q.query; }
  static std::string_view Key(Symbol s) { return s.full_name(); }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return Key(a) == Key(b);
  }
};

struct SymbolByParentHash {
  using is_transparent = void;
  size_t operator()(const std::pair<const void*, std::string_view>& key) const {
    return KVTx_corex::Hash<std::pair<const void*, std::string_view>>{}(key);
  }
  size_t operator()(ParentNameQuery q) const { return (*this)(q.query); }
  size_t operator()(ParentNameFieldQuery q) const {
    return (*this)(std::pair<const void*, std::string_view>(q.parent, q.name));
  }
  size_t operator()(Symbol s) const { return (*this)(s.parent_name_key()); }
};
struct SymbolByParentEq {
  using is_transparent = void;
  bool operator()(Symbol a, Symbol b) const { return a.parent_name_key() == b.parent_name_key(); }
  bool operator()(Symbol a, ParentNameQuery q) const { return a.parent_name_key() == q.query; }
  bool operator()(ParentNameQuery q, Symbol a) const { return (*this)(a, q); }
  bool operator()(Symbol a, ParentNameFieldQuery q) const;
  bool operator()(ParentNameFieldQuery q, Symbol a) const { return (*this)(a, q); }
};

// Files by file name, messages by short name.
template <typename DescriptorT>
struct DescriptorsByNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    return KVTx_corex::Hash<std::string_view>{}(name);
  }
  size_t operator()(const DescriptorT* d) const { return (*this)(std::string_view(d->name())); }
};
template <typename DescriptorT>
struct DescriptorsByNameEq {
  using is_transparent = void;
  static std::string_view Key(std::string_view name) { return name; }
  static std::string_view Key(const DescriptorT* d) { return d->name(); }
  bool operator()(const DescriptorT* a, const DescriptorT* b) const {
    return a == b || Key(a) == Key(b);
  }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return Key(a) == Key(b);
  }
};

// Fields by (containing message, number), enum values by (enum, number).
struct ParentNumberHash {
  using is_transparent = void;
  static std::pair<const void*, int> Key(const FieldDescriptor* f) {
    return {f->containing_type(), f->number()};
  }
  static std::pair<const void*, int> Key(const EnumValueDescriptor* v) {
    return {v->type(), v->number()};
  }
  static std::pair<const void*, int> Key(ParentNumberQuery q) { return q.query; }
  template <typename T>
  size_t operator()(const T& t) const {
    return KVTx_corex::Hash<std::pair<const void*, int>>{}(Key(t));
  }
};
struct ParentNumberEq {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return ParentNumberHash::Key(a) == ParentNumberHash::Key(b);
  }
};

// Generated type names found regardless of case, with '.' and '_' taken as one character.
struct CaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct CaseInsensitiveComparison {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// The lookup tables of one file's scopes.
class FileDescriptorTables {
 public:
  FileDescriptorTables();
  FileDescriptorTables(const FileDescriptorTables&) = delete;
  FileDescriptorTables& operator=(const FileDescriptorTables&) = delete;
  ~FileDescriptorTables();

  // Shared by every placeholder file.
  static const FileDescriptorTables& GetEmptyInstance();

  // Filing, by the builder. Each answers false for a clash and changes nothing then.
  bool AddAliasUnderParent(const void* parent, std::string_view name, Symbol symbol);
  bool AddFieldByNumber(FieldDescriptor* field);
  bool AddEnumValueByNumber(EnumValueDescriptor* value);
  void FinalizeTables() {}

  // The heap bytes of these tables' hash arrays (and of the path keys), for the pool's memory
  // estimate; maps built lazily count once they exist.
  size_t EstimateHeapBytes() const;

  Symbol FindNestedSymbol(const void* parent, std::string_view name) const;
  // An ordinary field of `parent` only.
  const FieldDescriptor* FindFieldByName(const Descriptor* parent, std::string_view name) const;
  const FieldDescriptor* FindFieldByNumber(const Descriptor* parent, int number) const;
  // `file` is the file these tables belong to; its fields are walked in declaration order.
  const FieldDescriptor* FindFieldByLowercaseName(const FileDescriptor* file, const void* parent,
                                                  std::string_view lowercase_name) const;
  const FieldDescriptor* FindFieldByCamelcaseName(const FileDescriptor* file, const void* parent,
                                                  std::string_view camelcase_name) const;
  const EnumValueDescriptor* FindEnumValueByNumber(const EnumDescriptor* parent, int number) const;
  const EnumValueDescriptor* FindEnumValueByNumberCreatingIfUnknown(const EnumDescriptor* parent,
                                                                    int number) const;
  // The location of exactly `path`, from `info` (read on the first call only).
  const SourceCodeInfo_Location* GetSourceLocation(const std::vector<int>& path,
                                                   const SourceCodeInfo* info) const;

  // The scope the name maps file a field under: an extension's scope (or its file), an
  // ordinary field's message.
  static const void* FindParentForFieldsByMap(const FieldDescriptor* field);

 private:
  using FieldsByNameMap =
      KVTx_corex::flat_hash_map<std::pair<const void*, std::string_view>, const FieldDescriptor*>;
  const FieldsByNameMap& FieldsByLowercaseNames(const FileDescriptor* file) const;
  const FieldsByNameMap& FieldsByCamelcaseNames(const FileDescriptor* file) const;
  static void FieldsByLowercaseNamesLazyInitStatic(const FileDescriptorTables* tables,
                                                   const FileDescriptor* file);
  static void FieldsByCamelcaseNamesLazyInitStatic(const FileDescriptorTables* tables,
                                                   const FileDescriptor* file);
  // Build the index and publish it; run once, under the index's once-flag.
  const FieldsByNameMap* FieldsByLowercaseNamesLazyInitInternal(const FileDescriptor* file) const;
  const FieldsByNameMap* FieldsByCamelcaseNamesLazyInitInternal(const FileDescriptor* file) const;

  KVTx_corex::flat_hash_set<Symbol, SymbolByParentHash, SymbolByParentEq> symbols_by_parent_;
  mutable KVTx_corex::once_flag fields_by_lowercase_name_once_;
  mutable KVTx_corex::once_flag fields_by_camelcase_name_once_;
  mutable std::atomic<const FieldsByNameMap*> fields_by_lowercase_name_{nullptr};
  mutable std::atomic<const FieldsByNameMap*> fields_by_camelcase_name_{nullptr};
  KVTx_corex::flat_hash_set<const FieldDescriptor*, ParentNumberHash, ParentNumberEq>
      fields_by_number_;
  KVTx_corex::flat_hash_set<const EnumValueDescriptor*, ParentNumberHash, ParentNumberEq>
      enum_values_by_number_;
  mutable KVTx_corex::flat_hash_set<const EnumValueDescriptor*, ParentNumberHash, ParentNumberEq>
      unknown_enum_values_by_number_;
  mutable KVTx_corex::once_flag locations_by_path_once_;
  mutable KVTx_corex::flat_hash_map<std::string, const SourceCodeInfo_Location*> locations_by_path_;
  mutable KVTx_corex::Mutex unknown_enum_values_mu_;
};

namespace internal {

// The regions of a flat block, in block order. Everything that needs no destructor (the
// descriptors themselves, their arrays and name texts) shares the byte region, 8-aligned.
inline constexpr int kFlatRegionCount = 14;
template <typename T>
constexpr int FlatRegionOf() {
  if constexpr (std::is_same_v<T, std::string>)
    return 1;
  else if constexpr (std::is_same_v<T, SourceCodeInfo>)
    return 2;
  else if constexpr (std::is_same_v<T, FileDescriptorTables>)
    return 3;
  else if constexpr (std::is_same_v<T, FeatureSet>)
    return 4;
  else if constexpr (std::is_same_v<T, MessageOptions>)
    return 5;
  else if constexpr (std::is_same_v<T, FieldOptions>)
    return 6;
  else if constexpr (std::is_same_v<T, EnumOptions>)
    return 7;
  else if constexpr (std::is_same_v<T, EnumValueOptions>)
    return 8;
  else if constexpr (std::is_same_v<T, ExtensionRangeOptions>)
    return 9;
  else if constexpr (std::is_same_v<T, OneofOptions>)
    return 10;
  else if constexpr (std::is_same_v<T, ServiceOptions>)
    return 11;
  else if constexpr (std::is_same_v<T, MethodOptions>)
    return 12;
  else if constexpr (std::is_same_v<T, FileOptions>)
    return 13;
  else {
    static_assert(std::is_trivially_destructible_v<T>, "needs a region of its own");
    return 0;
  }
}
constexpr int RoundUpTo8(int64_t bytes) {
  return static_cast<int>((bytes + 7) & ~int64_t{7});
}

// One block: 14 region ends, then the regions. Regions 1 to 13 hold constructed objects.
class FlatAllocation {
 public:
  // Null pointer for an empty region.
  char* Region(int index) const;
  static FlatAllocation* Create(const int totals[kFlatRegionCount]);
  // The block, its strings' heap and its file tables' hash arrays; every message object in it
  // goes to `messages` with its size left out, for the caller to count with its own heap.
  size_t EstimateOwnedBytes(std::vector<const KVTx_MessageLite*>* messages) const;
  static void Destroy(FlatAllocation* block);
  struct Deleter {
    void operator()(FlatAllocation* block) const { Destroy(block); }
  };

 private:
  int32_t ends_[kFlatRegionCount];
};

// Plans what a file needs, takes the block from the pool's tables, then hands the pieces out;
// plan and use must agree exactly.
class FlatAllocator {
 public:
  FlatAllocator() = default;
  FlatAllocator(const FlatAllocator&) = delete;
  FlatAllocator& operator=(const FlatAllocator&) = delete;

  bool has_allocated() const { return pointers_[0] != nullptr; }

  template <typename T>
  void PlanArray(int count) {
    KVTX_PROTO_CHECK(!has_allocated(), "");
    constexpr int region = FlatRegionOf<T>();
    total_[region] += region == 0 ? RoundUpTo8(int64_t{count} * sizeof(T)) : count;
  }
  template <typename T>
  T* AllocateArray(int count) {
    KVTX_PROTO_CHECK(has_allocated(), "");
    constexpr int region = FlatRegionOf<T>();
    const int used = used_[region];
    const int step = region == 0 ? RoundUpTo8(int64_t{count} * sizeof(T)) : count;
    used_[region] = used + step;
    if (used_[region] > total_[region]) OverPlan(used_[region], total_[region]);
    if (region == 0) return reinterpret_cast<T*>(pointers_[0] + used);
    return reinterpret_cast<T*>(pointers_[region]) + used;
  }

  void FinalizePlanning(DescriptorPool::Tables* tables);
  void FinalizePlanning(const std::unique_ptr<DescriptorPool::Tables>& tables) {
    FinalizePlanning(tables.get());
  }
  // Every region used exactly as planned, else a fatal check.
  void ExpectConsumed() const;

  const std::string* AllocateStrings(std::string_view value) {
    std::string* s = AllocateArray<std::string>(1);
    s->assign(value);
    return s;
  }
  const std::string* AllocateStrings(std::string_view first, std::string_view second) {
    std::string* s = AllocateArray<std::string>(2);
    s[0].assign(first);
    s[1].assign(second);
    return s;
  }

  // Writes one names record; null (nothing taken) when a length does not fit 16 bits.
  const char* CreateDescriptorNames(const std::vector<std::string_view>& parts,
                                    const std::vector<int>& lengths);
  // The name blocks of entities (scope '.' name, or the name alone for an empty scope) and of
  // fields; null when too long.
  DescriptorNames AllocateEntityNames(std::string_view scope, std::string_view name);
  DescriptorNames AllocateFieldNames(std::string_view scope, std::string_view name,
                                     const std::string* json_name);
  // The placeholder's names, or those of "unknown" when the full name is too long.
  DescriptorNames AllocatePlaceholderNames(std::string_view full_name, int short_length);

  // What a names block takes, for the plans.
  void PlanEntityNames(int full_name_length) { PlanArray<char>(full_name_length + 5); }
  void PlanFieldNames(int scope_length, std::string_view name, const std::string* json_name);

  int total(int region) const { return total_[region]; }
  int used(int region) const { return used_[region]; }

 private:
  [[noreturn]] static void OverPlan(int used, int total);

  char* pointers_[kFlatRegionCount] = {};
  int total_[kFlatRegionCount] = {};
  int used_[kFlatRegionCount] = {};
};

// The plans of a file's records; `scope_length` is the length of the enclosing full name (the
// package's at file level, 0 for none).
void PlanAllocationSize(const FileDescriptorProto& file, FlatAllocator& alloc);
void PlanAllocationSize(const RepeatedPtrField<DescriptorProto>& messages, int scope_length,
                        FlatAllocator& alloc);
void PlanAllocationSize(const RepeatedPtrField<EnumDescriptorProto>& enums, int scope_length,
                        FlatAllocator& alloc);
void PlanAllocationSize(const RepeatedPtrField<FieldDescriptorProto>& fields, int scope_length,
                        FlatAllocator& alloc);

// A field name's derived forms.
std::string ToCamelCase(std::string_view name, bool lower_first);
std::string ToJsonName(std::string_view name);

}  // namespace internal

class DescriptorPool::Tables {
 public:
  Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  ~Tables();

  // Files whose build is under way, outermost first.
  std::vector<std::string> files_being_built_;
  // Names the fallback database could not give, not asked again until a build from outside.
  KVTx_corex::flat_hash_set<std::string> failed_database_files_;
  KVTx_corex::flat_hash_set<std::string> failed_database_symbols_;
  // Messages whose every extension number the fallback database has been asked for; never
  // forgotten, so a message's extensions are fetched once.
  KVTx_corex::flat_hash_set<const Descriptor*> extendees_loaded_from_database_;

  // Each false, changing nothing, when the key is taken.
  bool AddSymbol(std::string_view full_name, Symbol symbol);
  bool AddFile(const FileDescriptor* file);
  bool AddExtension(const FieldDescriptor* field);

  // Null for 0; n usable bytes after an 8-byte header holding n.
  void* AllocateBytes(int size);
  // A zero once-flag followed by each name and a NUL: how a part resolved on first use keeps
  // what it will look for.
  KVTx_corex::once_flag* AllocateLazyNames(const std::vector<std::string_view>& names);
  // One shared copy per distinct feature set.
  const FeatureSet* InternFeatureSet(FeatureSet&& features);
  internal::FlatAllocation* CreateFlatAlloc(const int totals[internal::kFlatRegionCount]);

  Symbol FindSymbol(std::string_view full_name) const;
  // Own tables, then the underlay's, each under its pool's lock.
  Symbol FindByNameHelper(const DescriptorPool* pool, std::string_view name);
  const FileDescriptor* FindFile(std::string_view name) const;
  const FieldDescriptor* FindExtension(const Descriptor* extendee, int number) const;
  // Appends the extendee's extensions in number order.
  void FindAllExtensions(const Descriptor* extendee,
                         std::vector<const FieldDescriptor*>* output) const;
  Descriptor::WellKnownType WellKnownTypeOf(std::string_view full_name) const;

  // Check-points nest; only the outermost commit makes the additions permanent, and a
  // rollback frees everything allocated since its check-point.
  void AddCheckpoint();
  void ClearLastCheckpoint();
  // Also drops the queued checks of the files it removes.
  void RollbackToLastCheckpoint(DeferredValidation& deferred_validation);

  // Everything the tables own on the heap except the message objects, which go to
  // `messages` (the caller holds the pool's lock).
  size_t EstimateOwnedBytes(std::vector<const KVTx_MessageLite*>* messages) const;

 private:
  struct CheckPoint {
    int32_t flat_allocations_before;
    int32_t byte_allocations_before;
    int32_t pending_symbols_before;
    int32_t pending_files_before;
    int32_t pending_extensions_before;
  };
  struct ByteBlockDeleter {
    void operator()(char* block) const;
  };

  KVTx_corex::flat_hash_map<std::string_view, Descriptor::WellKnownType> well_known_types_;
  std::vector<std::unique_ptr<char, ByteBlockDeleter>> byte_allocations_;
  std::vector<std::unique_ptr<internal::FlatAllocation, internal::FlatAllocation::Deleter>>
      flat_allocations_;
  KVTx_corex::flat_hash_set<Symbol, SymbolByFullNameHash, SymbolByFullNameEq> symbols_by_full_name_;
  KVTx_corex::flat_hash_set<const FileDescriptor*, DescriptorsByNameHash<FileDescriptor>,
                            DescriptorsByNameEq<FileDescriptor>>
      files_by_name_;
  KVTx_corex::btree_map<std::pair<const Descriptor*, int>, const FieldDescriptor*>
      extensions_by_number_;
  KVTx_corex::flat_hash_map<std::string, std::unique_ptr<FeatureSet>> interned_feature_sets_;
  std::vector<CheckPoint> checkpoints_;
  std::vector<Symbol> symbols_since_checkpoint_;
  std::vector<const FileDescriptor*> files_since_checkpoint_;
  std::vector<std::pair<const Descriptor*, int>> extensions_since_checkpoint_;
};

}  // namespace KVTx_proto2
