// Builds file records into a pool: one file per build, all or nothing. The builder registers
// every symbol, fills the descriptors carved from the file's flat block, links names to the
// types they denote and checks what a record may not say; any reported error rolls the pool
// back to where the build began.

#include "corelib/strings/escaping.h"
#include "messages/arenastring.h"
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor_builder_internal.h"
#include "messages/full/descriptor_database.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <set>

namespace KVTx_proto2 {

using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
using Collector = DescriptorPool::ErrorCollector;

namespace {

constexpr int kMaxPackageLength = 511;
constexpr int kMaxPackageDots = 100;

bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.end(), IsIdentifierByte);
}

bool IsInPackage(const FileDescriptor* file, std::string_view package) {
  std::string_view own = file->package();
  return own.substr(0, package.size()) == package &&
         (own.size() == package.size() || own[package.size()] == '.');
}

bool IsAggregate(Symbol symbol) {
  switch (symbol.type()) {
  case Symbol::MESSAGE:
  case Symbol::ENUM:
  case Symbol::SERVICE:
  case Symbol::FULL_PACKAGE:
  case Symbol::SUB_PACKAGE:
    return true;
  default:
    return false;
  }
}

// Parses a whole text as an integer of type T in the base the text names ("0x", leading "0");
// false for an empty text, a trailing character or a value outside T, a minus on an unsigned T
// included.
template <typename T>
bool ParseInteger(const std::string& text, T* out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  if constexpr (std::is_signed_v<T>) {
    const long long value = std::strtoll(begin, &end, 0);
    if (errno != 0 || *end != '\0' || value < std::numeric_limits<T>::min() ||
        value > std::numeric_limits<T>::max()) {
      return false;
    }
    *out = static_cast<T>(value);
  } else {
    if (text.find('-') != std::string::npos) return false;
    const unsigned long long value = std::strtoull(begin, &end, 0);
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(value);
  }
  return static_cast<size_t>(end - begin) == text.size();
}

template <typename T>
bool ParseFloating(const std::string& text, T* out) {
  if (text == "inf") {
    *out = std::numeric_limits<T>::infinity();
    return true;
  }
  if (text == "-inf") {
    *out = -std::numeric_limits<T>::infinity();
    return true;
  }
  if (text == "nan") {
    *out = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || static_cast<size_t>(end - text.c_str()) != text.size()) return false;
  if constexpr (std::is_same_v<T, float>) {
    if (value > std::numeric_limits<float>::max()) {
      *out = std::numeric_limits<float>::infinity();
    } else if (value < -std::numeric_limits<float>::max()) {
      *out = -std::numeric_limits<float>::infinity();
    } else {
      *out = static_cast<float>(value);
    }
  } else {
    *out = value;
  }
  return true;
}

bool ExistingFileMatchesProto(const FileDescriptor* existing, const FileDescriptorProto& proto) {
  FileDescriptorProto copy;
  existing->CopyTo(&copy);
  if (existing->edition() == EDITION_PROTO2 && proto.has_syntax()) copy.set_syntax("proto2");
  return copy.SerializeAsString() == proto.SerializeAsString();
}

}  // namespace

bool DescriptorBuilder::ValidateQualifiedName(std::string_view name) {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  if (name.empty() || name.back() == '.') return false;
  char last = '.';
  for (char c : name) {
    if (c == '.' ? last == '.' : !IsIdentifierByte(c)) return false;
    last = c;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The file

const FileDescriptor* DescriptorBuilder::BuildFile(const FileDescriptorProto& proto) {
  filename_ = proto.name();
  if (const FileDescriptor* existing = tables_->FindFile(filename_)) {
    if (ExistingFileMatchesProto(existing, proto)) return existing;
  }
  const std::vector<std::string>& pending = tables_->files_being_built_;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i] == proto.name()) {
      AddRecursiveImportError(proto, i);
      return nullptr;
    }
  }
  if (proto.package().size() > kMaxPackageLength) {
    AddError(proto.package(), Collector::NAME, "Package name is too long");
    return nullptr;
  }
  if (!pool_->lazily_build_dependencies_ && pool_->fallback_database_ != nullptr) {
    tables_->files_being_built_.push_back(proto.name());
    auto preload = [&](const std::string& name) {
      if (tables_->FindFile(name) != nullptr) return;
      if (pool_->underlay_ != nullptr && pool_->underlay_->FindFileByName(name) != nullptr) return;
      pool_->TryFindFileInFallbackDatabase(name);
    };
    for (const std::string& name : proto.dependency()) preload(name);
    for (const std::string& name : proto.option_dependency()) preload(name);
    tables_->files_being_built_.pop_back();
  }
  tables_->AddCheckpoint();
  internal::FlatAllocator alloc;
  internal::PlanAllocationSize(proto, alloc);
  alloc.FinalizePlanning(tables_);
  const FileDescriptor* result = BuildFileImpl(proto, alloc);
  // A file whose features outlive their editions leaves with the rest of its build: kept, it
  // would answer later lookups and identical builds as a success and serve as an import.
  if (result != nullptr && !pool_->lazily_build_dependencies_ &&
      !ValidateFeatureLifetimes(result)) {
    result = nullptr;
  }
  if (result == nullptr) {
    tables_->RollbackToLastCheckpoint();
    return nullptr;
  }
  tables_->ClearLastCheckpoint();
  file_->finished_building_ = true;
  alloc.ExpectConsumed();
  return result;
}

void DescriptorBuilder::RecordLifetimes(const EnumDescriptor* e, LifetimeEntries& entries) {
  RecordWrittenFeatures(e, e->full_name(), entries);
  for (int v = 0; v < e->value_count_; ++v) {
    RecordWrittenFeatures(e->values_ + v, e->values_[v].full_name(), entries);
  }
}

void DescriptorBuilder::RecordLifetimes(const Descriptor* message, LifetimeEntries& entries) {
  RecordWrittenFeatures(message, message->full_name(), entries);
  for (int i = 0; i < message->enum_type_count_; ++i) {
    RecordLifetimes(message->enum_types_ + i, entries);
  }
  for (int i = 0; i < message->oneof_decl_count_; ++i) {
    RecordWrittenFeatures(message->oneof_decls_ + i, message->oneof_decls_[i].full_name(), entries);
  }
  for (int i = 0; i < message->field_count_; ++i) {
    RecordWrittenFeatures(message->fields_ + i, message->fields_[i].full_name(), entries);
  }
  for (int i = 0; i < message->nested_type_count_; ++i) {
    RecordLifetimes(message->nested_types_ + i, entries);
  }
  for (int i = 0; i < message->extension_count_; ++i) {
    RecordWrittenFeatures(message->extensions_ + i, message->extensions_[i].full_name(), entries);
  }
  // A range has no name of its own: it answers under its message's.
  for (int i = 0; i < message->extension_range_count_; ++i) {
    RecordWrittenFeatures(message->extension_ranges_ + i, message->full_name(), entries);
  }
}

bool DescriptorBuilder::ValidateFeatureLifetimes(const FileDescriptor* file) {
  // Only what the file wrote is checked, in declaration order; inferred features never are.
  LifetimeEntries entries;
  RecordWrittenFeatures(file, file->name(), entries);
  for (int i = 0; i < file->message_type_count_; ++i) {
    RecordLifetimes(file->message_types_ + i, entries);
  }
  for (int i = 0; i < file->enum_type_count_; ++i) RecordLifetimes(file->enum_types_ + i, entries);
  for (int i = 0; i < file->extension_count_; ++i) {
    RecordWrittenFeatures(file->extensions_ + i, file->extensions_[i].full_name(), entries);
  }
  for (int i = 0; i < file->service_count_; ++i) {
    const ServiceDescriptor* service = file->services_ + i;
    RecordWrittenFeatures(service, service->full_name(), entries);
    for (int m = 0; m < service->method_count_; ++m) {
      RecordWrittenFeatures(service->methods_ + m, service->methods_[m].full_name(), entries);
    }
  }
  if (entries.empty()) return true;
  // The feature-set type may be the file's own, or one the pool has not loaded yet.
  const Descriptor* feature_set = FindSymbolNotEnforcingDeps("proto2.FeatureSet").descriptor();
  const bool report_warnings = pool_->direct_input_files_.contains(file->name());
  bool ok = true;
  for (const auto& [features, name] : entries) {
    const FeatureResolver::ValidationResults results =
        FeatureResolver::ValidateFeatureLifetimes(file->edition(), *features, feature_set);
    for (const std::string& error : results.errors) AddError(name, Collector::NAME, error);
    if (report_warnings) {
      for (const std::string& warning : results.warnings) {
        AddWarning(name, Collector::NAME, warning);
      }
    }
    ok = ok && results.errors.empty();
  }
  return ok;
}

void DescriptorBuilder::AddRecursiveImportError(const FileDescriptorProto& proto, size_t from) {
  const std::vector<std::string>& pending = tables_->files_being_built_;
  std::string text = "File recursively imports itself: ";
  for (size_t i = from; i < pending.size(); ++i) text += pending[i] + " -> ";
  text += proto.name();
  AddError(from + 1 < pending.size() ? pending[from + 1] : proto.name(), Collector::IMPORT, text);
}

void DescriptorBuilder::RecordPublicDependencies(const FileDescriptor* file) {
  if (file == nullptr || !dependencies_.insert(file).second) return;
  for (int i = 0; i < file->public_dependency_count(); ++i) {
    RecordPublicDependencies(file->public_dependency(i));
  }
}

const FileDescriptor* DescriptorBuilder::BuildFileImpl(const FileDescriptorProto& proto,
                                                       internal::FlatAllocator& alloc) {
  FileDescriptor* file = file_ = alloc.AllocateArray<FileDescriptor>(1);
  file->symbol_type_ = 0;
  int edition = EDITION_UNKNOWN;
  if (proto.has_edition()) {
    edition = proto.edition();
  } else if (proto.syntax().empty() || proto.syntax() == "proto2") {
    edition = EDITION_PROTO2;
  } else if (proto.syntax() == "proto3") {
    edition = EDITION_PROTO3;
  } else {
    AddError(filename_, Collector::OTHER, "Unrecognized syntax: " + proto.syntax());
  }
  file->edition_ = edition;
  {
    KVTx_corex::StatusOr<FeatureResolver> resolver = FeatureResolver::Create(
        static_cast<Edition>(edition), internal::BuiltInFeatureSetDefaultsRecord());
    if (resolver.ok()) {
      feature_resolver_.emplace(*std::move(resolver));
    } else {
      AddError(filename_, Collector::EDITIONS, resolver.status().message());
    }
  }
  file->is_placeholder_ = false;
  file->finished_building_ = false;
  if (proto.has_source_code_info()) {
    SourceCodeInfo* info = alloc.AllocateArray<SourceCodeInfo>(1);
    info->CopyFrom(proto.source_code_info());
    file->source_code_info_ = info;
    source_code_info_ = info;
  } else {
    file->source_code_info_ = &SourceCodeInfo::default_instance();
  }
  file_tables_ = alloc.AllocateArray<FileDescriptorTables>(1);
  file->tables_ = file_tables_;
  if (!proto.has_name()) AddError("", Collector::OTHER, "Missing field: FileDescriptorProto.name.");
  file->name_ = alloc.AllocateStrings(proto.name());
  file->package_ = alloc.AllocateStrings(proto.package());
  file->pool_ = pool_;
  if (proto.name().find('\0') != std::string::npos) {
    AddError(proto.name(), Collector::NAME, Quote(proto.name()) + " contains null character.");
    return nullptr;
  }
  if (!tables_->AddFile(file)) {
    AddError(proto.name(), Collector::OTHER, "A file with this name is already in the pool.");
    return nullptr;
  }
  if (!proto.package().empty()) {
    if (std::count(proto.package().begin(), proto.package().end(), '.') > kMaxPackageDots) {
      AddError(proto.package(), Collector::NAME, "Exceeds Maximum Package Depth");
      return nullptr;
    }
    AddPackage(proto.package(), true);
  }

  // Imports.
  file->dependency_count_ = proto.dependency_size();
  file->dependencies_ = alloc.AllocateArray<const FileDescriptor*>(proto.dependency_size());
  file->dependencies_once_ = nullptr;
  file->option_dependency_count_ = proto.option_dependency_size();
  file->option_dependencies_ =
      alloc.AllocateArray<std::string_view>(proto.option_dependency_size());
  for (int i = 0; i < proto.option_dependency_size(); ++i) {
    const std::string& name = proto.option_dependency(i);
    char* text = alloc.AllocateArray<char>(static_cast<int>(name.size()));
    if (!name.empty()) std::memcpy(text, name.data(), name.size());
    file->option_dependencies_[i] = std::string_view(text, name.size());
  }
  std::vector<const FileDescriptor*> option_files(proto.option_dependency_size());
  const std::set<int> weak(proto.weak_dependency().begin(), proto.weak_dependency().end());
  KVTx_corex::flat_hash_set<std::string_view> seen;
  const bool lazy = pool_->lazily_build_dependencies_;
  bool has_lazy_dependencies = false;
  const int regular = proto.dependency_size();
  for (int i = 0; i < regular + proto.option_dependency_size(); ++i) {
    const bool is_option = i >= regular;
    const std::string& name =
        is_option ? proto.option_dependency(i - regular) : proto.dependency(i);
    if (!seen.insert(name).second) {
      AddError(name, Collector::IMPORT, "Import " + Quote(name) + " was listed twice.");
    }
    const FileDescriptor* found = tables_->FindFile(name);
    if (found == nullptr && pool_->underlay_ != nullptr) {
      found = pool_->underlay_->FindFileByName(name);
    }
    if (found == file) return nullptr;  // The pending list names the cycle.
    if (found == nullptr && lazy) {
      has_lazy_dependencies = true;  // found on first use
    } else if (found == nullptr) {
      if (pool_->allow_unknown_ || (!pool_->enforce_weak_ && weak.count(i) != 0) ||
          (is_option && !pool_->enforce_option_dependencies_)) {
        found = pool_->NewPlaceholderFile(name);
      } else {
        AddError(name, Collector::IMPORT,
                 "Import " + Quote(name) +
                     (pool_->fallback_database_ != nullptr ? " was not found or had errors."
                                                           : " has not been loaded."));
      }
    } else if (pool_->enforce_dependencies_ && pool_->direct_input_files_.contains(proto.name()) &&
               found->public_dependency_count() == 0) {
      unused_dependencies_.insert(found);
    }
    if (is_option) {
      option_files[i - regular] = found;
    } else {
      file->dependencies_[i] = found;
    }
  }
  if (has_lazy_dependencies) {
    std::vector<std::string_view> names;
    for (int i = 0; i < regular; ++i) {
      names.push_back(file->dependencies_[i] == nullptr ? std::string_view(proto.dependency(i))
                                                        : std::string_view());
    }
    file->dependencies_once_ = tables_->AllocateLazyNames(names);
  }
  auto keep_indexes = [&](const RepeatedField<int32_t>& indexes, const char* text, int** out) {
    *out = alloc.AllocateArray<int>(indexes.size());
    int kept = 0;
    for (int index : indexes) {
      if (index < 0 || index >= regular) {
        AddError(filename_, Collector::OTHER, text);
        continue;
      }
      (*out)[kept++] = index;
    }
    return kept;
  };
  file->public_dependency_count_ = keep_indexes(
      proto.public_dependency(), "Invalid public dependency index.", &file->public_dependencies_);
  if (!lazy) {
    for (int i = 0; i < file->public_dependency_count_; ++i) {
      unused_dependencies_.erase(file->dependencies_[file->public_dependencies_[i]]);
    }
    for (int i = 0; i < regular; ++i) RecordPublicDependencies(file->dependencies_[i]);
    for (const FileDescriptor* option_file : option_files) RecordPublicDependencies(option_file);
  }
  file->weak_dependency_count_ = keep_indexes(
      proto.weak_dependency(), "Invalid weak dependency index.", &file->weak_dependencies_);

  // Elements.
  file->message_type_count_ = proto.message_type_size();
  file->message_types_ = alloc.AllocateArray<Descriptor>(proto.message_type_size());
  for (int i = 0; i < proto.message_type_size(); ++i) {
    BuildMessage(proto.message_type(i), nullptr, file->message_types_ + i, alloc);
  }
  file->enum_type_count_ = proto.enum_type_size();
  file->enum_types_ = alloc.AllocateArray<EnumDescriptor>(proto.enum_type_size());
  for (int i = 0; i < proto.enum_type_size(); ++i) {
    BuildEnum(proto.enum_type(i), nullptr, file->enum_types_ + i, alloc);
  }
  file->service_count_ = proto.service_size();
  file->services_ = alloc.AllocateArray<ServiceDescriptor>(proto.service_size());
  for (int i = 0; i < proto.service_size(); ++i) {
    BuildService(proto.service(i), file->services_ + i, alloc);
  }
  file->extension_count_ = proto.extension_size();
  file->extensions_ = alloc.AllocateArray<FieldDescriptor>(proto.extension_size());
  for (int i = 0; i < proto.extension_size(); ++i) {
    BuildField(proto.extension(i), nullptr, file->extensions_ + i, true, alloc);
  }
  file->options_ =
      CopyOptions<FileOptions>(filename_, proto, alloc, [] { return std::vector<int>{8}; });
  file->proto_features_ = file->merged_features_ = &FeatureSet::default_instance();
  if (proto.has_options() && proto.options().has_features()) {
    file->proto_features_ = file->merged_features_ =
        tables_->InternFeatureSet(FeatureSet(proto.options().features()));
  }

  // Cross-links.
  for (int i = 0; i < proto.message_type_size(); ++i) {
    CrossLinkMessage(file->message_types_ + i, proto.message_type(i));
  }
  for (int i = 0; i < proto.extension_size(); ++i) {
    CrossLinkField(file->extensions_ + i, proto.extension(i));
  }
  for (int s = 0; s < proto.service_size(); ++s) {
    for (int m = 0; m < proto.service(s).method_size(); ++m) {
      CrossLinkMethod(file->services_[s].methods_ + m, proto.service(s).method(m));
    }
  }
  if (!message_hints_.empty()) SuggestFieldNumbers(proto);
  if (!had_errors_ && !options_to_interpret_.empty()) InterpretOptions();
  if (!had_errors_) {
    // Lookups while features resolve are the builder's own, not the program's uses.
    bool* const tracking = internal::cpp::IsTrackingEnabledVar();
    const bool was_tracking = *tracking;
    *tracking = false;
    ResolveFeatures(file, &FeatureSet::default_instance(), filename_, Collector::EDITIONS, true);
    for (int i = 0; i < file->message_type_count_; ++i) {
      ResolveMessageFeatures(file->message_types_ + i);
    }
    for (int i = 0; i < file->enum_type_count_; ++i) ResolveEnumFeatures(file->enum_types_ + i);
    for (int i = 0; i < file->extension_count_; ++i) ResolveFieldFeatures(file->extensions_ + i);
    for (int i = 0; i < file->service_count_; ++i) {
      ServiceDescriptor* service = file->services_ + i;
      ResolveFeatures(service, file->merged_features_, service->name(), Collector::NAME);
      for (int m = 0; m < service->method_count_; ++m) {
        MethodDescriptor* method = service->methods_ + m;
        ResolveFeatures(method, service->merged_features_, method->name(), Collector::NAME);
      }
    }
    *tracking = was_tracking;
    for (int i = 0; i < file->message_type_count_; ++i) {
      PostProcessMessageFields(file->message_types_ + i, proto.message_type(i));
    }
    for (int i = 0; i < file->extension_count_; ++i) {
      PostProcessFieldFeatures(file->extensions_ + i, proto.extension(i));
    }
  }
  if (!had_errors_ && !pool_->lazily_build_dependencies_) ValidateFile(proto);
  if (had_errors_) {
    for (int i = 0; i < file->message_type_count_; ++i) {
      DetectMapConflicts(file->message_types_ + i);
    }
  }
  if (had_errors_) return nullptr;
  // Weak message fields of the C++ API fall back to the empty message when their import is
  // absent, so it must be at hand.
  if (file->weak_dependency_count() > 0 && proto.options().cc_api_version() == 2 &&
      !pool_->lazily_build_dependencies_ &&
      FindSymbolNotEnforcingDeps("proto2.Empty", true).IsNull()) {
    AddError("weak", Collector::IMPORT,
             "To use weak fields in proto2 C++ API, an explicit dependency to "
             "net/proto2/proto/empty.proto must be added.");
    return nullptr;
  }
  if (!unused_dependencies_.empty() && !pool_->lazily_build_dependencies_) {
    LogUnusedDependencies(proto);
    if (had_errors_) return nullptr;
  }
  if (pool_->enforce_naming_style_) {
    if (!file->package().empty()) {
      CheckName(file->merged_features_, filename_, "Package name ", file->package(), 0);
    }
    for (int i = 0; i < file->message_type_count_; ++i) {
      ValidateNamingStyle(file->message_types_ + i);
    }
    for (int i = 0; i < file->enum_type_count_; ++i) ValidateNamingStyle(file->enum_types_ + i);
    for (int i = 0; i < file->extension_count_; ++i) {
      const FieldDescriptor* field = file->extensions_ + i;
      CheckName(field->merged_features_, field->name(), "Field name ", field->name(), 0);
    }
    for (int i = 0; i < file->service_count_; ++i) {
      const ServiceDescriptor* service = file->services_ + i;
      CheckName(service->merged_features_, service->name(), "Service name ", service->name(), 2);
      for (int m = 0; m < service->method_count_; ++m) {
        const MethodDescriptor* method = service->methods_ + m;
        CheckName(method->merged_features_, method->name(), "Method name ", method->name(), 2);
      }
    }
    if (had_errors_) return nullptr;
  }
  if (pool_->enforce_visibility_) {
    CheckVisibilityRules(file);
    if (had_errors_) return nullptr;
  }
  return file;
}

void DescriptorBuilder::LogUnusedDependencies(const FileDescriptorProto& proto) {
  // Types named by method options count as uses.
  for (int s = 0; s < file_->service_count_; ++s) {
    const ServiceDescriptor* service = file_->services_ + s;
    for (int m = 0; m < service->method_count_; ++m) {
      const MethodOptions& options = service->methods_[m].options();
      if (options.has_legacy_result_type()) FindSymbol(options.legacy_result_type());
      if (options.has_legacy_stream_type()) FindSymbol(options.legacy_stream_type());
    }
  }
  if (unused_dependencies_.empty()) return;
  auto it = pool_->direct_input_files_.find(proto.name());
  const bool is_error = it != pool_->direct_input_files_.end() && it->second;
  for (const std::string& name : proto.dependency()) {
    const FileDescriptor* dependency = tables_->FindFile(name);
    if (dependency == nullptr && pool_->underlay_ != nullptr) {
      dependency = pool_->underlay_->FindFileByName(name);
    }
    if (dependency == nullptr || !unused_dependencies_.contains(dependency)) continue;
    unused_dependencies_.erase(dependency);
    const std::string text = "Import " + name +
                             " is unused.\n\nTo fix from the root of the source tree:\n\n"
                             "tools/schemac/schemac.py --remove_unused_imports --in_place " +
                             proto.name() + "\n";
    if (is_error) {
      AddError(name, Collector::IMPORT, text);
    } else {
      AddWarning(name, Collector::IMPORT, text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Symbols

bool DescriptorBuilder::AddSymbol(std::string_view full_name, Symbol symbol) {
  if (full_name.find('\0') != std::string_view::npos) {
    AddError(full_name, Collector::NAME, Quote(full_name) + " contains null character.");
    return false;
  }
  if (tables_->AddSymbol(full_name, symbol)) {
    const auto [parent, name] = symbol.parent_name_key();
    return file_tables_->AddAliasUnderParent(parent, name, symbol);
  }
  const FileDescriptor* other = tables_->FindSymbol(full_name).GetFile();
  if (other == file_) {
    const size_t dot = full_name.rfind('.');
    if (dot == std::string_view::npos) {
      AddError(full_name, Collector::NAME, Quote(full_name) + " is already defined.");
    } else {
      AddError(full_name, Collector::NAME,
               Quote(full_name.substr(dot + 1)) + " is already defined in " +
                   Quote(full_name.substr(0, dot)) + ".");
    }
  } else {
    AddError(full_name, Collector::NAME,
             Quote(full_name) + " is already defined in file " +
                 Quote(other == nullptr ? "null" : other->name()) + ".");
  }
  return false;
}

void DescriptorBuilder::AddPackage(std::string_view name, bool toplevel) {
  if (name.find('\0') != std::string_view::npos) {
    AddError(name, Collector::NAME, Quote(name) + " contains null character.");
    return;
  }
  const Symbol existing = tables_->FindSymbol(name);
  if (!existing.IsNull()) {
    if (existing.IsPackage()) return;
    const FileDescriptor* other = existing.GetFile();
    AddError(name, Collector::NAME,
             Quote(name) + " is already defined (as something other than a package) in file " +
                 Quote(other == nullptr ? "null" : other->name()) + ".");
    return;
  }
  if (toplevel) {
    file_->symbol_type_ = Symbol::FULL_PACKAGE;
    tables_->AddSymbol(name, Symbol::Package(file_));
  } else {
    auto* record = static_cast<internal::SubpackageRecord*>(
        tables_->AllocateBytes(sizeof(internal::SubpackageRecord)));
    record->symbol_type = Symbol::SUB_PACKAGE;
    record->prefix_length = static_cast<int32_t>(name.size());
    record->file = file_;
    tables_->AddSymbol(name, Symbol(record));
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    ValidateSymbolName(name, name);
  } else {
    AddPackage(name.substr(0, dot), false);
    ValidateSymbolName(name.substr(dot + 1), name);
  }
}

void DescriptorBuilder::ValidateSymbolName(std::string_view name, std::string_view full_name) {
  if (name.empty()) return AddError(full_name, Collector::NAME, "Missing name.");
  if (!std::all_of(name.begin(), name.end(), IsIdentifierByte)) {
    AddError(full_name, Collector::NAME, Quote(name) + " is not a valid identifier.");
  }
}

Symbol DescriptorBuilder::FindSymbolNotEnforcingDeps(std::string_view name, bool build_on_demand) {
  Symbol result = tables_->FindSymbol(name);
  if (result.IsNull() && pool_->underlay_ != nullptr) {
    result = pool_->underlay_->tables_->FindByNameHelper(pool_->underlay_, name);
  }
  if (result.IsNull() && build_on_demand && pool_->TryFindSymbolInFallbackDatabase(name)) {
    result = tables_->FindSymbol(name);
  }
  if (!result.IsNull() && !result.IsPackage()) unused_dependencies_.erase(result.GetFile());
  return result;
}

Symbol DescriptorBuilder::FindSymbol(std::string_view name, bool build_on_demand) {
  const Symbol result = FindSymbolNotEnforcingDeps(name, build_on_demand);
  if (result.IsNull() || !pool_->enforce_dependencies_) return result;
  const FileDescriptor* file = result.GetFile();
  if (file == file_ || dependencies_.contains(file)) return result;
  if (result.IsPackage()) {
    if (IsInPackage(file_, name)) return result;
    for (const FileDescriptor* dependency : dependencies_) {
      if (dependency != nullptr && IsInPackage(dependency, name)) return result;
    }
  }
  undeclared_dependency_ = file;
  undeclared_dependency_name_ = std::string(name);
  return Symbol();
}

Symbol DescriptorBuilder::LookupSymbolNoPlaceholder(std::string_view name,
                                                    std::string_view relative_to, bool types_only,
                                                    bool build_on_demand) {
  undeclared_dependency_ = nullptr;
  unresolved_name_.clear();
  if (!name.empty() && name[0] == '.') return FindSymbol(name.substr(1), build_on_demand);
  const size_t first_dot = name.find('.');
  const std::string_view first_part = name.substr(0, first_dot);
  std::string scope(relative_to);
  while (true) {
    const size_t dot = scope.rfind('.');
    if (dot == std::string::npos) return FindSymbol(name, build_on_demand);
    scope.erase(dot);
    const size_t kept = scope.size();
    scope += ".";
    scope += first_part;
    const Symbol found = FindSymbol(scope, build_on_demand);
    if (!found.IsNull()) {
      if (first_part.size() < name.size()) {
        if (IsAggregate(found)) {
          scope += name.substr(first_dot);
          const Symbol result = FindSymbol(scope, build_on_demand);
          if (result.IsNull()) unresolved_name_ = scope;
          return result;
        }
      } else if (!types_only || found.type() == Symbol::MESSAGE || found.type() == Symbol::ENUM) {
        return found;
      }
    }
    scope.resize(kept);
  }
}

Symbol DescriptorBuilder::LookupSymbol(std::string_view name, std::string_view relative_to,
                                       int placeholder_kind, bool types_only,
                                       bool build_on_demand) {
  const Symbol found = LookupSymbolNoPlaceholder(name, relative_to, types_only, build_on_demand);
  if (found.IsNull() && pool_->allow_unknown_) return pool_->NewPlaceholder(name, placeholder_kind);
  return found;
}

void DescriptorBuilder::AddNotDefinedError(std::string_view element, ErrorLocation location,
                                           std::string_view undefined) {
  if (undeclared_dependency_ == nullptr && unresolved_name_.empty()) {
    return AddError(element, location, Quote(undefined) + " is not defined.");
  }
  if (undeclared_dependency_ != nullptr) {
    AddError(element, location,
             Quote(undeclared_dependency_name_) + " seems to be defined in " +
                 Quote(undeclared_dependency_->name()) + ", which is not imported by " +
                 Quote(filename_) + ".  To use it here, please add the necessary import.");
  }
  if (!unresolved_name_.empty()) {
    AddError(element, location,
             Quote(undefined) + " is resolved to " + Quote(unresolved_name_) +
                 ", which is not defined. The innermost scope is searched first in name "
                 "resolution. Consider using a leading '.'(i.e., \"." +
                 std::string(undefined) + "\") to start from the outermost scope.");
  }
}

// ---------------------------------------------------------------------------------------------
// Elements

internal::DescriptorNames DescriptorBuilder::AllocateNames(std::string_view scope,
                                                           std::string_view name,
                                                           internal::FlatAllocator& alloc) {
  internal::DescriptorNames names = alloc.AllocateEntityNames(scope, name);
  if (names.words() != nullptr) return names;
  AddError(scope.empty() ? std::string(name) : std::string(scope) + "." + std::string(name),
           Collector::NAME, "Name too long.");
  return alloc.AllocateEntityNames("", "unknown");
}

namespace {
// Where an element's options record sits in the file's source information.
template <typename DescriptorT>
std::vector<int> OptionsPath(const DescriptorT* descriptor, int options_field) {
  std::vector<int> path;
  descriptor->GetLocationPath(&path);
  path.push_back(options_field);
  return path;
}
}  // namespace

template <typename Options>
const Options* DescriptorBuilder::CopyOptions(std::string_view element, const auto& proto,
                                              internal::FlatAllocator& alloc,
                                              std::function<std::vector<int>()> options_path) {
  if (!proto.has_options()) return &Options::default_instance();
  Options* copy = alloc.AllocateArray<Options>(1);
  copy->CopyFrom(proto.options());
  if (copy->uninterpreted_option_size() != 0) {
    // Interpreted once the file's types are linked (InterpretOptions).
    OptionsToInterpret record;
    record.element = std::string(element);
    record.name_scope = std::string(element);
    // Lookups start from the scope enclosing the element's name: for a file, its package.
    if constexpr (std::is_same_v<Options, FileOptions>) {
      record.name_scope = file_->package().empty() ? "file" : file_->package() + ".file";
    }
    record.options = copy;
    record.options_path = std::move(options_path);
    record.uninterpreted.assign(copy->uninterpreted_option().begin(),
                                copy->uninterpreted_option().end());
    record.keep_uninterpreted = [](KVTx_MessageLite* options, const UninterpretedOption& option) {
      *static_cast<Options*>(options)->add_uninterpreted_option() = option;
    };
    copy->clear_uninterpreted_option();
    options_to_interpret_.push_back(std::move(record));
  }
  return copy;
}

namespace {
const FeatureSet* SourceFeatures(DescriptorPool::Tables* tables, const auto& proto) {
  if (!proto.has_options() || !proto.options().has_features()) {
    return &FeatureSet::default_instance();
  }
  return tables->InternFeatureSet(FeatureSet(proto.options().features()));
}
}  // namespace

template <typename Range>
void DescriptorBuilder::BuildRange(const auto& proto, const Descriptor* message,
                                   std::string_view element, std::string_view what, Range* result) {
  result->start = proto.start();
  result->end = proto.end();
  if (proto.start() <= 0) {
    RequestHint(message, proto.start(), proto.end());
    AddError(element, Collector::NUMBER, std::string(what) + " numbers must be positive integers.");
  }
  if (proto.end() <= proto.start()) {
    AddError(element, Collector::NUMBER,
             std::string(what) + " range end number must be greater than start number.");
  }
}

void DescriptorBuilder::BuildMessage(const DescriptorProto& proto, const Descriptor* parent,
                                     Descriptor* m, internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  m->symbol_type_ = Symbol::MESSAGE;
  m->is_placeholder_ = false;
  m->is_unqualified_placeholder_ = false;
  m->has_required_fields_ = false;
  m->visibility_ = proto.visibility();
  m->names_ = AllocateNames(scope, proto.name(), alloc);
  ValidateSymbolName(proto.name(), m->full_name());
  m->well_known_type_ = tables_->WellKnownTypeOf(m->full_name());
  m->file_ = file_;
  m->containing_type_ = parent;
  m->field_count_ = proto.field_size();
  m->fields_ = alloc.AllocateArray<FieldDescriptor>(proto.field_size());
  m->oneof_decl_count_ = m->real_oneof_decl_count_ = proto.oneof_decl_size();
  m->oneof_decls_ = alloc.AllocateArray<OneofDescriptor>(proto.oneof_decl_size());
  for (int i = 0; i < proto.oneof_decl_size(); ++i) {
    OneofDescriptor* oneof = m->oneof_decls_ + i;
    const OneofDescriptorProto& oneof_proto = proto.oneof_decl(i);
    oneof->symbol_type_ = Symbol::ONEOF;
    oneof->names_ = AllocateNames(m->full_name(), oneof_proto.name(), alloc);
    ValidateSymbolName(oneof_proto.name(), oneof->full_name());
    oneof->containing_type_ = m;
    oneof->field_count_ = 0;
    oneof->fields_ = nullptr;
    oneof->options_ = CopyOptions<OneofOptions>(oneof->full_name(), oneof_proto, alloc,
                                                [oneof] { return OptionsPath(oneof, 2); });
    oneof->proto_features_ = oneof->merged_features_ = SourceFeatures(tables_, oneof_proto);
    AddSymbol(oneof->full_name(), Symbol(static_cast<const OneofDescriptor*>(oneof)));
  }
  for (int i = 0; i < proto.field_size(); ++i) {
    BuildField(proto.field(i), m, m->fields_ + i, false, alloc);
  }
  m->enum_type_count_ = proto.enum_type_size();
  m->enum_types_ = alloc.AllocateArray<EnumDescriptor>(proto.enum_type_size());
  for (int i = 0; i < proto.enum_type_size(); ++i) {
    BuildEnum(proto.enum_type(i), m, m->enum_types_ + i, alloc);
  }
  m->extension_range_count_ = proto.extension_range_size();
  m->extension_ranges_ =
      alloc.AllocateArray<Descriptor::ExtensionRange>(proto.extension_range_size());
  for (int i = 0; i < proto.extension_range_size(); ++i) {
    const DescriptorProto_ExtensionRange& range_proto = proto.extension_range(i);
    Descriptor::ExtensionRange& range = m->extension_ranges_[i];
    Descriptor::ReservedRange numbers;
    BuildRange(range_proto, m, m->full_name(), "Extension", &numbers);
    range.start_ = numbers.start;
    range.end_ = numbers.end;
    range.containing_type_ = m;
    range.options_ = CopyOptions<ExtensionRangeOptions>(
        m->full_name(), range_proto, alloc, [&range] { return OptionsPath(&range, 3); });
    range.proto_features_ = range.merged_features_ = SourceFeatures(tables_, range_proto);
  }
  m->extension_count_ = proto.extension_size();
  m->extensions_ = alloc.AllocateArray<FieldDescriptor>(proto.extension_size());
  for (int i = 0; i < proto.extension_size(); ++i) {
    BuildField(proto.extension(i), m, m->extensions_ + i, true, alloc);
  }
  m->reserved_range_count_ = proto.reserved_range_size();
  m->reserved_ranges_ = alloc.AllocateArray<Descriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    BuildRange(proto.reserved_range(i), m, m->full_name(), "Reserved", m->reserved_ranges_ + i);
  }
  m->options_ =
      CopyOptions<MessageOptions>(m->full_name(), proto, alloc, [m] { return OptionsPath(m, 7); });
  m->proto_features_ = m->merged_features_ = SourceFeatures(tables_, proto);

  m->nested_type_count_ = 0;
  m->nested_types_ = nullptr;
  m->reserved_name_count_ = 0;
  m->reserved_names_ = nullptr;
  if (--nesting_budget_ <= 0) {
    ++nesting_budget_;
    return AddError(m->full_name(), Collector::OTHER,
                    "Reached maximum recursion limit for nested messages.");
  }
  m->nested_type_count_ = proto.nested_type_size();
  m->nested_types_ = alloc.AllocateArray<Descriptor>(proto.nested_type_size());
  for (int i = 0; i < proto.nested_type_size(); ++i) {
    BuildMessage(proto.nested_type(i), m, m->nested_types_ + i, alloc);
  }
  ++nesting_budget_;
  m->reserved_name_count_ = proto.reserved_name_size();
  m->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    m->reserved_names_[i] = alloc.AllocateStrings(proto.reserved_name(i));
  }
  AddSymbol(m->full_name(), Symbol(static_cast<const Descriptor*>(m)));
  if (filename_ == "net/proto2/proto/descriptor.proto" &&
      pool_->IsReadyForCheckingDescriptorExtDecl(m->full_name())) {
    ValidateExtensionDeclForDescriptorMessage(m);
  }

  auto text = [](int n) { return std::to_string(n); };
  for (int i = 0; i < m->reserved_range_count_; ++i) {
    const Descriptor::ReservedRange& a = m->reserved_ranges_[i];
    for (int j = i + 1; j < m->reserved_range_count_; ++j) {
      const Descriptor::ReservedRange& b = m->reserved_ranges_[j];
      if (b.start < a.end && a.start < b.end) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Reserved range " + text(b.start) + " to " + text(b.end - 1) +
                     " overlaps with already-defined range " + text(a.start) + " to " +
                     text(a.end - 1) + ".");
      }
    }
  }
  KVTx_corex::flat_hash_set<std::string_view> reserved_names;
  for (const std::string& name : proto.reserved_name()) {
    if (!reserved_names.insert(name).second) {
      AddError(name, Collector::NAME, "Field name " + Quote(name) + " is reserved multiple times.");
    }
  }
  if (m->field_count_ > 65535) {
    AddError(m->full_name(), Collector::TYPE,
             text(m->field_count_) + " fields in " + std::string(m->full_name()) +
                 " exceeds the limit of 65535");
  }
  int limit = 0;
  for (int i = 0; i < m->field_count_; ++i) {
    const FieldDescriptor* field = m->fields_ + i;
    if (limit == i && field->number_ == i + 1 && i < 0xFFFF) limit = i + 1;
    for (int r = 0; r < m->extension_range_count_; ++r) {
      const Descriptor::ExtensionRange& range = m->extension_ranges_[r];
      if (range.start_ <= field->number_ && field->number_ < range.end_) {
        RequestHint(m, 0, 1);
        AddError(field->full_name(), Collector::NUMBER,
                 "Extension range " + text(range.start_) + " to " + text(range.end_ - 1) +
                     " includes field " + Quote(field->name()) + " (" + text(field->number_) +
                     ").");
      }
    }
    for (int r = 0; r < m->reserved_range_count_; ++r) {
      const Descriptor::ReservedRange& range = m->reserved_ranges_[r];
      if (range.start <= field->number_ && field->number_ < range.end) {
        RequestHint(m, 0, 1);
        AddError(field->full_name(), Collector::NUMBER,
                 "Field " + Quote(field->name()) + " uses reserved number " + text(field->number_) +
                     ".");
      }
    }
    if (reserved_names.contains(field->name())) {
      AddError(field->full_name(), Collector::NAME,
               "Field name " + Quote(field->name()) + " is reserved.");
    }
  }
  m->sequential_field_limit_ = static_cast<uint16_t>(limit);
  for (int i = 0; i < m->extension_range_count_; ++i) {
    const Descriptor::ExtensionRange& a = m->extension_ranges_[i];
    for (int j = 0; j < m->reserved_range_count_; ++j) {
      const Descriptor::ReservedRange& b = m->reserved_ranges_[j];
      if (b.start < a.end_ && a.start_ < b.end) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Extension range " + text(a.start_) + " to " + text(a.end_ - 1) +
                     " overlaps with reserved range " + text(b.start) + " to " + text(b.end - 1) +
                     ".");
      }
    }
    for (int j = i + 1; j < m->extension_range_count_; ++j) {
      const Descriptor::ExtensionRange& b = m->extension_ranges_[j];
      if (b.start_ < a.end_ && a.start_ < b.end_) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Extension range " + text(b.start_) + " to " + text(b.end_ - 1) +
                     " overlaps with already-defined range " + text(a.start_) + " to " +
                     text(a.end_ - 1) + ".");
      }
    }
  }
}

void DescriptorBuilder::BuildField(const FieldDescriptorProto& proto, Descriptor* parent,
                                   FieldDescriptor* f, bool is_extension,
                                   internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  f->names_ = alloc.AllocateFieldNames(scope, proto.name(),
                                       proto.has_json_name() ? &proto.json_name() : nullptr);
  if (f->names_.words() == nullptr) {
    AddError(scope.empty() ? proto.name() : std::string(scope) + "." + proto.name(),
             Collector::NAME, "Name too long.");
    f->names_ = alloc.AllocateFieldNames("", "unknown", nullptr);
  }
  ValidateSymbolName(proto.name(), f->full_name());
  const std::string full_name(f->full_name());
  f->symbol_type_ = Symbol::FIELD;
  f->file_ = file_;
  f->number_ = proto.number();
  f->is_extension_ = is_extension;
  f->is_oneof_ = false;
  f->in_real_oneof_ = false;
  f->is_map_ = false;
  f->proto3_optional_ = proto.proto3_optional();
  f->legacy_proto_ctype_ = 3;
  f->cpp_string_type_ = 3;
  if (proto.proto3_optional() && file_->edition_ != EDITION_PROTO3) {
    AddError(full_name, Collector::TYPE,
             "The [proto3_optional=true] option may only be set on proto3fields, not " + full_name);
  }
  f->has_json_name_ = proto.has_json_name();
  f->type_ = proto.type();
  f->label_ = proto.label();
  f->is_repeated_ = proto.label() == FieldDescriptorProto::LABEL_REPEATED;
  if (proto.label() == FieldDescriptorProto::LABEL_REQUIRED) {
    if (is_extension) {
      AddError(full_name, Collector::TYPE, "The extension " + full_name + " cannot be required.");
    }
    if (parent != nullptr) parent->has_required_fields_ = true;
  }
  f->scope_.extension_scope = nullptr;
  f->type_once_ = nullptr;
  f->containing_type_ = nullptr;
  f->type_descriptor_.message_type = nullptr;
  f->default_value_.uint64 = 0;
  f->has_default_value_ = proto.has_default_value();
  if (proto.has_default_value() && f->is_repeated_) {
    AddError(full_name, Collector::DEFAULT_VALUE, "Repeated fields can't have default values.");
  }
  if (proto.has_type() && proto.has_default_value()) {
    const std::string& text = proto.default_value();
    bool parsed = true;
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      parsed = ParseInteger(text, &f->default_value_.int32);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      parsed = ParseInteger(text, &f->default_value_.int64);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      parsed = ParseInteger(text, &f->default_value_.uint32);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      parsed = ParseInteger(text, &f->default_value_.uint64);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      parsed = ParseFloating(text, &f->default_value_.float_value);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      parsed = ParseFloating(text, &f->default_value_.double_value);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      if (text == "true" || text == "false") {
        f->default_value_.bool_value = text == "true";
      } else {
        AddError(full_name, Collector::DEFAULT_VALUE, "Boolean default must be true or false.");
      }
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      if (f->type_ == FieldDescriptor::TYPE_BYTES) {
        std::string unescaped;
        if (!KVTx_corex::CUnescape(text, &unescaped)) {
          AddError(full_name, Collector::DEFAULT_VALUE, "Invalid escaping in default value.");
        }
        f->default_value_.string = alloc.AllocateStrings(unescaped);
      } else {
        f->default_value_.string = alloc.AllocateStrings(text);
      }
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AddError(full_name, Collector::DEFAULT_VALUE, "Messages can't have default values.");
      f->has_default_value_ = false;
      f->default_value_.uint64 = 0;
      break;
    default:
      break;
    }
    if (!parsed) {
      AddError(full_name, Collector::DEFAULT_VALUE,
               "Couldn't parse default value " + Quote(text) + ".");
    }
  } else if (proto.has_type() && f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    f->default_value_.string = &internal::GetEmptyStringAlreadyInited();
  }

  if (proto.number() <= 0) {
    RequestHint(parent, 0, 1);
    AddError(full_name, Collector::NUMBER, "Field numbers must be positive integers.");
  } else if (!is_extension && proto.number() > FieldDescriptor::kMaxNumber) {
    RequestHint(parent, 0, 1);
    AddError(full_name, Collector::NUMBER,
             "Field numbers cannot be greater than " + std::to_string(FieldDescriptor::kMaxNumber) +
                 ".");
  }
  if (is_extension) {
    if (!proto.has_extendee()) {
      AddError(full_name, Collector::EXTENDEE,
               "FieldDescriptorProto.extendee not set for extension field.");
    }
    f->scope_.extension_scope = parent;
    if (proto.has_oneof_index()) {
      AddError(full_name, Collector::TYPE,
               "FieldDescriptorProto.oneof_index should not be set for extensions.");
    }
  } else {
    if (proto.has_extendee()) {
      AddError(full_name, Collector::EXTENDEE,
               "FieldDescriptorProto.extendee set for non-extension field.");
    }
    f->containing_type_ = parent;
    if (proto.has_oneof_index()) {
      const int index = proto.oneof_index();
      if (index < 0 || index >= parent->oneof_decl_count_) {
        AddError(full_name, Collector::TYPE,
                 "FieldDescriptorProto.oneof_index " + std::to_string(index) +
                     " is out of range for type " + Quote(parent->name()) + ".");
      } else {
        f->is_oneof_ = true;
        f->scope_.oneof = parent->oneof_decls_ + index;
        f->in_real_oneof_ = !f->proto3_optional_;
      }
    }
  }
  f->options_ =
      CopyOptions<FieldOptions>(full_name, proto, alloc, [f] { return OptionsPath(f, 8); });
  f->proto_features_ = f->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(full_name, Symbol(static_cast<const FieldDescriptor*>(f)));
}

void DescriptorBuilder::BuildEnum(const EnumDescriptorProto& proto, const Descriptor* parent,
                                  EnumDescriptor* e, internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  e->symbol_type_ = Symbol::ENUM;
  e->is_placeholder_ = false;
  e->is_unqualified_placeholder_ = false;
  e->visibility_ = proto.visibility();
  e->names_ = AllocateNames(scope, proto.name(), alloc);
  ValidateSymbolName(proto.name(), e->full_name());
  e->file_ = file_;
  e->containing_type_ = parent;
  if (proto.value_size() == 0) {
    AddError(e->full_name(), Collector::NAME, "Enums must contain at least one value.");
  }
  e->value_count_ = proto.value_size();
  e->values_ = alloc.AllocateArray<EnumValueDescriptor>(proto.value_size());
  e->reserved_range_count_ = proto.reserved_range_size();
  e->reserved_ranges_ =
      alloc.AllocateArray<EnumDescriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    const EnumDescriptorProto_EnumReservedRange& range = proto.reserved_range(i);
    e->reserved_ranges_[i] = {range.start(), range.end()};
    if (range.end() < range.start()) {
      AddError(e->full_name(), Collector::NUMBER,
               "Reserved range end number must be greater than start number.");
    }
  }
  e->reserved_name_count_ = proto.reserved_name_size();
  e->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    e->reserved_names_[i] = alloc.AllocateStrings(proto.reserved_name(i));
  }
  e->options_ =
      CopyOptions<EnumOptions>(e->full_name(), proto, alloc, [e] { return OptionsPath(e, 3); });
  e->proto_features_ = e->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(e->full_name(), Symbol(static_cast<const EnumDescriptor*>(e)));

  int limit = -1;
  // The number table skips values inside the sequential run, so the run must be known (as far
  // as it goes) before each value is added; the block the enum sits in is not zeroed.
  e->sequential_value_limit_ = -1;
  for (int v = 0; v < proto.value_size(); ++v) {
    const EnumValueDescriptorProto& value_proto = proto.value(v);
    EnumValueDescriptor* value = e->values_ + v;
    value->symbol_type_ = Symbol::ENUM_VALUE;
    value->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
    value->number_ = value_proto.number();
    const std::string full =
        scope.empty() ? value_proto.name() : std::string(scope) + "." + value_proto.name();
    value->all_names_ = alloc.AllocateStrings(value_proto.name(), full);
    ValidateSymbolName(value_proto.name(), full);
    value->type_ = e;
    value->options_ = CopyOptions<EnumValueOptions>(full, value_proto, alloc,
                                                    [value] { return OptionsPath(value, 3); });
    value->proto_features_ = value->merged_features_ = SourceFeatures(tables_, value_proto);
    if (limit == v - 1 && int64_t{value->number_} == int64_t{e->values_[0].number_} + v &&
        v <= 0x7FFE) {
      limit = v;
      e->sequential_value_limit_ = static_cast<int16_t>(limit);
    }
    // Values are siblings of their enum by full name and children of it by short name.
    if (AddSymbol(full, Symbol::EnumValue(value, false))) {
      if (!file_tables_->AddAliasUnderParent(e, value->name(), Symbol::EnumValue(value, true))) {
        AddError(full, Collector::NAME,
                 Quote(value->name()) + " is already defined in " + Quote(e->full_name()) + ".");
      }
    } else {
      const std::string outer = scope.empty() ? "global scope" : Quote(scope);
      AddError(full, Collector::NAME,
               "Note that enum values use C++ scoping rules, meaning that enum values are "
               "siblings of their type, not children of it.  Therefore, " +
                   Quote(value->name()) + " must be unique within " + outer + ", not just within " +
                   Quote(e->name()) + ".");
    }
    file_tables_->AddEnumValueByNumber(value);
  }
  e->sequential_value_limit_ = static_cast<int16_t>(limit);

  auto text = [](int n) { return std::to_string(n); };
  for (int i = 0; i < e->reserved_range_count_; ++i) {
    const EnumDescriptor::ReservedRange& a = e->reserved_ranges_[i];
    for (int j = i + 1; j < e->reserved_range_count_; ++j) {
      const EnumDescriptor::ReservedRange& b = e->reserved_ranges_[j];
      if (a.end >= b.start && b.end >= a.start) {
        AddError(e->full_name(), Collector::NUMBER,
                 "Reserved range " + text(b.start) + " to " + text(b.end) +
                     " overlaps with already-defined range " + text(a.start) + " to " +
                     text(a.end) + ".");
      }
    }
  }
  KVTx_corex::flat_hash_set<std::string_view> reserved_names;
  for (const std::string& name : proto.reserved_name()) {
    if (!reserved_names.insert(name).second) {
      AddError(name, Collector::NAME, "Enum value " + Quote(name) + " is reserved multiple times.");
    }
  }
  for (int v = 0; v < e->value_count_; ++v) {
    const EnumValueDescriptor* value = e->values_ + v;
    for (int r = 0; r < e->reserved_range_count_; ++r) {
      const EnumDescriptor::ReservedRange& range = e->reserved_ranges_[r];
      if (range.start <= value->number_ && value->number_ <= range.end) {
        AddError(value->full_name(), Collector::NUMBER,
                 "Enum value " + Quote(value->name()) + " uses reserved number " +
                     text(value->number_) + ".");
      }
    }
    if (reserved_names.contains(value->name())) {
      AddError(value->full_name(), Collector::NAME,
               "Enum value " + Quote(value->name()) + " is reserved.");
    }
  }
}

void DescriptorBuilder::BuildService(const ServiceDescriptorProto& proto,
                                     ServiceDescriptor* service, internal::FlatAllocator& alloc) {
  service->symbol_type_ = Symbol::SERVICE;
  service->names_ = AllocateNames(file_->package(), proto.name(), alloc);
  ValidateSymbolName(proto.name(), service->full_name());
  service->file_ = file_;
  service->method_count_ = proto.method_size();
  service->methods_ = alloc.AllocateArray<MethodDescriptor>(proto.method_size());
  for (int i = 0; i < proto.method_size(); ++i) {
    const MethodDescriptorProto& method_proto = proto.method(i);
    MethodDescriptor* method = service->methods_ + i;
    method->symbol_type_ = Symbol::METHOD;
    method->names_ = AllocateNames(service->full_name(), method_proto.name(), alloc);
    ValidateSymbolName(method_proto.name(), method->full_name());
    method->service_ = service;
    method->client_streaming_ = method_proto.client_streaming();
    method->server_streaming_ = method_proto.server_streaming();
    method->input_type_.Set(nullptr);
    method->output_type_.Set(nullptr);
    method->options_ = CopyOptions<MethodOptions>(method->full_name(), method_proto, alloc,
                                                  [method] { return OptionsPath(method, 4); });
    method->proto_features_ = method->merged_features_ = SourceFeatures(tables_, method_proto);
    AddSymbol(method->full_name(), Symbol(static_cast<const MethodDescriptor*>(method)));
  }
  service->options_ = CopyOptions<ServiceOptions>(service->full_name(), proto, alloc,
                                                  [service] { return OptionsPath(service, 3); });
  service->proto_features_ = service->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(service->full_name(), Symbol(static_cast<const ServiceDescriptor*>(service)));
}

// ---------------------------------------------------------------------------------------------
// Features

template <typename D>
void DescriptorBuilder::ResolveFeatures(D* d, const FeatureSet* parent, std::string_view element,
                                        ErrorLocation location, bool force_merge) {
  using Options = std::remove_cvref_t<decltype(*d->options_)>;
  if (d->options_ != nullptr && d->options_ != &Options::default_instance() &&
      d->options_->has_features()) {
    // Features live beside the options once built, never inside them. The options copy holds
    // the written features together with those set by name, which only interpretation saw.
    Options* options = const_cast<Options*>(d->options_);
    d->proto_features_ = tables_->InternFeatureSet(std::move(*options->mutable_features()));
    options->clear_features();
  }
  const FeatureSet* source = d->proto_features_;
  d->merged_features_ = &FeatureSet::default_instance();
  const bool has_source = source != &FeatureSet::default_instance();
  if (file_->edition_ <= EDITION_PROTO3 && has_source) {
    AddError(element, location, "Features are only valid under editions.");
  }
  if (!force_merge && source->ByteSizeLong() == 0) {
    d->merged_features_ = parent;
    return;
  }
  KVTx_corex::StatusOr<FeatureSet> merged = feature_resolver_->MergeFeatures(*parent, *source);
  if (!merged.ok()) return AddError(element, location, merged.status().message());
  d->merged_features_ = tables_->InternFeatureSet(*std::move(merged));
}

void DescriptorBuilder::ResolveMessageFeatures(Descriptor* m) {
  const FeatureSet* parent = m->containing_type_ != nullptr ? m->containing_type_->merged_features_
                                                            : file_->merged_features_;
  ResolveFeatures(m, parent, m->name(), Collector::NAME);
  for (int i = 0; i < m->enum_type_count_; ++i) ResolveEnumFeatures(m->enum_types_ + i);
  for (int i = 0; i < m->oneof_decl_count_; ++i) {
    OneofDescriptor* oneof = m->oneof_decls_ + i;
    ResolveFeatures(oneof, m->merged_features_, oneof->name(), Collector::NAME);
  }
  for (int i = 0; i < m->field_count_; ++i) ResolveFieldFeatures(m->fields_ + i);
  for (int i = 0; i < m->nested_type_count_; ++i) ResolveMessageFeatures(m->nested_types_ + i);
  for (int i = 0; i < m->extension_count_; ++i) ResolveFieldFeatures(m->extensions_ + i);
  for (int i = 0; i < m->extension_range_count_; ++i) {
    ResolveFeatures(m->extension_ranges_ + i, m->merged_features_, m->name(), Collector::NAME);
  }
}

void DescriptorBuilder::ResolveEnumFeatures(EnumDescriptor* e) {
  const FeatureSet* parent = e->containing_type_ != nullptr ? e->containing_type_->merged_features_
                                                            : file_->merged_features_;
  ResolveFeatures(e, parent, e->name(), Collector::NAME);
  for (int i = 0; i < e->value_count_; ++i) {
    EnumValueDescriptor* value = e->values_ + i;
    ResolveFeatures(value, e->merged_features_, value->name(), Collector::NAME);
  }
}

void DescriptorBuilder::ResolveFieldFeatures(FieldDescriptor* f) {
  const FeatureSet* parent = file_->merged_features_;
  if (f->is_extension_) {
    if (f->scope_.extension_scope != nullptr) parent = f->scope_.extension_scope->merged_features_;
  } else if (f->is_oneof_) {
    parent = f->scope_.oneof->merged_features_;
  } else if (f->containing_type_ != nullptr) {
    parent = f->containing_type_->merged_features_;
  }
  ResolveFeatures(f, parent, f->name(), Collector::NAME);
}

void DescriptorBuilder::PostProcessMessageFields(Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->field_count_; ++i)
    PostProcessFieldFeatures(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    PostProcessFieldFeatures(m->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < m->nested_type_count_; ++i) {
    PostProcessMessageFields(m->nested_types_ + i, proto.nested_type(i));
  }
}

void DescriptorBuilder::PostProcessFieldFeatures(FieldDescriptor* f,
                                                 const FieldDescriptorProto& proto) {
  Descriptor* parent = const_cast<Descriptor*>(f->is_extension_ ? nullptr : f->containing_type_);
  if (f->merged_features_->field_presence() == FeatureSet::LEGACY_REQUIRED &&
      f->label_ == FieldDescriptor::LABEL_OPTIONAL) {
    f->label_ = FieldDescriptor::LABEL_REQUIRED;
  }
  if (f->label_ == FieldDescriptor::LABEL_REQUIRED) {
    // A required field reads as one through its features.
    if (f->merged_features_->field_presence() != FeatureSet::LEGACY_REQUIRED) {
      FeatureSet required(*f->merged_features_);
      required.set_field_presence(FeatureSet::LEGACY_REQUIRED);
      f->merged_features_ = tables_->InternFeatureSet(std::move(required));
    }
    if (parent != nullptr) parent->has_required_fields_ = true;
  }
  const bool in_map_entry = parent != nullptr && parent->options().map_entry();
  if (f->type_ == FieldDescriptor::TYPE_MESSAGE && !in_map_entry &&
      f->merged_features_->message_encoding() == FeatureSet::DELIMITED) {
    const Symbol type = LookupSymbol(proto.type_name(), f->full_name(), 0, true, false);
    const Descriptor* message = type.descriptor();
    if (message == nullptr || !message->options().map_entry()) {
      f->type_ = FieldDescriptor::TYPE_GROUP;
    }
  }
  // The packed option of the older syntaxes is their spelling of the encoding feature; is_packed
  // reads the feature only.
  if (file_->edition_ <= EDITION_PROTO3 && f->options_ != &FieldOptions::default_instance() &&
      f->options_->has_packed()) {
    const FeatureSet::RepeatedFieldEncoding encoding =
        f->options_->packed() ? FeatureSet::PACKED : FeatureSet::EXPANDED;
    if (f->merged_features_->repeated_field_encoding() != encoding) {
      FeatureSet legacy(*f->merged_features_);
      legacy.set_repeated_field_encoding(encoding);
      f->merged_features_ = tables_->InternFeatureSet(std::move(legacy));
    }
  }
  if (f->options_ != &FieldOptions::default_instance() && f->options_->has_ctype()) {
    f->legacy_proto_ctype_ = f->options_->ctype();
    const_cast<FieldOptions*>(f->options_)->clear_ctype();
    // The ctype option is the older spelling of the string type: without it a cord or string
    // piece field would read as a plain string, and reflection would write the wrong object.
    // A string type the field's own features set wins.
    const bool own_string_type = f->proto_features_->HasExtension(pb::cpp) &&
                                 f->proto_features_->GetExtension(pb::cpp).has_string_type();
    const int ctype = f->legacy_proto_ctype_;
    if (!own_string_type && (ctype == FieldOptions::CORD || ctype == FieldOptions::STRING_PIECE)) {
      FeatureSet inferred(*f->merged_features_);
      inferred.MutableExtension(pb::cpp)->set_string_type(
          ctype == FieldOptions::CORD ? pb::CppFeatures::CORD : pb::CppFeatures::STRING_PIECE);
      f->merged_features_ = tables_->InternFeatureSet(std::move(inferred));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Cross-links

void DescriptorBuilder::CrossLinkMessage(Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->nested_type_count_; ++i) {
    CrossLinkMessage(m->nested_types_ + i, proto.nested_type(i));
  }
  for (int i = 0; i < m->field_count_; ++i) CrossLinkField(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    CrossLinkField(m->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < m->field_count_; ++i) {
    FieldDescriptor* field = m->fields_ + i;
    if (!field->is_oneof_) continue;
    OneofDescriptor* oneof = const_cast<OneofDescriptor*>(field->scope_.oneof);
    if (oneof->field_count_ > 0 &&
        (!m->fields_[i - 1].is_oneof_ || m->fields_[i - 1].scope_.oneof != oneof)) {
      const FieldDescriptor* before = m->fields_ + i - 1;
      AddError(std::string(m->full_name()) + "." + std::string(before->name()), Collector::TYPE,
               "Fields in the same oneof must be defined consecutively. " + Quote(before->name()) +
                   " cannot be defined before the completion of the " + Quote(oneof->name()) +
                   " oneof definition.");
      // The oneof's fields are not one run; it keeps the run it had.
      continue;
    }
    if (oneof->field_count_ == 0) oneof->fields_ = field;
    ++oneof->field_count_;
  }
  int first_synthetic = -1;
  for (int i = 0; i < m->oneof_decl_count_; ++i) {
    const OneofDescriptor* oneof = m->oneof_decls_ + i;
    const std::string oneof_name = std::string(m->full_name()) + "." + std::string(oneof->name());
    if (oneof->field_count_ == 0) {
      AddError(oneof_name, Collector::NAME, "Oneof must have at least one field.");
    }
    const bool synthetic = oneof->field_count_ == 1 && oneof->fields_[0].proto3_optional_;
    if (synthetic && first_synthetic < 0) {
      first_synthetic = i;
    } else if (!synthetic && first_synthetic >= 0) {
      AddError(m->full_name(), Collector::OTHER, "Synthetic oneofs must be after all other oneofs");
    }
  }
  for (int i = 0; i < m->field_count_; ++i) {
    const FieldDescriptor* field = m->fields_ + i;
    if (!field->proto3_optional_) continue;
    const OneofDescriptor* oneof = field->is_oneof_ ? field->scope_.oneof : nullptr;
    if (oneof == nullptr || oneof->field_count_ != 1 || !oneof->fields_[0].proto3_optional_) {
      AddError(m->full_name(), Collector::OTHER,
               "Fields with proto3_optional set must be a member of a one-field oneof");
    }
  }
  m->real_oneof_decl_count_ = first_synthetic >= 0 ? first_synthetic : m->oneof_decl_count_;
}

void DescriptorBuilder::CrossLinkField(FieldDescriptor* f, const FieldDescriptorProto& proto) {
  const std::string full_name(f->full_name());
  if (f->is_extension_ && proto.has_extendee()) {
    const Symbol extendee = LookupSymbol(proto.extendee(), full_name, 2, false);
    if (extendee.IsNull()) {
      return AddNotDefinedError(full_name, Collector::EXTENDEE, proto.extendee());
    }
    if (extendee.type() != Symbol::MESSAGE) {
      return AddError(full_name, Collector::EXTENDEE,
                      Quote(proto.extendee()) + " is not a message type.");
    }
    if (pool_->enforce_visibility_ && !extendee.IsVisibleFrom(file_)) {
      return AddError(full_name, Collector::EXTENDEE,
                      extendee.GetVisibilityError(file_, "target of extend"));
    }
    f->containing_type_ = extendee.descriptor();
    if (f->containing_type_->FindExtensionRangeContainingNumber(f->number_) == nullptr) {
      AddError(full_name, Collector::NUMBER,
               Quote(f->containing_type_->full_name()) + " does not declare " +
                   std::to_string(f->number_) + " as an extension number.");
    }
  }
  if (f->is_oneof_ && f->label_ != FieldDescriptor::LABEL_OPTIONAL) {
    AddError(full_name, Collector::NAME,
             "Fields of oneofs must themselves have label LABEL_OPTIONAL.");
  }
  if (proto.has_type_name()) {
    const bool weak = !pool_->enforce_weak_ && proto.options().weak();
    const bool lazy = pool_->lazily_build_dependencies_ && !weak;
    const bool expect_enum =
        proto.type() == FieldDescriptorProto::TYPE_ENUM || proto.has_default_value();
    Symbol type = LookupSymbol(proto.type_name(), full_name, expect_enum ? 1 : 0, true, !lazy);
    // Only a message, group or enum can be found later; any other record is refused rather
    // than left to fail when the type is first asked for.
    if (type.IsNull() && lazy &&
        (f->type_ == FieldDescriptor::TYPE_MESSAGE || f->type_ == FieldDescriptor::TYPE_GROUP ||
         f->type_ == FieldDescriptor::TYPE_ENUM)) {
      f->type_once_ = tables_->AllocateLazyNames({proto.type_name(), proto.default_value()});
      file_tables_->AddFieldByNumber(f);
      if (f->is_extension_) tables_->AddExtension(f);
      return;
    }
    if (type.IsNull() && weak) type = FindSymbol("proto2.Empty");
    if (type.IsNull()) return AddNotDefinedError(full_name, Collector::TYPE, proto.type_name());
    if (pool_->enforce_visibility_ && !type.IsVisibleFrom(file_)) {
      return AddError(full_name, Collector::TYPE, type.GetVisibilityError(file_, ""));
    }
    if (!proto.has_type()) {
      if (type.type() == Symbol::MESSAGE) {
        f->type_ = FieldDescriptor::TYPE_MESSAGE;
      } else if (type.type() == Symbol::ENUM) {
        f->type_ = FieldDescriptor::TYPE_ENUM;
      } else {
        return AddError(full_name, Collector::TYPE, Quote(proto.type_name()) + " is not a type.");
      }
    }
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      const EnumDescriptor* enum_type = type.enum_descriptor();
      if (enum_type == nullptr) {
        return AddError(full_name, Collector::TYPE,
                        Quote(proto.type_name()) + " is not an enum type.");
      }
      f->type_descriptor_.enum_type = enum_type;
      if (enum_type->is_placeholder()) f->has_default_value_ = false;
      if (f->has_default_value_) {
        const std::string& text = proto.default_value();
        if (!IsIdentifier(text)) {
          AddError(full_name, Collector::DEFAULT_VALUE,
                   "Default value for an enum field must be an identifier.");
        } else {
          const Symbol value = LookupSymbolNoPlaceholder(text, enum_type->full_name(), false, true);
          const EnumValueDescriptor* found = value.enum_value_descriptor();
          if (found != nullptr && found->type() == enum_type) {
            f->default_value_.enum_value = found;
          } else {
            AddError(full_name, Collector::DEFAULT_VALUE,
                     "Enum type " + Quote(enum_type->full_name()) + " has no value named " +
                         Quote(text) + ".");
          }
        }
      } else if (enum_type->value_count() > 0) {
        f->default_value_.enum_value = enum_type->value(0);
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (type.type() != Symbol::MESSAGE) {
        return AddError(full_name, Collector::TYPE,
                        Quote(proto.type_name()) + " is not a message type.");
      }
      f->type_descriptor_.message_type = type.descriptor();
      f->is_map_ = type.descriptor()->options().map_entry();
      if (proto.has_default_value()) {
        AddError(full_name, Collector::DEFAULT_VALUE, "Messages can't have default values.");
      }
    } else {
      AddError(full_name, Collector::TYPE, "Field with primitive type has type_name.");
    }
  } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
             f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    AddError(full_name, Collector::TYPE, "Field with message or enum type missing type_name.");
  }
  if (f->is_extension_ && f->containing_type_ == nullptr) return;
  if (file_tables_->AddFieldByNumber(f)) {
    if (f->is_extension_ && !tables_->AddExtension(f)) {
      const FieldDescriptor* other = tables_->FindExtension(f->containing_type_, f->number_);
      AddWarning(full_name, Collector::NUMBER,
                 "Extension number " + std::to_string(f->number_) + " has already been used in " +
                     Quote(f->containing_type_->full_name()) + " by extension " +
                     Quote(other->full_name()) + " defined in " + other->file()->name() + ".");
    }
    if (f->is_extension_ && proto.has_extendee() &&
        pool_->extension_declaration_level_ ==
            static_cast<uint8_t>(DescriptorPool::ExtDeclEnforcementLevel::kAllExtensions) &&
        pool_->IsReadyForCheckingDescriptorExtDecl(f->containing_type_->full_name())) {
      CheckDescriptorExtensionFields(f, proto);
    }
    return;
  }
  const FieldDescriptor* other = file_tables_->FindFieldByNumber(f->containing_type_, f->number_);
  if (f->is_extension_) {
    AddError(full_name, Collector::NUMBER,
             "Extension number " + std::to_string(f->number_) + " has already been used in " +
                 Quote(f->containing_type_->full_name()) + " by extension " +
                 Quote(other->full_name()) + ".");
    return;
  }
  const int next = NextFreeFieldNumber(f->containing_type_);
  AddError(full_name, Collector::NUMBER,
           "Field number " + std::to_string(f->number_) + " has already been used in " +
               Quote(f->containing_type_->full_name()) + " by field " + Quote(other->name()) +
               ". " +
               (next > FieldDescriptor::kMaxNumber
                    ? std::string("There are no available field numbers")
                    : "Next available field number is " + std::to_string(next)) +
               ".");
}

int DescriptorBuilder::NextFreeFieldNumber(const Descriptor* m) const {
  std::set<std::pair<int64_t, int64_t>> used;
  for (int i = 0; i < m->field_count(); ++i)
    used.insert({m->field(i)->number(), m->field(i)->number()});
  for (int i = 0; i < m->extension_range_count(); ++i) {
    used.insert({m->extension_range(i)->start_, int64_t{m->extension_range(i)->end_} - 1});
  }
  for (int i = 0; i < m->reserved_range_count(); ++i) {
    used.insert({m->reserved_range(i)->start, int64_t{m->reserved_range(i)->end} - 1});
  }
  int64_t candidate = 1;
  for (const auto& [start, end] : used) {
    if (start > candidate) break;
    candidate = std::max(candidate, end + 1);
  }
  return static_cast<int>(std::min<int64_t>(candidate, FieldDescriptor::kMaxNumber + int64_t{1}));
}

void DescriptorBuilder::SuggestFieldNumbers(const FileDescriptorProto& proto) {
  for (int m = 0; m < file_->message_type_count_; ++m) {
    const Descriptor* message = file_->message_types_ + m;
    auto hint = message_hints_.find(message);
    if (hint == message_hints_.end()) continue;
    int remaining = std::min(3, hint->second.fields_to_suggest);
    if (remaining <= 0) continue;
    std::vector<std::pair<int64_t, int64_t>> used;
    auto add_number = [&](int number) {
      if (number <= 0 || number > FieldDescriptor::kMaxNumber) return;
      if (!used.empty() && used.back().second == number) {
        ++used.back().second;
      } else {
        used.push_back({number, int64_t{number} + 1});
      }
    };
    for (int i = 0; i < message->field_count(); ++i) add_number(message->field(i)->number());
    for (int i = 0; i < message->extension_count(); ++i) {
      add_number(message->extension(i)->number());
    }
    auto add_range = [&](int64_t from, int64_t to) {
      from = std::clamp<int64_t>(from, 0, FieldDescriptor::kMaxNumber + 1);
      to = std::clamp<int64_t>(to, 0, FieldDescriptor::kMaxNumber + 1);
      if (from < to) used.push_back({from, to});
    };
    for (int i = 0; i < message->reserved_range_count(); ++i) {
      add_range(message->reserved_range(i)->start, message->reserved_range(i)->end);
    }
    for (int i = 0; i < message->extension_range_count(); ++i) {
      add_range(message->extension_range(i)->start_, message->extension_range(i)->end_);
    }
    used.push_back({FieldDescriptor::kMaxNumber, FieldDescriptor::kMaxNumber + int64_t{1}});
    used.push_back({FieldDescriptor::kFirstReservedNumber, FieldDescriptor::kLastReservedNumber});
    std::sort(used.begin(), used.end());
    std::string text = "Suggested field numbers for " + std::string(message->full_name()) + ": ";
    int64_t counter = 1;
    bool first = true;
    for (const auto& [from, to] : used) {
      while (remaining > 0 && counter < from) {
        text += (first ? "" : ", ") + std::to_string(counter++);
        first = false;
        --remaining;
      }
      if (remaining == 0) break;
      counter = std::max(counter, to);
    }
    if (hint->second.has_reason) AddError(message->full_name(), hint->second.location, text);
  }
}

void DescriptorBuilder::CrossLinkMethod(MethodDescriptor* method,
                                        const MethodDescriptorProto& proto) {
  const std::string full_name(method->full_name());
  const bool lazy = pool_->lazily_build_dependencies_;
  auto link = [&](const std::string& name, ErrorLocation location, internal::LazyDescriptor* out) {
    const Symbol type = LookupSymbol(name, full_name, 0, false, !lazy);
    if (type.IsNull() && lazy) {
      out->descriptor_ = nullptr;
      out->once_ = tables_->AllocateLazyNames({name});
      return;
    }
    if (type.IsNull()) return AddNotDefinedError(full_name, location, name);
    if (type.type() != Symbol::MESSAGE) {
      return AddError(full_name, location, Quote(name) + " is not a message type.");
    }
    out->Set(type.descriptor());
  };
  link(proto.input_type(), Collector::INPUT_TYPE, &method->input_type_);
  link(proto.output_type(), Collector::OUTPUT_TYPE, &method->output_type_);
}

// ---------------------------------------------------------------------------------------------
// The pool's side

const FileDescriptor* DescriptorPool::BuildFile(const FileDescriptorProto& proto) {
  return BuildFileCollectingErrors(proto, nullptr);
}

const FileDescriptor* DescriptorPool::BuildFileCollectingErrors(const FileDescriptorProto& proto,
                                                                ErrorCollector* error_collector) {
  KVTX_PROTO_CHECK(fallback_database_ == nullptr,
                   "Cannot call BuildFile on a DescriptorPool that uses a DescriptorDatabase.  "
                   "You must instead find a way to get your file into the underlying database.");
  KVTX_PROTO_CHECK(mutex_ == nullptr, "");
  tables_->known_bad_symbols_.clear();
  tables_->known_bad_files_.clear();
  return DescriptorBuilder(this, tables_.get(), error_collector).BuildFile(proto);
}

const FileDescriptor*
DescriptorPool::BuildFileFromDatabase(const FileDescriptorProto& proto) const {
  if (mutex_ != nullptr) mutex_->AssertHeld();
  return DescriptorBuilder(this, tables_.get(), default_error_collector_).BuildFile(proto);
}

bool DescriptorPool::TryFindFileInFallbackDatabase(std::string_view name) const {
  if (fallback_database_ == nullptr) return false;
  const std::string key(name);
  if (tables_->known_bad_files_.contains(key)) return false;
  FileDescriptorProto proto;
  if (!fallback_database_->FindFileByName(key, &proto) || BuildFileFromDatabase(proto) == nullptr) {
    tables_->known_bad_files_.insert(key);
    return false;
  }
  return true;
}

bool DescriptorPool::TryFindSymbolInFallbackDatabase(std::string_view name) const {
  if (fallback_database_ == nullptr) return false;
  const std::string key(name);
  if (tables_->known_bad_symbols_.contains(key)) return false;
  FileDescriptorProto proto;
  // A symbol under a built type, or of a file already here, would only rebuild that file.
  const bool found =
      !IsSubSymbolOfBuiltType(name) && fallback_database_->FindFileContainingSymbol(key, &proto) &&
      tables_->FindFile(proto.name()) == nullptr && BuildFileFromDatabase(proto) != nullptr;
  if (!found) tables_->known_bad_symbols_.insert(key);
  return found;
}

const FileDescriptor* DescriptorPool::NewPlaceholderFile(std::string_view name) const {
  internal::FlatAllocator alloc;
  alloc.PlanArray<FileDescriptor>(1);
  alloc.PlanArray<std::string>(1);
  alloc.FinalizePlanning(tables_.get());
  FileDescriptor* file = alloc.AllocateArray<FileDescriptor>(1);
  std::memset(static_cast<void*>(file), 0, sizeof *file);
  file->name_ = alloc.AllocateStrings(name);
  file->package_ = &internal::GetEmptyStringAlreadyInited();
  file->pool_ = this;
  file->options_ = &FileOptions::default_instance();
  file->proto_features_ = file->merged_features_ = &FeatureSet::default_instance();
  file->tables_ = &FileDescriptorTables::GetEmptyInstance();
  file->source_code_info_ = &SourceCodeInfo::default_instance();
  file->is_placeholder_ = true;
  file->finished_building_ = true;
  alloc.ExpectConsumed();
  return file;
}

Symbol DescriptorPool::NewPlaceholder(std::string_view name, int kind) const {
  if (!DescriptorBuilder::ValidateQualifiedName(name)) return Symbol();
  const bool qualified = name[0] == '.';
  const std::string_view full_name = qualified ? name.substr(1) : name;
  const size_t dot = full_name.rfind('.');
  const std::string_view package =
      dot == std::string_view::npos ? std::string_view() : full_name.substr(0, dot);
  const std::string_view short_name =
      dot == std::string_view::npos ? full_name : full_name.substr(dot + 1);
  const std::string file_name = std::string(full_name) + ".placeholder.proto";

  internal::FlatAllocator alloc;
  alloc.PlanArray<FileDescriptor>(1);
  alloc.PlanArray<std::string>(2);
  alloc.PlanEntityNames(static_cast<int>(full_name.size()));
  if (kind == 1) {
    alloc.PlanArray<EnumDescriptor>(1);
    alloc.PlanArray<EnumValueDescriptor>(1);
    alloc.PlanArray<std::string>(2);
  } else {
    alloc.PlanArray<Descriptor>(1);
    if (kind == 2) alloc.PlanArray<Descriptor::ExtensionRange>(1);
  }
  alloc.FinalizePlanning(tables_.get());
  FileDescriptor* file = alloc.AllocateArray<FileDescriptor>(1);
  std::memset(static_cast<void*>(file), 0, sizeof *file);
  file->name_ = alloc.AllocateStrings(file_name);
  file->package_ = alloc.AllocateStrings(package);
  file->pool_ = this;
  file->options_ = &FileOptions::default_instance();
  file->proto_features_ = file->merged_features_ = &FeatureSet::default_instance();
  file->tables_ = &FileDescriptorTables::GetEmptyInstance();
  file->source_code_info_ = &SourceCodeInfo::default_instance();
  file->is_placeholder_ = true;
  file->finished_building_ = true;
  const internal::DescriptorNames names =
      alloc.AllocatePlaceholderNames(full_name, static_cast<int>(short_name.size()));
  if (kind == 1) {
    EnumDescriptor* e = alloc.AllocateArray<EnumDescriptor>(1);
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->symbol_type_ = Symbol::ENUM;
    e->names_ = names;
    e->file_ = file;
    e->options_ = &EnumOptions::default_instance();
    e->proto_features_ = e->merged_features_ = &FeatureSet::default_instance();
    e->is_placeholder_ = true;
    e->is_unqualified_placeholder_ = !qualified;
    e->sequential_value_limit_ = -1;
    e->value_count_ = 1;
    e->values_ = alloc.AllocateArray<EnumValueDescriptor>(1);
    EnumValueDescriptor* value = e->values_;
    std::memset(static_cast<void*>(value), 0, sizeof *value);
    value->symbol_type_ = Symbol::ENUM_VALUE;
    value->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
    value->all_names_ = alloc.AllocateStrings(
        "PLACEHOLDER_VALUE",
        package.empty() ? "PLACEHOLDER_VALUE" : std::string(package) + ".PLACEHOLDER_VALUE");
    value->type_ = e;
    value->options_ = &EnumValueOptions::default_instance();
    value->proto_features_ = value->merged_features_ = &FeatureSet::default_instance();
    file->enum_type_count_ = 1;
    file->enum_types_ = e;
    alloc.ExpectConsumed();
    return Symbol(static_cast<const EnumDescriptor*>(e));
  }
  Descriptor* m = alloc.AllocateArray<Descriptor>(1);
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->symbol_type_ = Symbol::MESSAGE;
  m->names_ = names;
  m->file_ = file;
  m->options_ = &MessageOptions::default_instance();
  m->proto_features_ = m->merged_features_ = &FeatureSet::default_instance();
  m->is_placeholder_ = true;
  m->is_unqualified_placeholder_ = !qualified;
  if (kind == 2) {
    m->extension_range_count_ = 1;
    m->extension_ranges_ = alloc.AllocateArray<Descriptor::ExtensionRange>(1);
    Descriptor::ExtensionRange& range = m->extension_ranges_[0];
    range.start_ = 1;
    range.end_ = FieldDescriptor::kMaxNumber + 1;
    range.options_ = &ExtensionRangeOptions::default_instance();
    range.containing_type_ = m;
    range.proto_features_ = range.merged_features_ = &FeatureSet::default_instance();
  }
  file->message_type_count_ = 1;
  file->message_types_ = m;
  alloc.ExpectConsumed();
  return Symbol(static_cast<const Descriptor*>(m));
}

}  // namespace KVTx_proto2
