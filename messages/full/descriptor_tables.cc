// Per-file lookup tables, flat blocks and the allocator that plans and carves them.

#include "messages/full/descriptor_internal.h"

#include <cstring>
#include <new>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Per-file tables

FileDescriptorTables::FileDescriptorTables() = default;

FileDescriptorTables::~FileDescriptorTables() {
  delete fields_by_lowercase_name_.load(std::memory_order_acquire);
  delete fields_by_camelcase_name_.load(std::memory_order_acquire);
}

const FileDescriptorTables& FileDescriptorTables::GetEmptyInstance() {
  static const FileDescriptorTables* const empty = new FileDescriptorTables();
  return *empty;
}

bool FileDescriptorTables::AddAliasUnderParent(const void* parent, std::string_view name,
                                               Symbol symbol) {
  KVTX_PROTO_DCHECK((symbol.parent_name_key() == std::pair(parent, name)), "");
  return symbols_by_parent_.insert(symbol).second;
}

bool FileDescriptorTables::AddFieldByNumber(FieldDescriptor* field) {
  const Descriptor* parent = field->containing_type();
  // Fields numbered 1..n in declaration order are found by index and not stored.
  if (parent != nullptr && 1 <= field->number() &&
      field->number() <= parent->sequential_field_limit_) {
    if (field->is_extension()) return false;
    return parent->field(field->number() - 1) == field;
  }
  return fields_by_number_.insert(field).second;
}

bool FileDescriptorTables::AddEnumValueByNumber(EnumValueDescriptor* value) {
  const EnumDescriptor* parent = value->type();
  const int64_t base = parent->value(0)->number();
  const int64_t number = value->number();
  if (base <= number && number <= base + parent->sequential_value_limit_) return true;
  return enum_values_by_number_.insert(value).second;
}

Symbol FileDescriptorTables::FindNestedSymbol(const void* parent, std::string_view name) const {
  auto it = symbols_by_parent_.find(ParentNameQuery{{parent, name}});
  return it == symbols_by_parent_.end() ? Symbol() : *it;
}

const FieldDescriptor* FileDescriptorTables::FindFieldByName(const Descriptor* parent,
                                                             std::string_view name) const {
  auto it = symbols_by_parent_.find(ParentNameFieldQuery{parent, name});
  return it == symbols_by_parent_.end() ? nullptr : it->field_descriptor();
}

const FieldDescriptor* FileDescriptorTables::FindFieldByNumber(const Descriptor* parent,
                                                               int number) const {
  if (1 <= number && number <= parent->sequential_field_limit_) return parent->field(number - 1);
  auto it = fields_by_number_.find(ParentNumberQuery{{parent, number}});
  return it == fields_by_number_.end() ? nullptr : *it;
}

const EnumValueDescriptor* FileDescriptorTables::FindEnumValueByNumber(const EnumDescriptor* parent,
                                                                       int number) const {
  const int64_t base = parent->value(0)->number();
  const int64_t offset = int64_t{number} - base;
  if (0 <= offset && offset <= parent->sequential_value_limit_) {
    return parent->value(static_cast<int>(offset));
  }
  auto it = enum_values_by_number_.find(ParentNumberQuery{{parent, number}});
  return it == enum_values_by_number_.end() ? nullptr : *it;
}

const EnumValueDescriptor*
FileDescriptorTables::FindEnumValueByNumberCreatingIfUnknown(const EnumDescriptor* parent,
                                                             int number) const {
  if (const EnumValueDescriptor* known = FindEnumValueByNumber(parent, number)) return known;
  const ParentNumberQuery query{{parent, number}};
  {
    KVTx_corex::ReaderMutexLock lock(&unknown_enum_values_mu_);
    auto it = unknown_enum_values_by_number_.find(query);
    if (it != unknown_enum_values_by_number_.end()) return *it;
  }
  KVTx_corex::MutexLock lock(&unknown_enum_values_mu_);
  auto it = unknown_enum_values_by_number_.find(query);
  if (it != unknown_enum_values_by_number_.end()) return *it;

  // Made-up values live as long as the process, in the generated pool whatever the enum's pool.
  const std::string name =
      "UNKNOWN_ENUM_VALUE_" + std::string(parent->name()) + "_" + std::to_string(number);
  const std::string full_name = std::string(parent->full_name()) + "." + name;
  DescriptorPool* pool = DescriptorPool::internal_generated_pool();
  KVTx_corex::MutexLockMaybe pool_lock(pool->mutex_.get());
  internal::FlatAllocator alloc;
  alloc.PlanArray<EnumValueDescriptor>(1);
  alloc.PlanArray<std::string>(2);
  alloc.FinalizePlanning(pool->tables_);
  EnumValueDescriptor* result = alloc.AllocateArray<EnumValueDescriptor>(1);
  result->symbol_type_ = Symbol::ENUM_VALUE;
  result->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
  result->all_names_ = alloc.AllocateStrings(name, full_name);
  result->number_ = number;
  result->type_ = parent;
  result->options_ = &EnumValueOptions::default_instance();
  result->proto_features_ = parent->proto_features_;
  result->merged_features_ = parent->merged_features_;
  unknown_enum_values_by_number_.insert(result);
  return result;
}

const void* FileDescriptorTables::FindParentForFieldsByMap(const FieldDescriptor* field) {
  if (!field->is_extension()) return field->containing_type();
  const Descriptor* scope = field->extension_scope();
  return scope != nullptr ? static_cast<const void*>(scope) : field->file();
}

namespace {
// Every field and extension of the file, in declaration order, so that a map whose later
// entries win is the same on every run.
template <typename Fn>
void WalkMessageFields(const Descriptor* message, Fn& fn) {
  for (int i = 0; i < message->field_count(); ++i) fn(message->field(i));
  for (int i = 0; i < message->extension_count(); ++i) fn(message->extension(i));
  for (int i = 0; i < message->nested_type_count(); ++i) {
    WalkMessageFields(message->nested_type(i), fn);
  }
}
template <typename Fn>
void WalkFileFields(const FileDescriptor* file, Fn fn) {
  for (int i = 0; i < file->message_type_count(); ++i) WalkMessageFields(file->message_type(i), fn);
  for (int i = 0; i < file->extension_count(); ++i) fn(file->extension(i));
}
}  // namespace

void FileDescriptorTables::FieldsByLowercaseNamesLazyInitStatic(const FileDescriptorTables* tables,
                                                                const FileDescriptor* file) {
  tables->FieldsByLowercaseNamesLazyInitInternal(file);
}

const FileDescriptorTables::FieldsByNameMap*
FileDescriptorTables::FieldsByLowercaseNamesLazyInitInternal(const FileDescriptor* file) const {
  auto* map = new FieldsByNameMap();
  WalkFileFields(file, [map](const FieldDescriptor* field) {
    (*map)[{FindParentForFieldsByMap(field), field->lowercase_name()}] = field;
  });
  fields_by_lowercase_name_.store(map, std::memory_order_release);
  return map;
}

void FileDescriptorTables::FieldsByCamelcaseNamesLazyInitStatic(const FileDescriptorTables* tables,
                                                                const FileDescriptor* file) {
  tables->FieldsByCamelcaseNamesLazyInitInternal(file);
}

const FileDescriptorTables::FieldsByNameMap*
FileDescriptorTables::FieldsByCamelcaseNamesLazyInitInternal(const FileDescriptor* file) const {
  auto* map = new FieldsByNameMap();
  WalkFileFields(file, [map](const FieldDescriptor* field) {
    auto [it, inserted] =
        map->try_emplace({FindParentForFieldsByMap(field), field->camelcase_name()}, field);
    if (!inserted && it->second->number() > field->number()) it->second = field;
  });
  fields_by_camelcase_name_.store(map, std::memory_order_release);
  return map;
}

const FileDescriptorTables::FieldsByNameMap&
FileDescriptorTables::FieldsByLowercaseNames(const FileDescriptor* file) const {
  KVTx_corex::call_once(fields_by_lowercase_name_once_, &FieldsByLowercaseNamesLazyInitStatic, this,
                        file);
  return *fields_by_lowercase_name_.load(std::memory_order_acquire);
}

const FileDescriptorTables::FieldsByNameMap&
FileDescriptorTables::FieldsByCamelcaseNames(const FileDescriptor* file) const {
  KVTx_corex::call_once(fields_by_camelcase_name_once_, &FieldsByCamelcaseNamesLazyInitStatic, this,
                        file);
  return *fields_by_camelcase_name_.load(std::memory_order_acquire);
}

namespace {
const FieldDescriptor*
FindInMap(const KVTx_corex::flat_hash_map<std::pair<const void*, std::string_view>,
                                          const FieldDescriptor*>& map,
          const void* parent, std::string_view name) {
  auto it = map.find({parent, name});
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

const FieldDescriptor*
FileDescriptorTables::FindFieldByLowercaseName(const FileDescriptor* file, const void* parent,
                                               std::string_view lowercase_name) const {
  return FindInMap(FieldsByLowercaseNames(file), parent, lowercase_name);
}

const FieldDescriptor*
FileDescriptorTables::FindFieldByCamelcaseName(const FileDescriptor* file, const void* parent,
                                               std::string_view camelcase_name) const {
  return FindInMap(FieldsByCamelcaseNames(file), parent, camelcase_name);
}

namespace {
template <typename Ints>
std::string PathKey(const Ints& path) {
  std::string key;
  for (int element : path) {
    if (!key.empty()) key += ',';
    key += std::to_string(element);
  }
  return key;
}
}  // namespace

const SourceCodeInfo_Location*
FileDescriptorTables::GetSourceLocation(const std::vector<int>& path,
                                        const SourceCodeInfo* info) const {
  KVTx_corex::call_once(locations_by_path_once_, [this, info] {
    for (const SourceCodeInfo_Location& location : info->location()) {
      locations_by_path_[PathKey(location.path())] = &location;
    }
  });
  auto it = locations_by_path_.find(PathKey(path));
  return it == locations_by_path_.end() ? nullptr : it->second;
}

size_t FileDescriptorTables::EstimateHeapBytes() const {
  using internal::HashTableHeapBytes;
  size_t total = HashTableHeapBytes(symbols_by_parent_) + HashTableHeapBytes(fields_by_number_) +
                 HashTableHeapBytes(enum_values_by_number_);
  for (const auto* lazy : {&fields_by_lowercase_name_, &fields_by_camelcase_name_}) {
    if (const FieldsByNameMap* map = lazy->load(std::memory_order_acquire)) {
      total += HashTableHeapBytes(*map);
    }
  }
  {
    KVTx_corex::ReaderMutexLock lock(&unknown_enum_values_mu_);
    total += HashTableHeapBytes(unknown_enum_values_by_number_);
  }
  // The path map is filled inside its once-call; until that call is over it is not ours to read.
  if (KVTx_corex::base_internal::ControlWord(&locations_by_path_once_)
          ->load(std::memory_order_acquire) == KVTx_corex::base_internal::kOnceDone) {
    total += HashTableHeapBytes(locations_by_path_);
    for (const auto& [key, location] : locations_by_path_) total += internal::StringHeapBytes(key);
  }
  return total;
}

namespace internal {

// ---------------------------------------------------------------------------------------------
// Flat blocks

namespace {

struct RegionInfo {
  size_t element_size;
  void (*construct)(char* start, int count);
  void (*destroy)(char* start, int count);
  // Null unless the region holds message objects.
  const KVTx_MessageLite* (*as_message)(const char* element);
};

template <typename T>
constexpr RegionInfo InfoOf() {
  static_assert(alignof(T) <= 8 && sizeof(T) % 8 == 0, "regions follow each other 8-aligned");
  return {sizeof(T),
          [](char* start, int count) {
            for (int i = 0; i < count; ++i) new (start + i * sizeof(T)) T();
          },
          [](char* start, int count) {
            for (int i = 0; i < count; ++i) reinterpret_cast<T*>(start)[i].~T();
          },
          [](const char* element) -> const KVTx_MessageLite* {
            if constexpr (std::is_base_of_v<KVTx_MessageLite, T>) {
              return reinterpret_cast<const T*>(element);
            } else {
              return nullptr;
            }
          }};
}

constexpr RegionInfo kRegions[kFlatRegionCount] = {
    {1, nullptr, nullptr, nullptr},  InfoOf<std::string>(),  InfoOf<SourceCodeInfo>(),
    InfoOf<FileDescriptorTables>(),  InfoOf<FeatureSet>(),   InfoOf<MessageOptions>(),
    InfoOf<FieldOptions>(),          InfoOf<EnumOptions>(),  InfoOf<EnumValueOptions>(),
    InfoOf<ExtensionRangeOptions>(), InfoOf<OneofOptions>(), InfoOf<ServiceOptions>(),
    InfoOf<MethodOptions>(),         InfoOf<FileOptions>(),
};

}  // namespace

char* FlatAllocation::Region(int index) const {
  const int32_t begin = index == 0 ? static_cast<int32_t>(sizeof(ends_)) : ends_[index - 1];
  if (begin == ends_[index]) return nullptr;
  return const_cast<char*>(reinterpret_cast<const char*>(this)) + begin;
}

FlatAllocation* FlatAllocation::Create(const int totals[kFlatRegionCount]) {
  int32_t ends[kFlatRegionCount];
  int32_t end = sizeof(ends);
  for (int i = 0; i < kFlatRegionCount; ++i) {
    end += static_cast<int32_t>(totals[i] * kRegions[i].element_size);
    ends[i] = end;
  }
  auto* block = static_cast<FlatAllocation*>(::operator new(static_cast<size_t>(end)));
  std::memcpy(block->ends_, ends, sizeof(ends));
  for (int i = 1; i < kFlatRegionCount; ++i) {
    if (char* start = block->Region(i)) kRegions[i].construct(start, totals[i]);
  }
  return block;
}

size_t FlatAllocation::EstimateOwnedBytes(std::vector<const KVTx_MessageLite*>* messages) const {
  size_t total = static_cast<size_t>(ends_[kFlatRegionCount - 1]);
  for (int i = 1; i < kFlatRegionCount; ++i) {
    char* start = Region(i);
    if (start == nullptr) continue;
    const size_t count =
        (ends_[i] - (start - reinterpret_cast<const char*>(this))) / kRegions[i].element_size;
    if (i == FlatRegionOf<std::string>()) {
      for (size_t k = 0; k < count; ++k) {
        total += StringHeapBytes(reinterpret_cast<const std::string*>(start)[k]);
      }
    } else if (i == FlatRegionOf<FileDescriptorTables>()) {
      for (size_t k = 0; k < count; ++k) {
        total += reinterpret_cast<const FileDescriptorTables*>(start)[k].EstimateHeapBytes();
      }
    } else {
      // Every other region holds message objects; the caller counts each with SpaceUsedLong,
      // which includes the object itself.
      for (size_t k = 0; k < count; ++k) {
        messages->push_back(kRegions[i].as_message(start + k * kRegions[i].element_size));
      }
      total -= count * kRegions[i].element_size;
    }
  }
  return total;
}

void FlatAllocation::Destroy(FlatAllocation* block) {
  for (int i = 1; i < kFlatRegionCount; ++i) {
    if (char* start = block->Region(i)) {
      const auto count = static_cast<int>(
          (block->ends_[i] - (start - reinterpret_cast<char*>(block))) / kRegions[i].element_size);
      kRegions[i].destroy(start, count);
    }
  }
  ::operator delete(block, static_cast<size_t>(block->ends_[kFlatRegionCount - 1]));
}

// ---------------------------------------------------------------------------------------------
// The allocator

void FlatAllocator::FinalizePlanning(DescriptorPool::Tables* tables) {
  KVTX_PROTO_CHECK(!has_allocated(), "");
  FlatAllocation* block = tables->CreateFlatAlloc(total_);
  for (int i = 0; i < kFlatRegionCount; ++i) pointers_[i] = block->Region(i);
  KVTX_PROTO_CHECK(has_allocated(), "");
}

void FlatAllocator::OverPlan(int used, int total) {
  FatalCheckFailure(__FILE_NAME__, __LINE__, "used <= total_.template Get<TypeToUse>()",
                    std::to_string(used) + " vs. " + std::to_string(total));
}

void FlatAllocator::ExpectConsumed() const {
  for (int i = 0; i < kFlatRegionCount; ++i) {
    if (total_[i] != used_[i]) {
      FatalCheckFailure(__FILE_NAME__, __LINE__,
                        "total_.template Get<U>() == used_.template Get<U>()",
                        std::to_string(total_[i]) + " vs. " + std::to_string(used_[i]));
    }
  }
}

const char* FlatAllocator::CreateDescriptorNames(const std::vector<std::string_view>& parts,
                                                 const std::vector<int>& lengths) {
  for (int length : lengths) {
    if (length < 0 || length > 0xFFFF) return nullptr;
  }
  size_t text = 0;
  for (std::string_view part : parts) text += part.size();
  char* block = AllocateArray<char>(static_cast<int>(text + 2 * lengths.size()));
  char* out = block;
  for (std::string_view part : parts) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  const char* words = out;
  for (int length : lengths) {
    const auto word = static_cast<uint16_t>(length);
    std::memcpy(out, &word, sizeof word);
    out += sizeof word;
  }
  return words;
}

namespace {
constexpr std::string_view kNul("\0", 1);

std::string FullName(std::string_view scope, std::string_view name) {
  return scope.empty() ? std::string(name) : std::string(scope) + "." + std::string(name);
}
int FullNameLength(int scope_length, int name_length) {
  return scope_length == 0 ? name_length : scope_length + 1 + name_length;
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// Which texts a field's names block keeps besides the full name.
enum class FieldNamesShape {
  kNameOnly,       // every derived name is the name itself
  kCamelCaseAlso,  // the camel-case name, which is also the JSON name
  kAllThree,       // JSON, camel-case and lowercase names
};
FieldNamesShape ShapeOf(std::string_view name, bool has_json_name) {
  if (has_json_name) return FieldNamesShape::kAllThree;
  if (name.empty()) return FieldNamesShape::kNameOnly;
  if (!IsLower(name[0])) return FieldNamesShape::kAllThree;
  bool underscore = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return FieldNamesShape::kAllThree;
    underscore |= c == '_';
  }
  return underscore ? FieldNamesShape::kCamelCaseAlso : FieldNamesShape::kNameOnly;
}

// Drops each '_' and capitalizes what follows it (and the first byte when asked).
std::string JoinWords(std::string_view name, bool capitalize_first, bool lower_first) {
  std::string result;
  result.reserve(name.size());
  bool capitalize_next = capitalize_first;
  for (char c : name) {
    if (c == '_') {
      capitalize_next = true;
    } else if (capitalize_next) {
      result.push_back(IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c);
      capitalize_next = false;
    } else {
      result.push_back(c);
    }
  }
  if (lower_first && !result.empty() && result[0] >= 'A' && result[0] <= 'Z') {
    result[0] = static_cast<char>(result[0] - 'A' + 'a');
  }
  return result;
}
}  // namespace

std::string ToCamelCase(std::string_view name, bool lower_first) {
  return JoinWords(name, !lower_first, lower_first);
}

std::string ToJsonName(std::string_view name) {
  return JoinWords(name, false, false);
}

DescriptorNames FlatAllocator::AllocateEntityNames(std::string_view scope, std::string_view name) {
  const std::string full_name = FullName(scope, name);
  const char* words = CreateDescriptorNames(
      {full_name, kNul}, {static_cast<int>(name.size()), static_cast<int>(full_name.size())});
  return DescriptorNames(words);
}

DescriptorNames FlatAllocator::AllocateFieldNames(std::string_view scope, std::string_view name,
                                                  const std::string* json_name) {
  const std::string full_name = FullName(scope, name);
  const int n = static_cast<int>(name.size());
  const int f = static_cast<int>(full_name.size());
  const char* words = nullptr;
  switch (ShapeOf(name, json_name != nullptr)) {
  case FieldNamesShape::kNameOnly:
    words = CreateDescriptorNames({full_name, kNul}, {n, f, n + 1, n, n + 1, n, n + 1, n});
    break;
  case FieldNamesShape::kCamelCaseAlso: {
    const std::string camel = ToCamelCase(name, true);
    const int m = static_cast<int>(camel.size());
    const int camel_offset = m + 1 + f + 1;
    words = CreateDescriptorNames({camel, kNul, full_name, kNul},
                                  {n, f, n + 1, n, camel_offset, m, camel_offset, m});
    break;
  }
  case FieldNamesShape::kAllThree: {
    const std::string json = json_name != nullptr ? *json_name : ToJsonName(name);
    const std::string camel = ToCamelCase(name, true);
    std::string lower(name);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const int j = static_cast<int>(json.size());
    const int m = static_cast<int>(camel.size());
    const int json_offset = (j + 1) + (m + 1) + (n + 1) + (f + 1);
    const int camel_offset = json_offset - (j + 1);
    const int lower_offset = camel_offset - (m + 1);
    words = CreateDescriptorNames({json, kNul, camel, kNul, lower, kNul, full_name, kNul},
                                  {n, f, lower_offset, n, camel_offset, m, json_offset, j});
    break;
  }
  }
  return DescriptorNames(words);
}

DescriptorNames FlatAllocator::AllocatePlaceholderNames(std::string_view full_name,
                                                        int short_length) {
  const char* words =
      CreateDescriptorNames({full_name, kNul}, {short_length, static_cast<int>(full_name.size())});
  if (words == nullptr) return AllocateEntityNames("", "unknown");
  return DescriptorNames(words);
}

void FlatAllocator::PlanFieldNames(int scope_length, std::string_view name,
                                   const std::string* json_name) {
  KVTX_PROTO_CHECK(!has_allocated(), "");
  const int n = static_cast<int>(name.size());
  const int f = FullNameLength(scope_length, n);
  int u = 0;
  for (char c : name) u += c == '_';
  int bytes = f + 17;
  switch (ShapeOf(name, json_name != nullptr)) {
  case FieldNamesShape::kNameOnly:
    break;
  case FieldNamesShape::kCamelCaseAlso:
    bytes += n - u + 1;
    break;
  case FieldNamesShape::kAllThree: {
    const int j = json_name != nullptr ? static_cast<int>(json_name->size()) : n - u;
    bytes += (n + 1) + (n - u + 1) + (j + 1);
    break;
  }
  }
  PlanArray<char>(bytes);
}

// ---------------------------------------------------------------------------------------------
// Plans

void PlanAllocationSize(const RepeatedPtrField<FieldDescriptorProto>& fields, int scope_length,
                        FlatAllocator& alloc) {
  alloc.PlanArray<FieldDescriptor>(fields.size());
  for (const FieldDescriptorProto& field : fields) {
    if (field.has_options()) alloc.PlanArray<FieldOptions>(1);
    alloc.PlanFieldNames(scope_length, field.name(),
                         field.has_json_name() ? &field.json_name() : nullptr);
    if (field.has_default_value() && field.has_type() &&
        (field.type() == FieldDescriptorProto::TYPE_STRING ||
         field.type() == FieldDescriptorProto::TYPE_BYTES)) {
      alloc.PlanArray<std::string>(1);
    }
  }
}

void PlanAllocationSize(const RepeatedPtrField<EnumDescriptorProto>& enums, int scope_length,
                        FlatAllocator& alloc) {
  alloc.PlanArray<EnumDescriptor>(enums.size());
  for (const EnumDescriptorProto& record : enums) {
    alloc.PlanEntityNames(FullNameLength(scope_length, static_cast<int>(record.name().size())));
    if (record.has_options()) alloc.PlanArray<EnumOptions>(1);
    alloc.PlanArray<EnumValueDescriptor>(record.value_size());
    alloc.PlanArray<std::string>(2 * record.value_size());
    for (const EnumValueDescriptorProto& value : record.value()) {
      if (value.has_options()) alloc.PlanArray<EnumValueOptions>(1);
    }
    alloc.PlanArray<EnumDescriptor::ReservedRange>(record.reserved_range_size());
    alloc.PlanArray<const std::string*>(record.reserved_name_size());
    alloc.PlanArray<std::string>(record.reserved_name_size());
  }
}

void PlanAllocationSize(const RepeatedPtrField<DescriptorProto>& messages, int scope_length,
                        FlatAllocator& alloc) {
  alloc.PlanArray<Descriptor>(messages.size());
  for (const DescriptorProto& message : messages) {
    const int full = FullNameLength(scope_length, static_cast<int>(message.name().size()));
    alloc.PlanEntityNames(full);
    if (message.has_options()) alloc.PlanArray<MessageOptions>(1);
    PlanAllocationSize(message.nested_type(), full, alloc);
    PlanAllocationSize(message.field(), full, alloc);
    PlanAllocationSize(message.extension(), full, alloc);
    alloc.PlanArray<Descriptor::ExtensionRange>(message.extension_range_size());
    for (const DescriptorProto_ExtensionRange& range : message.extension_range()) {
      if (range.has_options()) alloc.PlanArray<ExtensionRangeOptions>(1);
    }
    alloc.PlanArray<Descriptor::ReservedRange>(message.reserved_range_size());
    alloc.PlanArray<const std::string*>(message.reserved_name_size());
    alloc.PlanArray<std::string>(message.reserved_name_size());
    PlanAllocationSize(message.enum_type(), full, alloc);
    alloc.PlanArray<OneofDescriptor>(message.oneof_decl_size());
    for (const OneofDescriptorProto& oneof : message.oneof_decl()) {
      alloc.PlanEntityNames(full + 1 + static_cast<int>(oneof.name().size()));
      if (oneof.has_options()) alloc.PlanArray<OneofOptions>(1);
    }
  }
}

void PlanAllocationSize(const FileDescriptorProto& file, FlatAllocator& alloc) {
  alloc.PlanArray<FileDescriptor>(1);
  alloc.PlanArray<FileDescriptorTables>(1);
  alloc.PlanArray<std::string>(2);
  if (file.has_options()) alloc.PlanArray<FileOptions>(1);
  if (file.has_source_code_info()) alloc.PlanArray<SourceCodeInfo>(1);
  const int package_length = static_cast<int>(file.package().size());

  alloc.PlanArray<ServiceDescriptor>(file.service_size());
  for (const ServiceDescriptorProto& service : file.service()) {
    if (service.has_options()) alloc.PlanArray<ServiceOptions>(1);
    const int full = FullNameLength(package_length, static_cast<int>(service.name().size()));
    alloc.PlanEntityNames(full);
    alloc.PlanArray<MethodDescriptor>(service.method_size());
    for (const MethodDescriptorProto& method : service.method()) {
      alloc.PlanEntityNames(full + 1 + static_cast<int>(method.name().size()));
      if (method.has_options()) alloc.PlanArray<MethodOptions>(1);
    }
  }

  PlanAllocationSize(file.message_type(), package_length, alloc);
  PlanAllocationSize(file.enum_type(), package_length, alloc);
  PlanAllocationSize(file.extension(), package_length, alloc);

  alloc.PlanArray<int>(file.public_dependency_size());
  alloc.PlanArray<int>(file.weak_dependency_size());
  alloc.PlanArray<const FileDescriptor*>(file.dependency_size());
  alloc.PlanArray<std::string_view>(file.option_dependency_size());
  for (const std::string& name : file.option_dependency()) {
    alloc.PlanArray<char>(static_cast<int>(name.size()));
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
