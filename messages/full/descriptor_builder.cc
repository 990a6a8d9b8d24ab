// Builds file records into a pool: one file per build, all or nothing. The builder registers
// every symbol, fills the descriptors carved from the file's flat block, links names to the
// types they denote and checks what a record may not say; any reported error rolls the pool
// back to where the build began. Here: the file, its symbols and the pool's side; the elements,
// their features and the cross-links have files of their own (descriptor_builder_*.cc).

#include "corelib/strings/escaping.h"
#include "corelib/strings/str_cat.h"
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
using namespace descriptor_builder_names;

namespace {

// Both limits are inclusive: a package of 511 bytes passes and one of 512 is refused, and 100
// dots, so 101 parts, is the deepest nesting allowed. The dot limit also bounds the recursion in
// AddPackage, which goes one level deeper per dot.
constexpr int kMaxPackageLength = 511;
constexpr int kMaxPackageDots = 100;

// Matches whole name parts, not bare prefixes: a file of package "foo.bar" is in "foo", while one
// of "foobar" is not, because the byte after the prefix must be a dot or the end. Once the prefix
// is equal, the index cannot run past the end of the name.
bool IsInPackage(const FileDescriptor* file, std::string_view package) {
  std::string_view own = file->package();
  return own.substr(0, package.size()) == package &&
         (own.size() == package.size() || own[package.size()] == '.');
}

// Tells whether further name parts may follow this symbol after a dot. LookupSymbolNoPlaceholder
// commits to the scope where it finds such a symbol and passes over other kinds.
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

// Compares the two files as serialized bytes, so a difference in any field counts. A proto2 file
// may spell out its syntax or leave it unset; the copy is given the explicit form when the input
// has one, so that this alone does not make an identical file look different.
bool ExistingFileMatchesProto(const FileDescriptor* existing, const FileDescriptorProto& proto) {
  FileDescriptorProto copy;
  existing->CopyTo(&copy);
  if (existing->edition() == EDITION_PROTO2 && proto.has_syntax()) copy.set_syntax("proto2");
  return copy.SerializeAsString() == proto.SerializeAsString();
}

}  // namespace

// Accepts dotted names with or without one leading dot: "foo.Bar" and ".foo.Bar" pass, while "",
// ".", "foo." and "foo..Bar" fail.
bool DescriptorBuilder::ValidateQualifiedName(std::string_view name) {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  if (name.empty() || name.back() == '.') return false;
  // Starting as if a dot had just been read makes a second leading dot fail: "..foo" loses its
  // first dot, and the one left counts as a repeat.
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
  pool_->build_started_ = true;
  // Building an identical file again is harmless and gives back the descriptor already there. A
  // file of the same name with other contents goes on, and is refused when BuildFileImpl tries to
  // register it.
  if (const FileDescriptor* existing = tables_->FindFile(filename_)) {
    if (ExistingFileMatchesProto(existing, proto)) return existing;
  }
  // The list holds the files whose imports are being loaded further up the call chain. Meeting
  // this name there means the imports form a cycle. The test comes before the checkpoint, so there
  // is nothing to roll back on this return.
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
  // Imports are fetched from the database before this file takes its checkpoint. Each is built by
  // a builder of its own, with its own checkpoint, so an error in this file later does not undo
  // them.
  if (!pool_->lazily_build_dependencies_ && pool_->fallback_database_ != nullptr) {
    tables_->files_being_built_.push_back(proto.name());
    // The outcome of the load is ignored on purpose: BuildFileImpl looks each import up again and
    // reports those that are still absent, or puts a placeholder in their place where the pool
    // permits it.
    auto preload = [&](const std::string& name) {
      if (tables_->FindFile(name) != nullptr) return;
      if (pool_->underlay_ != nullptr && pool_->underlay_->FindFileByName(name) != nullptr) return;
      pool_->TryFindFileInFallbackDatabase(name);
    };
    for (const std::string& name : proto.dependency()) preload(name);
    for (const std::string& name : proto.option_dependency()) preload(name);
    // Popped as soon as the imports are loaded, so that a later build which imports this file is
    // not taken for a cycle.
    tables_->files_being_built_.pop_back();
  }
  // The checkpoint must come before the flat block is taken from the tables and before the first
  // symbol is added, since a failed build is undone back to this point.
  tables_->AddCheckpoint();
  internal::FlatAllocator alloc;
  // Memory is handled in two passes: the sizes of all arrays are summed first, then BuildFileImpl
  // carves the same arrays out of one block. An allocation added there needs a matching entry in
  // the plan, or ExpectConsumed finds the two out of step.
  internal::PlanAllocationSize(proto, alloc);
  alloc.FinalizePlanning(tables_);
  const FileDescriptor* result = BuildFileImpl(proto, alloc);
  if (result == nullptr) {
    tables_->RollbackToLastCheckpoint(deferred_validation_);
    return nullptr;
  }
  // Lifetimes are checked once every file of the call is in the pool; a file that fails them
  // stays, but the call that built it answers nothing.
  if (!pool_->lazily_build_dependencies_) QueueFeatureLifetimes(result);
  // From here on the file can no longer be rolled back, so it is marked as finished only after
  // this step.
  tables_->ClearLastCheckpoint();
  file_->finished_building_ = true;
  alloc.ExpectConsumed();
  return result;
}

// Spells out the cycle from the first pending file that has the repeated name. With a, b and c
// pending and a requested again, the text reads "a -> b -> c -> a" and the error is attached to b,
// the import through which the cycle starts. A file that imports itself has no such next entry and
// is named itself.
void DescriptorBuilder::AddRecursiveImportError(const FileDescriptorProto& proto, size_t from) {
  const std::vector<std::string>& pending = tables_->files_being_built_;
  std::string text = "File recursively imports itself: ";
  for (size_t i = from; i < pending.size(); ++i) text += pending[i] + " -> ";
  text += proto.name();
  AddError(from + 1 < pending.size() ? pending[from + 1] : proto.name(), Collector::IMPORT, text);
}

void DescriptorBuilder::AddTwiceListedError(const FileDescriptorProto&, std::string_view name) {
  AddError(name, Collector::IMPORT, "Import " + Quote(name) + " was listed twice.");
}

// The wording depends on who supplies imports: with a database the pool has already tried to load
// the file, while without one the caller has to build imports before the files that use them.
void DescriptorBuilder::AddImportError(const FileDescriptorProto&, std::string_view name) {
  AddError(name, Collector::IMPORT,
           "Import " + Quote(name) +
               (pool_->fallback_database_ != nullptr ? " was not found or had errors."
                                                     : " has not been loaded."));
}

// Collects the file and what it imports publicly, at any depth, into the set that FindSymbol
// checks names against. The insert doubles as the visited test, so a file reached by two routes is
// walked once. Null stands for an import that was not found.
void DescriptorBuilder::RecordPublicDependencies(const FileDescriptor* file) {
  if (file == nullptr || !dependencies_.insert(file).second) return;
  for (int i = 0; i < file->public_dependency_count(); ++i) {
    RecordPublicDependencies(file->public_dependency(i));
  }
}

// The same walk into a separate set, because FindSymbol lets option imports supply fields but no
// other kind of element.
void DescriptorBuilder::RecordPublicOptionDependencies(const FileDescriptor* file) {
  if (file == nullptr || !option_dependencies_.insert(file).second) return;
  for (int i = 0; i < file->public_dependency_count(); ++i) {
    RecordPublicOptionDependencies(file->public_dependency(i));
  }
}

// Runs in phases that depend on each other: register the file and its package, resolve imports,
// build the elements, link them, interpret options, resolve features, then validate. Most errors
// are only recorded, so that one build can report several, and the later phases test had_errors_
// before they rely on complete descriptors. Null tells BuildFile to roll back.
const FileDescriptor* DescriptorBuilder::BuildFileImpl(const FileDescriptorProto& proto,
                                                       internal::FlatAllocator& alloc) {
  FileDescriptor* file = file_ = alloc.AllocateArray<FileDescriptor>(1);
  file->symbol_type_ = 0;
  // An explicit edition wins over the syntax string, and a file with neither is proto2. An
  // unrecognized syntax leaves the edition unknown, but the build goes on to gather more errors.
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
    // If no resolver can be made for this edition, feature_resolver_ is not set. The recorded
    // error then keeps the feature phase below from running, so it is not used while empty.
    KVTx_corex::StatusOr<FeatureResolver> resolver =
        FeatureResolver::Create(static_cast<Edition>(edition), pool_->GetFeatureSetDefaults());
    if (resolver.ok()) {
      feature_resolver_.emplace(*std::move(resolver));
    } else {
      AddError(filename_, Collector::EDITIONS, resolver.status().message());
    }
  }
  file->is_placeholder_ = false;
  file->finished_building_ = false;
  // The source info is copied, so the descriptor does not depend on the lifetime of the input
  // record. Without any, the shared default instance stands in and the pointer is still valid to
  // read.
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
  // The file is registered before its imports are looked up, so a file that imports itself finds
  // its own descriptor in the loop below. This is also where a second file of the same name but
  // with other contents is turned away.
  if (!tables_->AddFile(file)) {
    AddError(proto.name(), Collector::OTHER, "A file with this name is already in the pool.");
    return nullptr;
  }
  // The package is entered before any element, so an element that reuses the package's name is
  // reported as the duplicate.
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
  // The names are stored as views, so their bytes are copied into the block first and do not point
  // into the input record. The copy is skipped for an empty name, as there are no bytes to take.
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
  // One loop covers both lists: with two regular imports and one option import, index 2 is option
  // import 0. Sharing the set of seen names means that a file named in both lists is also reported
  // as listed twice.
  for (int i = 0; i < regular + proto.option_dependency_size(); ++i) {
    const bool is_option = i >= regular;
    const std::string& name =
        is_option ? proto.option_dependency(i - regular) : proto.dependency(i);
    if (!seen.insert(name).second) AddTwiceListedError(proto, name);
    // The pool's own files are searched before those of the underlay, the same order in which
    // symbols are found.
    const FileDescriptor* found = tables_->FindFile(name);
    if (found == nullptr && pool_->underlay_ != nullptr) {
      found = pool_->underlay_->FindFileByName(name);
    }
    if (found == file) return nullptr;  // The pending list names the cycle.
    if (found == nullptr && lazy) {
      has_lazy_dependencies = true;  // found on first use
    } else if (found == nullptr) {
      // A missing import is tolerated in three cases: the pool allows unknown names, the import is
      // weak and weak imports are not enforced, or it is an option import and those are not
      // enforced. Otherwise it is an error, the entry stays null and the loop goes on, so that all
      // missing imports are reported together.
      if (pool_->allow_unknown_ || (!pool_->enforce_weak_ && weak.count(i) != 0) ||
          (is_option && !pool_->enforce_option_dependencies_)) {
        found = pool_->NewPlaceholderFile(name);
      } else {
        AddImportError(proto, name);
      }
    } else if (pool_->enforce_dependencies_ && pool_->direct_input_files_.contains(proto.name()) &&
               found->public_dependency_count() == 0) {
      // Only a candidate: each later lookup that finds a symbol in this file takes it off the set
      // again. Files with public imports of their own are not entered, since they may be imported
      // for what they pass on.
      unused_dependencies_.insert(found);
    }
    if (is_option) {
      option_files[i - regular] = found;
    } else {
      file->dependencies_[i] = found;
    }
  }
  // Imports left for later are kept by name, in a list parallel to dependencies_. If the first
  // import was found and the second, "b.proto", was not, the list is an empty name followed by
  // "b.proto", and the empty entry marks the one that needs no further lookup.
  if (has_lazy_dependencies) {
    std::vector<std::string_view> names;
    for (int i = 0; i < regular; ++i) {
      names.push_back(file->dependencies_[i] == nullptr ? std::string_view(proto.dependency(i))
                                                        : std::string_view());
    }
    file->dependencies_once_ = tables_->AllocateLazyNames(names);
  }
  // Copies a list of positions in the import list and drops those out of range, each with an
  // error, so that the code below can index dependencies_ with what is kept. The array has room
  // for the full list, and the returned count covers only the entries that were stored.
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
    // An import that is passed on publicly serves the importers of this file, so it does not count
    // as unused even if nothing here refers to it.
    for (int i = 0; i < file->public_dependency_count_; ++i) {
      unused_dependencies_.erase(file->dependencies_[file->public_dependencies_[i]]);
    }
    // These sets must be complete before the elements are linked, because FindSymbol hides
    // whatever lies outside them when dependencies are enforced.
    for (int i = 0; i < regular; ++i) RecordPublicDependencies(file->dependencies_[i]);
    for (const FileDescriptor* option_file : option_files) {
      RecordPublicOptionDependencies(option_file);
    }
  }
  file->weak_dependency_count_ = keep_indexes(
      proto.weak_dependency(), "Invalid weak dependency index.", &file->weak_dependencies_);

  // Elements.
  file->message_type_count_ = proto.message_type_size();
  // Each array is allocated whole before its elements are built, so the elements have fixed
  // addresses that symbols and parents can point to. Names of types are not resolved yet; that
  // waits for CrossLinkFile, when the whole file is registered, so an element may refer to one
  // declared further down.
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
    // The null parent and the true flag mark an extension declared at file level, not inside a
    // message.
    BuildFieldOrExtension(proto.extension(i), nullptr, file->extensions_ + i, true, alloc);
  }
  file->options_ =
      AllocateOptionsImpl<FileOptions>(filename_, proto, alloc, [] { return std::vector<int>{8}; });
  // Until features are resolved, both pointers lead to the file's own explicit features, or to the
  // shared default if it states none. Interning gives equal sets one stored copy.
  file->proto_features_ = file->merged_features_ = &FeatureSet::default_instance();
  if (proto.has_options() && proto.options().has_features()) {
    file->proto_features_ = file->merged_features_ =
        tables_->InternFeatureSet(FeatureSet(proto.options().features()));
  }

  CrossLinkFile(file, proto);
  if (!message_hints_.empty()) SuggestFieldNumbers(proto);
  // Options may name extensions, so they are interpreted only after linking, and only if linking
  // went without errors.
  if (!had_errors_ && !options_to_interpret_.empty()) InterpretOptions();
  if (!had_errors_) {
    // Lookups while features resolve are the builder's own, not the program's uses.
    bool* const tracking = internal::cpp::IsTrackingEnabledVar();
    const bool was_tracking = *tracking;
    *tracking = false;
    // Features are inherited from the outside in, so the file comes first, and each child is then
    // resolved against the merged set of its parent: file, then service, then method. Changing
    // this order would make children inherit sets that are not merged yet.
    ResolveFeaturesImpl(file, &FeatureSet::default_instance(), filename_, Collector::EDITIONS,
                        true);
    for (int i = 0; i < file->message_type_count_; ++i) {
      ResolveMessageFeatures(file->message_types_ + i);
    }
    for (int i = 0; i < file->enum_type_count_; ++i) ResolveEnumFeatures(file->enum_types_ + i);
    for (int i = 0; i < file->extension_count_; ++i) ResolveFieldFeatures(file->extensions_ + i);
    for (int i = 0; i < file->service_count_; ++i) {
      ServiceDescriptor* service = file->services_ + i;
      ResolveFeaturesImpl(service, file->merged_features_, service->name(), Collector::NAME);
      for (int m = 0; m < service->method_count_; ++m) {
        MethodDescriptor* method = service->methods_ + m;
        ResolveFeaturesImpl(method, service->merged_features_, method->name(), Collector::NAME);
      }
    }
    *tracking = was_tracking;
    // This pass needs the merged features of the fields, which is why it comes after the whole
    // tree has been resolved.
    for (int i = 0; i < file->message_type_count_; ++i) {
      PostProcessMessageFields(file->message_types_ + i, proto.message_type(i));
    }
    for (int i = 0; i < file->extension_count_; ++i) {
      PostProcessFieldFeatures(file->extensions_ + i, proto.extension(i));
    }
  }
  // Skipped when imports are loaded lazily, as types from imports may not be at hand yet.
  if (!had_errors_ && !pool_->lazily_build_dependencies_) ValidateOptions(file_, proto);
  if (had_errors_) {
    // Runs only for a build that has already failed, so it can add reports but does not by itself
    // turn a good file into a bad one.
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
    // The lookup before this ignores the import sets, so the type may come from anywhere in the
    // pool, its underlay or its database. It also has the usual side effect of marking the file
    // that defines the type as used.
    AddError("weak", Collector::IMPORT,
             "To use weak fields in proto2 C++ API, an explicit dependency to "
             "net/proto2/proto/empty.proto must be added.");
    return nullptr;
  }
  // Has to wait until linking and option interpretation are over, because the lookups made there
  // are what clears used imports from the set. A report may be an error or a mere warning, hence
  // the second test of had_errors_.
  if (!unused_dependencies_.empty() && !pool_->lazily_build_dependencies_) {
    LogUnusedDependency(proto);
    if (had_errors_) return nullptr;
  }
  // Style checks are given the merged features of each element, so they can run only after
  // features have been resolved.
  if (pool_->enforce_naming_style_) {
    if (!file->package().empty()) {
      CheckName(file->merged_features_, filename_, "Package name ", file->package(),
                IsValidLowerSnakeCaseName);
    }
    for (int i = 0; i < file->message_type_count_; ++i) {
      ValidateNamingStyle(file->message_types_ + i);
    }
    for (int i = 0; i < file->enum_type_count_; ++i) ValidateNamingStyle(file->enum_types_ + i);
    for (int i = 0; i < file->extension_count_; ++i) {
      const FieldDescriptor* field = file->extensions_ + i;
      CheckName(field->merged_features_, field->name(), "Field name ", field->name(),
                IsValidLowerSnakeCaseName);
    }
    for (int i = 0; i < file->service_count_; ++i) {
      const ServiceDescriptor* service = file->services_ + i;
      CheckName(service->merged_features_, service->name(), "Service name ", service->name(),
                IsValidTitleCaseName);
      for (int m = 0; m < service->method_count_; ++m) {
        const MethodDescriptor* method = service->methods_ + m;
        CheckName(method->merged_features_, method->name(), "Method name ", method->name(),
                  IsValidTitleCaseName);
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

// Reports the imports that no lookup has touched, as errors or as warnings depending on how the
// file was registered as a direct input.
void DescriptorBuilder::LogUnusedDependency(const FileDescriptorProto& proto) {
  // Types named by method options count as uses.
  for (int s = 0; s < file_->service_count_; ++s) {
    const ServiceDescriptor* service = file_->services_ + s;
    for (int m = 0; m < service->method_count_; ++m) {
      const MethodOptions& options = service->methods_[m].options();
      // Called for its side effect alone: finding the type removes its file from
      // unused_dependencies_. The result is not needed.
      if (options.has_legacy_result_type()) FindSymbol(options.legacy_result_type());
      if (options.has_legacy_stream_type()) FindSymbol(options.legacy_stream_type());
    }
  }
  if (unused_dependencies_.empty()) return;
  // The map's value says whether unused imports of this file are errors. A file that is not listed
  // gets warnings.
  auto it = pool_->direct_input_files_.find(proto.name());
  const bool is_error = it != pool_->direct_input_files_.end() && it->second;
  // Walks the file's own import list, not the unordered set, so that reports come out in the order
  // in which the imports were written.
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
  // Registers a symbol twice: under its full name in the pool's table, which detects clashes
  // between files, and under its parent and short name in the file's table. False means that one
  // of the two refused it.
  if (full_name.find('\0') != std::string_view::npos) {
    AddError(full_name, Collector::NAME, Quote(full_name) + " contains null character.");
    return false;
  }
  if (tables_->AddSymbol(full_name, symbol)) {
    const auto [parent, name] = symbol.parent_name_key();
    return file_tables_->AddAliasUnderParent(parent, name, symbol);
  }
  // The name is taken, so what remains is to word the error by where the first definition lives.
  // For a clash within this file, "foo.Bar.baz" is reported as "baz" already defined in "foo.Bar";
  // for another file, the file is named.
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

// Registers a package and, by recursion, each of its outer packages. For "a.b.c" the file itself
// stands for the full name, and small records stand for "a.b" and "a".
void DescriptorBuilder::AddPackage(std::string_view name, bool toplevel) {
  if (name.find('\0') != std::string_view::npos) {
    AddError(name, Collector::NAME, Quote(name) + " contains null character.");
    return;
  }
  const Symbol existing = tables_->FindSymbol(name);
  if (!existing.IsNull()) {
    // A package may be shared by many files, so finding it already there is no error. The
    // recursion can stop, because whoever registered it went on to its outer packages too.
    if (existing.IsPackage()) return;
    const FileDescriptor* other = existing.GetFile();
    AddError(name, Collector::NAME,
             Quote(name) + " is already defined (as something other than a package) in file " +
                 Quote(other == nullptr ? "null" : other->name()) + ".");
    return;
  }
  if (toplevel) {
    // The file's descriptor serves as the symbol for its full package, and this tag is what
    // identifies it as one. If another file registered the package first, the return above is
    // taken and the tag stays zero.
    file_->symbol_type_ = Symbol::FULL_PACKAGE;
    tables_->AddSymbol(name, Symbol::Package(file_));
  } else {
    // The record comes from the tables and not from the flat block, since how many are needed
    // depends on which outer packages already exist. It keeps only the length of the name: for
    // "a.b" in a file of package "a.b.c" that is 3, the first three bytes of the file's package.
    auto* record = static_cast<internal::SubpackageRecord*>(
        tables_->AllocateBytes(sizeof(internal::SubpackageRecord)));
    record->symbol_type = Symbol::SUB_PACKAGE;
    record->prefix_length = static_cast<int32_t>(name.size());
    record->file = file_;
    tables_->AddSymbol(name, Symbol(record));
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    // Each level checks only its own last part and leaves the others to the recursion. In "a..b"
    // the level for "a." has an empty last part and reports a missing name.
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

// Searches the pool's tables, then the underlay, then, if asked to, the fallback database. A hit
// in the database means that its file has just been built into this pool, so the tables are
// searched again.
Symbol DescriptorBuilder::FindSymbolNotEnforcingDeps(std::string_view name, bool build_on_demand) {
  Symbol result = tables_->FindSymbol(name);
  if (result.IsNull() && pool_->underlay_ != nullptr) {
    result = pool_->underlay_->tables_->FindByNameHelper(pool_->underlay_, name);
  }
  if (result.IsNull() && build_on_demand && pool_->TryFindSymbolInFallbackDatabase(name)) {
    result = tables_->FindSymbol(name);
  }
  // A found symbol marks its file as used. Packages are left out, because several files can share
  // one and finding it says nothing about which import was needed.
  if (!result.IsNull() && !result.IsPackage()) unused_dependencies_.erase(result.GetFile());
  return result;
}

// Adds the import rules to the plain search: when dependencies are enforced, a symbol from a file
// that is not visible here is treated as not found, and the find is remembered for the error text.
Symbol DescriptorBuilder::FindSymbol(std::string_view name, bool build_on_demand) {
  const Symbol result = FindSymbolNotEnforcingDeps(name, build_on_demand);
  if (result.IsNull() || !pool_->enforce_dependencies_) return result;
  const FileDescriptor* file = result.GetFile();
  if (file == file_ || dependencies_.contains(file)) return result;
  if (option_dependencies_.contains(file) && result.type() == Symbol::FIELD) return result;
  // A package symbol belongs to whichever file registered it first, and that file need not be
  // imported. It is therefore accepted if this file or a visible import lies in the package: "foo"
  // resolves through an import of package "foo.bar" even if an unrelated file registered "foo".
  if (result.IsPackage()) {
    if (IsInPackage(file_, name)) return result;
    for (const auto* visible : {&dependencies_, &option_dependencies_}) {
      for (const FileDescriptor* dependency : *visible) {
        if (dependency != nullptr && IsInPackage(dependency, name)) return result;
      }
    }
  }
  // Null lets the caller go on searching outer scopes. AddNotDefinedError later uses these two
  // fields to suggest the import if nothing else turns up.
  undeclared_dependency_ = file;
  undeclared_dependency_name_ = std::string(name);
  return Symbol();
}

Symbol DescriptorBuilder::LookupSymbolNoPlaceholder(std::string_view name,
                                                    std::string_view relative_to,
                                                    ResolveMode resolve_mode,
                                                    bool build_on_demand) {
  // Clears what an earlier lookup left behind, so that AddNotDefinedError describes this one. A
  // name with a leading dot is absolute and skips the search through scopes.
  undeclared_dependency_ = nullptr;
  unresolved_name_.clear();
  if (!name.empty() && name[0] == '.') return FindSymbol(name.substr(1), build_on_demand);
  const size_t first_dot = name.find('.');
  const std::string_view first_part = name.substr(0, first_dot);
  // Searches from the innermost scope outward. The last part of relative_to, the element's own
  // name, is dropped first: "C.D" relative to "a.B.f" tries C in "a.B", then in "a", and at last
  // "C.D" as a full name.
  std::string scope(relative_to);
  while (true) {
    const size_t dot = scope.rfind('.');
    if (dot == std::string::npos) return FindSymbol(name, build_on_demand);
    scope.erase(dot);
    // The same string is reused for each candidate: the first part is appended for the lookup and
    // cut off again at this length before moving outward.
    const size_t kept = scope.size();
    scope += ".";
    scope += first_part;
    const Symbol found = FindSymbol(scope, build_on_demand);
    if (!found.IsNull()) {
      if (first_part.size() < name.size()) {
        // Once the first part names something that can contain others, the search is settled. If
        // "a.B.C" is a message without a D, the result is null even when an outer "C.D" exists,
        // and unresolved_name_ keeps "a.B.C.D" to explain why. A first part that cannot contain
        // names, such as a field, is passed over.
        if (IsAggregate(found)) {
          scope += name.substr(first_dot);
          const Symbol result = FindSymbol(scope, build_on_demand);
          if (result.IsNull()) unresolved_name_ = scope;
          return result;
        }
      } else if (resolve_mode == LOOKUP_ALL || found.type() == Symbol::MESSAGE ||
                 found.type() == Symbol::ENUM) {
        // When only types are wanted, a symbol of another kind with this name does not end the
        // search, so a field does not hide a message of the same name further out.
        return found;
      }
    }
    scope.resize(kept);
  }
}

Symbol DescriptorBuilder::LookupSymbol(std::string_view name, std::string_view relative_to,
                                       DescriptorPool::PlaceholderType placeholder_type,
                                       ResolveMode resolve_mode, bool build_on_demand) {
  const Symbol found = LookupSymbolNoPlaceholder(name, relative_to, resolve_mode, build_on_demand);
  // A placeholder is made only in pools that allow unknown names. The result can still be null,
  // because NewPlaceholder refuses a malformed name.
  if (found.IsNull() && pool_->allow_unknown_) return pool_->NewPlaceholder(name, placeholder_type);
  return found;
}

// Words the error from what the last lookup recorded, so it has to be called before another lookup
// clears those fields. Both longer texts can be given for one name: the search may have settled on
// an inner scope whose member exists but sits in a file that is not imported.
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
// The pool's side

KVTx_corex::Status DescriptorPool::SetFeatureSetDefaults(FeatureSetDefaults defaults) {
  // Files already built had their features resolved against the old defaults, so a change now
  // would leave the pool with files that follow different rules.
  if (build_started_) {
    return KVTx_corex::FailedPreconditionError(
        "Feature set defaults can't be changed once the pool has started building.");
  }
  if (defaults.maximum_edition() < defaults.minimum_edition()) {
    return KVTx_corex::InvalidArgumentError(KVTx_corex::StrCat(
        "Invalid edition range ", internal::ShortEditionName(defaults.minimum_edition()), " to ",
        internal::ShortEditionName(defaults.maximum_edition()), "."));
  }
  // Starting from the unknown edition and comparing with <= enforces strictly increasing order, so
  // a repeated edition is refused as well as one out of order.
  Edition previous = EDITION_UNKNOWN;
  for (const auto& entry : defaults.defaults()) {
    if (entry.edition() == EDITION_UNKNOWN) {
      return KVTx_corex::InvalidArgumentError(KVTx_corex::StrCat(
          "Invalid edition ", internal::ShortEditionName(entry.edition()), " specified."));
    }
    if (entry.edition() <= previous) {
      return KVTx_corex::InvalidArgumentError(KVTx_corex::StrCat(
          "Feature set defaults are not strictly increasing.  Edition ",
          internal::ShortEditionName(previous), " is greater than or equal to edition ",
          internal::ShortEditionName(entry.edition()), "."));
    }
    previous = entry.edition();
  }
  // Stored only after all checks have passed, so a refused call leaves the earlier defaults in
  // force.
  own_feature_set_defaults_ = std::make_unique<FeatureSetDefaults>(std::move(defaults));
  return KVTx_corex::OkStatus();
}

const FeatureSetDefaults& DescriptorPool::GetFeatureSetDefaults() const {
  return own_feature_set_defaults_ != nullptr ? *own_feature_set_defaults_
                                               : internal::BuiltInFeatureSetDefaultsRecord();
}

// Answers whether each edition entry of the defaults sets the given extension. Fixed and
// overridable features are merged first, as a feature may be in either part, and ListFields
// reports only fields that are set. One entry without it makes the answer false; an empty list of
// entries gives true.
bool DescriptorPool::ResolvesFeaturesForImpl(int extension_number) const {
  for (const auto& entry : GetFeatureSetDefaults().defaults()) {
    FeatureSet merged = entry.fixed_features();
    merged.MergeFrom(entry.overridable_features());
    std::vector<const FieldDescriptor*> fields;
    merged.GetReflection()->ListFields(merged, &fields);
    const bool found = std::any_of(fields.begin(), fields.end(), [&](const FieldDescriptor* f) {
      return f->number() == extension_number;
    });
    if (!found) return false;
  }
  return true;
}

const FileDescriptor* DescriptorPool::BuildFile(const FileDescriptorProto& proto) {
  return BuildFileCollectingErrors(proto, nullptr);
}

const FileDescriptor* DescriptorPool::BuildFileCollectingErrors(const FileDescriptorProto& proto,
                                                                ErrorCollector* error_collector) {
  // A pool with a database builds files on demand during lookups, so adding them by hand as well
  // is ruled out.
  KVTX_PROTO_CHECK(fallback_database_ == nullptr,
                   "Cannot call BuildFile on a DescriptorPool that uses a DescriptorDatabase.  "
                   "You must instead find a way to get your file into the underlying database.");
  KVTX_PROTO_CHECK(mutex_ == nullptr, "");
  tables_->failed_database_symbols_.clear();
  tables_->failed_database_files_.clear();
  build_started_ = true;
  // Declared before the builder is made because the builder holds on to it and queues checks
  // there. Validate runs after the builder is gone, once the file is in the pool.
  DeferredValidation deferred_validation(this, error_collector);
  const FileDescriptor* const file =
      DescriptorBuilder(this, tables_.get(), deferred_validation, error_collector).BuildFile(proto);
  return deferred_validation.Validate() ? file : nullptr;
}

// Used during a lookup, which must already hold the pool's mutex, if there is one, and have set up
// deferred_validation_. Builds nested through imports share that one object, so their deferred
// checks wait until the outer lookup is done.
const FileDescriptor*
DescriptorPool::BuildFileFromDatabase(const FileDescriptorProto& proto) const {
  if (mutex_ != nullptr) mutex_->AssertHeld();
  KVTX_PROTO_CHECK(deferred_validation_ != nullptr, "a database build outside a lookup");
  return DescriptorBuilder(this, tables_.get(), *deferred_validation_, default_error_collector_)
      .BuildFile(proto);
}

// Remembers names that failed, whether the database lacked the file or the file did not build, so
// that later lookups do not repeat the work and its error reports. True means that the file is now
// in the tables.
bool DescriptorPool::TryFindFileInFallbackDatabase(std::string_view name) const {
  if (fallback_database_ == nullptr) return false;
  const std::string key(name);
  if (tables_->failed_database_files_.contains(key)) return false;
  FileDescriptorProto proto;
  if (!fallback_database_->FindFileByName(key, &proto) || BuildFileFromDatabase(proto) == nullptr) {
    tables_->failed_database_files_.insert(key);
    return false;
  }
  return true;
}

// Works like the file lookup but with its own record of failures, keyed by symbol. The tests run
// from cheap to costly: the database is asked only if the name is not under a built type, and the
// file is built only if it is new to the pool.
bool DescriptorPool::TryFindSymbolInFallbackDatabase(std::string_view name) const {
  if (fallback_database_ == nullptr) return false;
  const std::string key(name);
  if (tables_->failed_database_symbols_.contains(key)) return false;
  FileDescriptorProto proto;
  // A symbol under a built type, or of a file already here, would only rebuild that file.
  const bool found =
      !IsSubSymbolOfBuiltType(name) && fallback_database_->FindFileContainingSymbol(key, &proto) &&
      tables_->FindFile(proto.name()) == nullptr && BuildFileFromDatabase(proto) != nullptr;
  if (!found) tables_->failed_database_symbols_.insert(key);
  return found;
}

// Makes an empty file to stand in for an import that could not be found. Its memory belongs to the
// tables, but it is not registered under its name, so a later lookup by name does not return it.
const FileDescriptor* DescriptorPool::NewPlaceholderFile(std::string_view name) const {
  internal::FlatAllocator alloc;
  alloc.PlanArray<FileDescriptor>(1);
  alloc.PlanArray<std::string>(1);
  alloc.FinalizePlanning(tables_.get());
  FileDescriptor* file = alloc.AllocateArray<FileDescriptor>(1);
  // Zeroing gives all counts 0 and all pointers null, so it must come before the assignments. The
  // pointers that readers follow without a test are then aimed at shared default instances.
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

Symbol DescriptorPool::NewPlaceholder(std::string_view name, PlaceholderType kind) const {
  // Gives a null symbol for a malformed name, and also ensures that the name has a first byte to
  // read on the next line. As an example, ".foo.Bar" yields the full name "foo.Bar", package
  // "foo", short name "Bar" and file "foo.Bar.placeholder.proto".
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
  // The plan has to match the allocations below for each kind. Two strings cover the file's name
  // and package; an enum needs two more for the name and full name of its single value.
  alloc.PlanArray<FileDescriptor>(1);
  alloc.PlanArray<std::string>(2);
  alloc.PlanEntityNames(static_cast<int>(full_name.size()));
  if (kind == PLACEHOLDER_ENUM) {
    alloc.PlanArray<EnumDescriptor>(1);
    alloc.PlanArray<EnumValueDescriptor>(1);
    alloc.PlanArray<std::string>(2);
  } else {
    alloc.PlanArray<Descriptor>(1);
    if (kind == PLACEHOLDER_EXTENDABLE_MESSAGE) alloc.PlanArray<Descriptor::ExtensionRange>(1);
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
  if (kind == PLACEHOLDER_ENUM) {
    EnumDescriptor* e = alloc.AllocateArray<EnumDescriptor>(1);
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->symbol_type_ = Symbol::ENUM;
    e->names_ = names;
    e->file_ = file;
    e->options_ = &EnumOptions::default_instance();
    e->proto_features_ = e->merged_features_ = &FeatureSet::default_instance();
    e->is_placeholder_ = true;
    // Without a leading dot the name may have been meant relative to some scope, so the full name
    // used here is only what was written, and this flag records that.
    e->is_unqualified_placeholder_ = !qualified;
    e->sequential_value_limit_ = -1;
    // The enum gets one value, so that code asking for a first or default value finds one. Its
    // number is 0 from the zeroing.
    e->value_count_ = 1;
    e->values_ = alloc.AllocateArray<EnumValueDescriptor>(1);
    EnumValueDescriptor* value = e->values_;
    std::memset(static_cast<void*>(value), 0, sizeof *value);
    value->symbol_type_ = Symbol::ENUM_VALUE;
    value->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
    // Enum values are named as siblings of their enum, not as its members: for "foo.Bar" the
    // value's full name is "foo.PLACEHOLDER_VALUE".
    value->all_names_ = alloc.AllocateStrings(
        "PLACEHOLDER_VALUE",
        package.empty() ? "PLACEHOLDER_VALUE" : std::string(package) + ".PLACEHOLDER_VALUE");
    value->type_ = e;
    value->options_ = &EnumValueOptions::default_instance();
    value->proto_features_ = value->merged_features_ = &FeatureSet::default_instance();
    // Completes the link in both directions: the enum already points to its file, and now the file
    // lists the enum as its only element.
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
  if (kind == PLACEHOLDER_EXTENDABLE_MESSAGE) {
    m->extension_range_count_ = 1;
    m->extension_ranges_ = alloc.AllocateArray<Descriptor::ExtensionRange>(1);
    Descriptor::ExtensionRange& range = m->extension_ranges_[0];
    // The end is exclusive, so the range covers the valid field numbers from 1 up to and including
    // kMaxNumber. An extension of the unknown message then finds its number inside a declared
    // range.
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
