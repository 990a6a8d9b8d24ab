#pragma once

// The descriptor builder's state and steps, shared by the units that build a file record into a
// pool (descriptor_builder.cc: the file, symbols and the pool's side; descriptor_builder_elements,
// _features and _cross_links) and that check what was built.

#include "messages/full/descriptor_internal.h"
#include "messages/full/feature_resolver.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {

// Compiled-in allow-lists are sorted so that membership is an exact binary search.
template <size_t N>
constexpr bool IsSortedAllowList(const std::string_view (&list)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (!(list[i - 1] < list[i])) return false;
  }
  return true;
}
template <size_t N>
bool IsAllowlisted(const std::string_view (&list)[N], std::string_view name) {
  return std::binary_search(list, list + N, name);
}

// The shapes names take under the 2024 naming style: true, or false with the reason the name
// misses it. Upper snake case is for enum values.
bool IsValidLowerSnakeCaseName(std::string_view name, std::string* reason);
bool IsValidUpperSnakeCaseName(std::string_view name, std::string* reason);
bool IsValidTitleCaseName(std::string_view name, std::string* reason);

class DescriptorBuilder {
 public:
  using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
  using Collector = DescriptorPool::ErrorCollector;

  // The feature-lifetime checks of the files it builds go to `deferred_validation`, which the
  // caller validates once every file of its call is built.
  DescriptorBuilder(const DescriptorPool* pool, DescriptorPool::Tables* tables,
                    DescriptorPool::DeferredValidation& deferred_validation,
                    Collector* error_collector)
      : pool_(pool), deferred_validation_(deferred_validation), tables_(tables),
        error_collector_(error_collector) {}

  const FileDescriptor* BuildFile(const FileDescriptorProto& proto);

  // Not empty, dots only between identifiers; one leading dot allowed.
  static bool ValidateQualifiedName(std::string_view name);

 private:
  // Resolves the extension and Any type names inside aggregate option values through this
  // builder, which already holds the pool's lock.
  class AggregateOptionFinder;

  static constexpr int kNestingBudget = 32;

  static std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

  struct MessageHints {
    int fields_to_suggest = 0;
    bool has_reason = false;
    ErrorLocation location = Collector::OTHER;
    void Request(int start, int end) {
      auto fit = [](int64_t x) { return std::clamp<int64_t>(x, 0, FieldDescriptor::kMaxNumber); };
      fields_to_suggest =
          static_cast<int>(fit(fields_to_suggest + std::max<int64_t>(fit(end) - fit(start), 0)));
    }
  };

  void AddError(std::string_view element, ErrorLocation location, std::string_view text) {
    had_errors_ = true;
    if (error_collector_ != nullptr) {
      error_collector_->RecordError(filename_, element, nullptr, location, text);
    }
  }
  void AddWarning(std::string_view element, ErrorLocation location, std::string_view text) {
    if (error_collector_ != nullptr) {
      error_collector_->RecordWarning(filename_, element, nullptr, location, text);
    }
  }
  void RequestHint(const Descriptor* message, int start, int end) {
    MessageHints& hints = message_hints_[message];
    hints.Request(start, end);
    if (!hints.has_reason) {
      hints.has_reason = true;
      hints.location = Collector::NUMBER;
    }
  }

  const FileDescriptor* BuildFileImpl(const FileDescriptorProto& proto,
                                      internal::FlatAllocator& alloc);
  void AddRecursiveImportError(const FileDescriptorProto& proto, size_t from);
  void AddTwiceListedError(const FileDescriptorProto& proto, std::string_view name);
  void AddImportError(const FileDescriptorProto& proto, std::string_view name);
  void RecordPublicDependencies(const FileDescriptor* file);
  void RecordPublicOptionDependencies(const FileDescriptor* file);

  // Symbols.
  bool AddSymbol(std::string_view full_name, Symbol symbol);
  void AddPackage(std::string_view name, bool toplevel);
  void ValidateSymbolName(std::string_view name, std::string_view full_name);
  Symbol FindSymbolNotEnforcingDeps(std::string_view name, bool build_on_demand = true);
  Symbol FindSymbol(std::string_view name, bool build_on_demand = true);
  // What a relative name may resolve to.
  enum ResolveMode { LOOKUP_ALL = 0, LOOKUP_TYPES = 1 };
  Symbol LookupSymbolNoPlaceholder(std::string_view name, std::string_view relative_to,
                                   ResolveMode resolve_mode, bool build_on_demand = true);
  Symbol LookupSymbol(std::string_view name, std::string_view relative_to,
                      DescriptorPool::PlaceholderType placeholder_type, ResolveMode resolve_mode,
                      bool build_on_demand = true);
  void AddNotDefinedError(std::string_view element, ErrorLocation location,
                          std::string_view undefined);

  // Elements.
  internal::DescriptorNames AllocateNameStrings(std::string_view scope, std::string_view name,
                                                internal::FlatAllocator& alloc);
  // `options_path` gives the options' place in the source information once the file is built.
  template <typename Options>
  const Options* AllocateOptionsImpl(std::string_view element, const auto& proto,
                                     internal::FlatAllocator& alloc,
                                     std::function<std::vector<int>()> options_path);
  void BuildMessage(const DescriptorProto& proto, const Descriptor* parent, Descriptor* result,
                    internal::FlatAllocator& alloc);
  void BuildFieldOrExtension(const FieldDescriptorProto& proto, Descriptor* parent,
                             FieldDescriptor* result, bool is_extension,
                             internal::FlatAllocator& alloc);
  void BuildEnum(const EnumDescriptorProto& proto, const Descriptor* parent, EnumDescriptor* result,
                 internal::FlatAllocator& alloc);
  void BuildService(const ServiceDescriptorProto& proto, ServiceDescriptor* result,
                    internal::FlatAllocator& alloc);
  void BuildOneof(const OneofDescriptorProto& proto, Descriptor* parent, OneofDescriptor* result,
                  internal::FlatAllocator& alloc);
  void BuildExtensionRange(const DescriptorProto_ExtensionRange& proto, const Descriptor* parent,
                           Descriptor::ExtensionRange* result, internal::FlatAllocator& alloc);
  // A message's range excludes its end; an enum's includes it.
  void BuildReservedRange(const DescriptorProto_ReservedRange& proto, const Descriptor* parent,
                          Descriptor::ReservedRange* result);
  void BuildReservedRange(const EnumDescriptorProto_EnumReservedRange& proto,
                          const EnumDescriptor* parent, EnumDescriptor::ReservedRange* result);
  // In declaration order, each after the values before it.
  void BuildEnumValue(const EnumValueDescriptorProto& proto, const EnumDescriptor* parent,
                      EnumValueDescriptor* result, internal::FlatAllocator& alloc);
  void BuildMethod(const MethodDescriptorProto& proto, const ServiceDescriptor* parent,
                   MethodDescriptor* result, internal::FlatAllocator& alloc);
  template <typename Range>
  void BuildRange(const auto& proto, const Descriptor* message, std::string_view element,
                  std::string_view what, Range* result);

  // Features.
  template <typename D>
  void ResolveFeaturesImpl(D* descriptor, const FeatureSet* parent, std::string_view element,
                           ErrorLocation location, bool force_merge = false);
  void ResolveMessageFeatures(Descriptor* message);
  void ResolveEnumFeatures(EnumDescriptor* e);
  void ResolveFieldFeatures(FieldDescriptor* field);
  void PostProcessFieldFeatures(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void PostProcessMessageFields(Descriptor* message, const DescriptorProto& proto);
  // The editions in which the features an element writes exist; false after any error.
  // Queues the checks of every element whose options wrote features.
  void QueueFeatureLifetimes(const FileDescriptor* file);
  using LifetimeEntries = std::vector<std::pair<const FeatureSet*, std::string_view>>;
  template <typename D>
  static void RecordWrittenFeatures(const D* element, std::string_view name,
                                    LifetimeEntries& entries) {
    if (element->proto_features_ != &FeatureSet::default_instance()) {
      entries.emplace_back(element->proto_features_, name);
    }
  }
  static void RecordLifetimes(const EnumDescriptor* e, LifetimeEntries& entries);
  static void RecordLifetimes(const Descriptor* message, LifetimeEntries& entries);

  // Validation.
  // After options are interpreted: each element's options against what it is, in walk order.
  void ValidateOptions(const FileDescriptor* file, const FileDescriptorProto& proto);
  // What an edition file may not say at file level.
  void ValidateFileFeatures(const FileDescriptor* file, const FileDescriptorProto& proto);
  void ValidateOptions(const Descriptor* message, const DescriptorProto& proto);
  void ValidateOptions(const EnumDescriptor* e, const EnumDescriptorProto& proto);
  void ValidateOptions(const ServiceDescriptor* service, const ServiceDescriptorProto& proto);
  // What proto3 files may not say.
  void ValidateProto3(const FileDescriptor* file, const FileDescriptorProto& proto);
  void ValidateProto3Message(const Descriptor* message, const DescriptorProto& proto);
  void ValidateProto3Field(const FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateOptions(const FieldDescriptor* field, const FieldDescriptorProto& proto);
  // Only 64-bit integers may be shown to JavaScript as strings or numbers.
  void ValidateJSType(const FieldDescriptor* field, const FieldDescriptorProto& proto);
  void ValidateFieldFeatures(const FieldDescriptor* field, const FieldDescriptorProto& proto);
  bool ValidateMapEntry(const FieldDescriptor* field);
  void DetectMapConflicts(const Descriptor* message);
  void CheckFieldJsonNameUniqueness(const Descriptor* message, const DescriptorProto& proto,
                                    bool custom_pass);
  void CheckEnumValueUniqueness(const EnumDescriptor* e);
  void ValidateNamingStyle(const Descriptor* message);
  void ValidateNamingStyle(const EnumDescriptor* e);
  // True, or false with the reason filled in.
  using NameStyleCheck = bool (*)(std::string_view name, std::string* reason);
  void CheckName(const FeatureSet* features, std::string_view element, const char* label,
                 std::string_view name, NameStyleCheck is_valid);

  // Extension declarations.
  void ValidateExtensionRangeOptions(const DescriptorProto& proto, const Descriptor* message);
  void ValidateExtensionDeclaration(
      std::string_view message_name,
      const RepeatedPtrField<ExtensionRangeOptions_Declaration>& declarations,
      const DescriptorProto_ExtensionRange& range,
      KVTx_corex::flat_hash_set<std::string_view>& declared_names);
  void ValidateExtensionMetadata(std::string_view message_name,
                                 const ExtensionRangeOptions_Metadata& metadata,
                                 const DescriptorProto_ExtensionRange& range,
                                 KVTx_corex::flat_hash_set<std::string_view>& declared_names,
                                 KVTx_corex::flat_hash_set<std::string_view>& metadata_names,
                                 const KVTx_corex::flat_hash_set<std::string_view>& reserved_names);
  void CheckDeclaredExtension(const FieldDescriptor* field, const FieldDescriptorProto& proto);
  void CheckExtensionDeclaration(const FieldDescriptor* field, const FieldDescriptorProto& proto,
                                 std::string_view declared_full_name,
                                 std::string_view declared_type, bool declared_repeated);
  void CheckExtensionDeclarationFieldType(const FieldDescriptor* field,
                                          const FieldDescriptorProto& proto,
                                          std::string_view declared_type);
  void ValidateExtensionDeclForDescriptorMessage(const Descriptor* message);
  void CheckDescriptorExtensionFields(const FieldDescriptor* field,
                                      const FieldDescriptorProto& proto);

  // Visibility: nested types exported under the strict file default.
  void CheckVisibilityRules(const FileDescriptor* file);
  void CheckVisibilityRulesVisit(const Descriptor* message,
                                 std::vector<const Descriptor*>& nested_messages,
                                 std::vector<const EnumDescriptor*>& nested_enums);
  void CheckVisibilityRulesVisit(const EnumDescriptor* e,
                                 std::vector<const EnumDescriptor*>& nested_enums);
  static bool IsEnumNamespaceMessage(const EnumDescriptor* e);

  // Cross-links.
  // Every reference by name of the file: top-level messages (and what they hold), file-level
  // extensions, then services, in declaration order.
  void CrossLinkFile(FileDescriptor* file, const FileDescriptorProto& proto);
  void CrossLinkService(ServiceDescriptor* service, const ServiceDescriptorProto& proto);
  void CrossLinkMessage(Descriptor* message, const DescriptorProto& proto);
  void CrossLinkField(FieldDescriptor* field, const FieldDescriptorProto& proto);
  void CrossLinkMethod(MethodDescriptor* method, const MethodDescriptorProto& proto);
  int NextFreeFieldNumber(const Descriptor* message) const;
  void SuggestFieldNumbers(const FileDescriptorProto& proto);
  void LogUnusedDependency(const FileDescriptorProto& proto);

  // Options written by name: kept while the file builds and interpreted once its types are
  // linked, the plain ones first, then the extensions
  // (messages/full/descriptor_builder_options.cc).
  struct OptionsToInterpret {
    std::string element;
    std::string name_scope;
    KVTx_MessageLite* options;
    std::function<std::vector<int>()> options_path;
    std::vector<UninterpretedOption> uninterpreted;
    void (*AddWithoutInterpreting)(KVTx_MessageLite* options, const UninterpretedOption& option);
    // Wire bytes of the values interpreted so far, merged into the options at the end.
    std::string encoded;
    bool failed = false;
  };
  void InterpretOptions();
  bool InterpretSingleOption(OptionsToInterpret& record, const UninterpretedOption& option,
                             const std::vector<int>& source_path,
                             const std::vector<int>& options_path, bool first_pass);
  // Moves the source locations of interpreted options to where their values went.
  void UpdateSourceCodeInfo(SourceCodeInfo* info);
  bool SetOptionValue(OptionsToInterpret& record, const UninterpretedOption& option,
                      const FieldDescriptor* field, std::string* out);
  bool AddValueError(const OptionsToInterpret& record, const std::string& text);
  std::vector<OptionsToInterpret> options_to_interpret_;
  // Source path of each interpreted option -> path of its value; values set so far per path of
  // a repeated option.
  std::map<std::vector<int>, std::vector<int>> interpreted_paths_;
  std::map<std::vector<int>, int> repeated_option_counts_;
  SourceCodeInfo* source_code_info_ = nullptr;

  const DescriptorPool* pool_;
  DescriptorPool::DeferredValidation& deferred_validation_;
  DescriptorPool::Tables* tables_;
  Collector* error_collector_;
  bool had_errors_ = false;
  std::string filename_;
  FileDescriptor* file_ = nullptr;
  FileDescriptorTables* file_tables_ = nullptr;
  int nesting_budget_ = kNestingBudget;
  std::optional<FeatureResolver> feature_resolver_;
  KVTx_corex::flat_hash_set<const FileDescriptor*> dependencies_;
  // Files imported for options only, with their public imports: they give extensions (options)
  // and nothing else.
  KVTx_corex::flat_hash_set<const FileDescriptor*> option_dependencies_;
  KVTx_corex::flat_hash_set<const FileDescriptor*> unused_dependencies_;
  KVTx_corex::flat_hash_map<const Descriptor*, MessageHints> message_hints_;
  const FileDescriptor* undeclared_dependency_ = nullptr;
  std::string undeclared_dependency_name_;
  std::string unresolved_name_;
};

// The builder's member templates that more than one of its files instantiate: options copied
// while elements are built (the file's own too), features resolved per element.

template <typename Options>
const Options*
DescriptorBuilder::AllocateOptionsImpl(std::string_view element, const auto& proto,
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
    record.AddWithoutInterpreting = [](KVTx_MessageLite* options,
                                       const UninterpretedOption& option) {
      *static_cast<Options*>(options)->add_uninterpreted_option() = option;
    };
    copy->clear_uninterpreted_option();
    options_to_interpret_.push_back(std::move(record));
  }
  return copy;
}

template <typename D>
void DescriptorBuilder::ResolveFeaturesImpl(D* d, const FeatureSet* parent,
                                            std::string_view element, ErrorLocation location,
                                            bool force_merge) {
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

// Identifier bytes, which qualified names and the names of elements and defaults are made of.
namespace descriptor_builder_names {
inline bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace descriptor_builder_names

}  // namespace KVTx_proto2
