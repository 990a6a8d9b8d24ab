#include "messages/full/generated_message_reflection.h"

#include "corelib/base/call_once.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/hash/hash.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/generated_message_util.h"
#include "util/lockfree/lockfree_hashtable_internal.h"

#include <atomic>
#include <new>
#include <optional>
#include <string_view>

namespace KVTx_proto2 {
namespace {

std::string_view FileNameOf(const internal::DescriptorTable* table) {
  return table->filename == nullptr ? std::string_view() : std::string_view(table->filename);
}

// The one factory of the compiled classes. Lock order: the registry mutex, then the type map's
// writer mutex; the registration mutex of AssignDescriptorsImpl may be taken under the registry
// mutex, never the other way round.
class GeneratedMessageFactory final : public MessageFactory {
 public:
  static GeneratedMessageFactory* singleton() {
    // Never destroyed: classes may look up prototypes from exit-time destructors.
    static GeneratedMessageFactory* const instance = new GeneratedMessageFactory();
    return instance;
  }

  void RegisterFile(const internal::DescriptorTable* table) {
    KVTx_corex::MutexLock lock(&files_mutex_);
    if (!files_.emplace(FileNameOf(table), table).second) {
      internal::FatalLog(__FILE_NAME__, __LINE__,
                         KVTx_corex::StrCat("File is already registered: ", FileNameOf(table)));
    }
  }

  const internal::DescriptorTable* FindFile(std::string_view name) {
    KVTx_corex::MutexLock lock(&files_mutex_);
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : it->second;
  }

  void RegisterType(const Descriptor* descriptor, const Message* prototype) {
    registry_mutex_.AssertHeld();
    type_map_.insert(descriptor, prototype);
  }

  // Absent when the type is not in the map; the stored prototype (maybe null) otherwise.
  std::optional<const Message*> FindInTypeMap(const Descriptor* type) const {
    auto it = type_map_.find(type);
    if (it == type_map_.end()) return std::nullopt;
    return it.value().ptr.load(std::memory_order_acquire);
  }

  const Message* TryGetPrototype(const Descriptor* type) {
    if (std::optional<const Message*> found = FindInTypeMap(type); found && *found != nullptr) {
      return *found;
    }
    if (type->file()->pool() != DescriptorPool::generated_pool()) return nullptr;
    const internal::DescriptorTable* const table = FindFile(type->file()->name());
    if (table == nullptr) return nullptr;
    KVTx_corex::MutexLock lock(&registry_mutex_);
    // Another thread may have registered the file meanwhile.
    if (std::optional<const Message*> found = FindInTypeMap(type)) return *found;
    internal::RegisterFileLevelMetadata(table);
    return FindInTypeMap(type).value_or(nullptr);
  }

  // A type of the generated pool without a compiled class (a map entry, say) gets the fallback
  // factory's prototype, kept in the type map from then on.
  const Message* GetPrototype(const Descriptor* type) override {
    if (const Message* compiled = TryGetPrototype(type)) return compiled;
    if (type->file()->pool() != DescriptorPool::generated_pool()) return nullptr;
    // Without the registry mutex: the fallback asks this factory for sub-message types.
    const Message* const result = fallback_factory()->GetPrototype(type);
    KVTx_corex::MutexLock lock(&registry_mutex_);
    auto it = type_map_.insert(type, static_cast<const Message*>(nullptr)).first;
    // Racing threads store the same prototype: the fallback keeps one per type.
    it.value().ptr.store(result, std::memory_order_release);
    return result;
  }

  bool IsFileRegistered(std::string_view name) { return FindFile(name) != nullptr; }

  void RegisterAll() {
    KVTx_corex::MutexLock lock(&registry_mutex_);
    const DescriptorPool* const pool = DescriptorPool::generated_pool();
    std::vector<const internal::DescriptorTable*> tables;
    {
      KVTx_corex::MutexLock files_lock(&files_mutex_);
      for (const auto& [name, table] : files_) tables.push_back(table);
    }
    for (const internal::DescriptorTable* table : tables) {
      if (!pool->InternalIsFileLoaded(FileNameOf(table)))
        internal::RegisterFileLevelMetadata(table);
    }
  }

 private:
  // Read with acquire loads, written with release stores.
  struct MessagePtr {
    explicit MessagePtr(const Message* prototype) : ptr(prototype) {}
    std::atomic<const Message*> ptr;
  };
  struct PointerHash {
    size_t operator()(const Descriptor* descriptor) const {
      return KVTx_corex::Hash<const Descriptor*>()(descriptor);
    }
  };

  // Registration may run under the registry mutex (assignment from metadata registration), so
  // the file set has a mutex of its own.
  KVTx_corex::Mutex files_mutex_;
  KVTx_corex::flat_hash_map<std::string_view, const internal::DescriptorTable*>
      files_ GUARDED_BY(files_mutex_);
  DynamicMessageFactory* fallback_factory() {
    KVTx_corex::call_once(fallback_once_, [this] {
      fallback_ = new DynamicMessageFactory();
      // Sub-message fields of compiled types hold compiled messages.
      fallback_->SetDelegateToGeneratedFactory(true);
    });
    return fallback_;
  }

  KVTx_corex::once_flag fallback_once_;
  // Never destroyed, as the factory itself.
  DynamicMessageFactory* fallback_ = nullptr;
  KVTx_corex::Mutex registry_mutex_;
  zvk::LockFreeHashMap<const Descriptor*, MessagePtr, PointerHash> type_map_{4};
};

}  // namespace

MessageFactory::~MessageFactory() = default;

MessageFactory* MessageFactory::generated_factory() {
  return GeneratedMessageFactory::singleton();
}

const Message* MessageFactory::TryGetGeneratedPrototype(const Descriptor* type) {
  return GeneratedMessageFactory::singleton()->TryGetPrototype(type);
}

void MessageFactory::InternalRegisterGeneratedFile(const internal::DescriptorTable* table) {
  GeneratedMessageFactory::singleton()->RegisterFile(table);
}

void MessageFactory::InternalRegisterGeneratedMessage(const Descriptor* descriptor,
                                                      const Message* prototype) {
  GeneratedMessageFactory::singleton()->RegisterType(descriptor, prototype);
}

bool MessageFactory::InternalIsGeneratedFileRegistered(std::string_view file_name) {
  return GeneratedMessageFactory::singleton()->IsFileRegistered(file_name);
}

void MessageFactory::InternalRegisterAllDescriptors() {
  GeneratedMessageFactory::singleton()->RegisterAll();
}

namespace internal {
namespace {

constexpr uint32_t kNoList = 0xFFFFFFFFu;

KVTx_corex::Mutex& RegistrationMutex() {
  static KVTx_corex::Mutex mutex;
  return mutex;
}

class AssignDescriptorsHelper {
 public:
  AssignDescriptorsHelper(const DescriptorTable* table)
      : factory_(MessageFactory::generated_factory()), enums_(table->file_level_enum_descriptors),
        schemas_(table->schemas), default_instances_(table->default_instances),
        offsets_(table->offsets) {}

  void AssignMessageDescriptor(const Descriptor* descriptor) {
    for (int i = 0; i < descriptor->nested_type_count(); ++i) {
      AssignMessageDescriptor(descriptor->nested_type(i));
    }
    const Message* const instance = *default_instances_;
    if (instance != nullptr) {
      // Class data of full classes is writable static storage, written only here, under the
      // file's once-flag.
      auto* data = const_cast<ClassDataFull*>(
          reinterpret_cast<const ClassDataFull*>(instance->GetClassData()));
      if (data->descriptor_table != nullptr) {
        data->descriptor = descriptor;
        // Lives until the process ends, as the class data that points at it.
        data->reflection =
            new Reflection(descriptor, DecodeReflectionSchema(offsets_, *schemas_, instance),
                           DescriptorPool::internal_generated_pool(), factory_);
      }
    }
    for (int i = 0; i < descriptor->enum_type_count(); ++i) {
      AddEnum(descriptor->enum_type(i));
    }
    ++schemas_;
    ++default_instances_;
  }

  void AddEnum(const EnumDescriptor* descriptor) { *enums_++ = descriptor; }

 private:
  MessageFactory* const factory_;
  const EnumDescriptor** enums_;
  const MigrationSchema* schemas_;
  const Message* const* default_instances_;
  const uint32_t* const offsets_;
};

void AssignDescriptorsImpl(const DescriptorTable* table, bool eager) {
  {
    KVTx_corex::MutexLock lock(&RegistrationMutex());
    AddDescriptors(table);
  }
  if (eager) {
    for (int i = 0; i < table->num_deps; ++i) {
      const DescriptorTable* const dependency = table->deps[i];
      if (dependency == nullptr) continue;
      KVTx_corex::call_once(*dependency->once,
                            [dependency] { AssignDescriptorsImpl(dependency, true); });
    }
  }
  const FileDescriptor* const file =
      DescriptorPool::internal_generated_pool()->FindFileByName(FileNameOf(table));
  KVTX_PROTO_CHECK(file != nullptr, "");
  AssignDescriptorsHelper helper(table);
  for (int i = 0; i < file->message_type_count(); ++i) {
    helper.AssignMessageDescriptor(file->message_type(i));
  }
  for (int i = 0; i < file->enum_type_count(); ++i) helper.AddEnum(file->enum_type(i));
  if (file->options().cc_generic_services()) {
    for (int i = 0; i < file->service_count(); ++i) {
      table->file_level_service_descriptors[i] = file->service(i);
    }
  }
}

// Calls `visit` on the nested messages of `descriptor` (recursively), then on itself.
template <typename Visit>
void VisitDescriptorsInFileOrder(const Descriptor* descriptor, Visit& visit) {
  for (int i = 0; i < descriptor->nested_type_count(); ++i) {
    VisitDescriptorsInFileOrder(descriptor->nested_type(i), visit);
  }
  visit(descriptor);
}

}  // namespace

ReflectionSchema DecodeReflectionSchema(const uint32_t* offsets, const MigrationSchema& entry,
                                        const Message* default_instance) {
  const uint32_t* const record = offsets + entry.offsets_index;
  const uint32_t presence = record[0];
  const uint32_t* next = record + 1;
  auto item = [&](int bit) -> uint32_t {
    return (presence & (1u << bit)) != 0 ? *next++ : kNoList;
  };
  ReflectionSchema schema{};
  schema.default_instance = default_instance;
  schema.object_size = entry.object_size;
  // Absent items read as all ones, that is -1 as offsets.
  schema.has_bits_offset = static_cast<int32_t>(item(0));
  schema.extensions_offset = static_cast<int32_t>(item(1));
  schema.oneof_case_offset = static_cast<int32_t>(item(2));
  schema.weak_field_map_offset = static_cast<int32_t>(item(3));
  schema.inlined_string_donated_offset = static_cast<int32_t>(item(4));
  schema.split_offset = static_cast<int32_t>(item(5));
  schema.split_size = static_cast<int32_t>(item(6));
  const uint32_t has_bits_distance = item(7);
  const uint32_t inlined_distance = item(8);
  schema.has_bit_indices = has_bits_distance == kNoList ? nullptr : record + has_bits_distance;
  schema.inlined_string_indices = inlined_distance == kNoList ? nullptr : record + inlined_distance;
  schema.offsets = next;
  return schema;
}

void AddDescriptors(const DescriptorTable* table) {
  if (table->is_initialized) return;
  table->is_initialized = true;
  InitProtobufDefaults();
  InitializeLazyExtensionSet();
  for (int i = 0; i < table->num_deps; ++i) {
    if (table->deps[i] != nullptr) AddDescriptors(table->deps[i]);
  }
  DescriptorPool::InternalAddGeneratedFile(table->descriptor, table->size);
  MessageFactory::InternalRegisterGeneratedFile(table);
}

void AssignDescriptors(const DescriptorTable* table) {
  KVTx_corex::call_once(*table->once, [table] { AssignDescriptorsOnceInnerCall(table); });
}

void AssignDescriptorsOnceInnerCall(const DescriptorTable* table) {
  // The generated pool's own set-up asks for the runtime's schema files, so it must not be
  // requested for them.
  if (!cpp::IsLazilyInitializedFile(FileNameOf(table))) DescriptorPool::generated_pool();
  AssignDescriptorsImpl(table, table->is_eager);
}

void RegisterFileLevelMetadata(const DescriptorTable* table) {
  AssignDescriptors(table);
  const FileDescriptor* const file =
      DescriptorPool::internal_generated_pool()->FindFileByName(FileNameOf(table));
  KVTX_PROTO_CHECK(file != nullptr, "");
  const Message* const* instance = table->default_instances;
  auto visit = [&instance](const Descriptor* descriptor) {
    MessageFactory::InternalRegisterGeneratedMessage(descriptor, *instance++);
  };
  for (int i = 0; i < file->message_type_count(); ++i) {
    VisitDescriptorsInFileOrder(file->message_type(i), visit);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
