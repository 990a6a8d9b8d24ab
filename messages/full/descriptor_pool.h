#pragma once

// Descriptor pools: the owner of every descriptor it builds, with its error collector, the
// feature-lifetime checks deferred to the end of a build, lookups through an underlay and a
// fallback database, the build settings and the projections memoised per descriptor. Users
// include descriptor.h, which brings this header with the descriptors themselves.

#include "corelib/container/flat_hash_map.h"
#include "corelib/status/status.h"
#include "corelib/synchronization/mutex.h"
#include "messages/descriptor.schema.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

class Message;
class DescriptorDatabase;
class EncodedDescriptorDatabase;
class FileDescriptor;
class Descriptor;
class FieldDescriptor;
class OneofDescriptor;
class EnumDescriptor;
class EnumValueDescriptor;
class ServiceDescriptor;
class MethodDescriptor;
class FileDescriptorTables;
class Symbol;
class DescriptorBuilder;

namespace internal {
class DescriptorExtensionDeclaration;
class LazyDescriptor;
class TestFileBuilder;
}  // namespace internal

class DescriptorPool {
 public:
  // Receives every error and warning of a build: the file, the element's full name (or the
  // file name), the record the problem belongs to and where in that record it lies. A
  // collector overrides RecordError (or the older AddError; overriding neither ends the
  // process at the first error) and may override RecordWarning or AddWarning; warnings are
  // dropped otherwise. A pool made without a collector reports nothing.
  class ErrorCollector {
   public:
    // The part of the element's record that is wrong.
    // A fixed underlying type: any int is a value, so a stray one is named without undefined
    // behaviour.
    enum ErrorLocation : int {
      NAME,
      NUMBER,
      TYPE,
      EXTENDEE,
      DEFAULT_VALUE,
      INPUT_TYPE,
      OUTPUT_TYPE,
      OPTION_NAME,
      OPTION_VALUE,
      IMPORT,
      EDITIONS,
      OTHER,
    };

    ErrorCollector() = default;
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;
    virtual ~ErrorCollector() = default;

    // Default: AddError with copies of the texts.
    virtual void RecordError(std::string_view filename, std::string_view element_name,
                             const Message* descriptor, ErrorLocation location,
                             std::string_view message);
    // Default: AddWarning with copies of the texts.
    virtual void RecordWarning(std::string_view filename, std::string_view element_name,
                               const Message* descriptor, ErrorLocation location,
                               std::string_view message);
    // Default: ends the process, since the collector implements neither error operation.
    virtual void AddError(const std::string& filename, const std::string& element_name,
                          const Message* descriptor, ErrorLocation location,
                          const std::string& message);
    // Default: drops the warning.
    virtual void AddWarning(const std::string& filename, const std::string& element_name,
                            const Message* descriptor, ErrorLocation location,
                            const std::string& message);

    // The location's name ("EDITIONS"), or "UNKNOWN" for a value outside the enum.
    static std::string_view ErrorLocationName(ErrorLocation location);
  };

  class Tables;

  // The feature-lifetime checks of one pool call that may build files (a build from outside, or
  // a lookup that loads from the fallback database): queued per file as each file is built, run
  // once every file of the call is in the pool. A file that fails them stays in the pool, but
  // the call that built it answers nothing.
  class DeferredValidation {
   public:
    // The written features of one element, with what its errors name.
    struct LifetimesInfo {
      const FeatureSet* proto_features;
      const Message* proto;
      std::string_view full_name;
      std::string_view filename;
    };

    // Errors go to the pool's default collector, or to `error_collector` (either may be null).
    explicit DeferredValidation(const DescriptorPool* pool);
    DeferredValidation(const DescriptorPool* pool, ErrorCollector* error_collector);
    DeferredValidation(const DeferredValidation&) = delete;
    DeferredValidation& operator=(const DeferredValidation&) = delete;
    // Fatal when checks are still queued: every queued check must be validated.
    ~DeferredValidation();

    void ValidateFeatureLifetimes(const FileDescriptor* file, LifetimesInfo info);
    // Drops the checks of a file whose build was rolled back.
    void RollbackFile(const FileDescriptor* file);
    // Runs and drops every queued check; false when any of them found an error.
    bool Validate();
    // A file record that lives as long as this object (the views of its checks point into it).
    FileDescriptorProto& CreateProto();

   private:
    const DescriptorPool* pool_;
    ErrorCollector* error_collector_;
    std::vector<std::unique_ptr<FileDescriptorProto>> protos_;
    bool spare_taken_ = false;
    KVTx_corex::flat_hash_map<const FileDescriptor*, std::vector<LifetimesInfo>>
        lifetimes_info_map_;
  };

  // A pool for one thread, or for many readers once it no longer changes.
  DescriptorPool();
  // A pool with its own lock, shared by threads; `fallback_database` and `error_collector`
  // (either may be null) are not owned.
  explicit DescriptorPool(DescriptorDatabase* fallback_database,
                          ErrorCollector* error_collector = nullptr);
  // A pool that also sees the descriptors of `underlay`, which must outlive it.
  explicit DescriptorPool(const DescriptorPool* underlay);
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;
  ~DescriptorPool();

  // The pool of the program's generated types, built on demand from the files they register;
  // holds the enum values made up for unknown numbers of any pool.
  static DescriptorPool* internal_generated_pool();
  static const DescriptorPool* generated_pool();
  static EncodedDescriptorDatabase* internal_generated_database();
  // Builds the descriptors of every compiled-in file now instead of on first use, so that later
  // lookups in the generated pool never build.
  static void PreloadGeneratedDescriptors();
  // Registers a compiled-in schema file (a serialized file record that stays alive).
  static void InternalAddGeneratedFile(const void* encoded_file_descriptor, int size);
  // Turns off, for the whole process, the check of enum value names that clash once the enum's
  // name and case are set aside.
  static void SetDisableEnumUniquenessCheck(bool disable);
  // Generated type names whatever their case ('.' and '_' alike): registered spellings first,
  // then the generated database's.
  static void InternalRegisterCaseInsensitiveGeneratedTypeName(std::string_view name);
  static bool InternalFindCaseInsensitiveGeneratedTypeName(std::string_view name, std::string* out);

  // Every lookup tries the pool's own tables, then the underlay's. Null when absent.
  const FileDescriptor* FindFileByName(std::string_view name) const;
  // The bytes the pool owns (tables, descriptor blocks, options and feature sets), estimated.
  size_t GetEstimatedOwnedMemoryBytesSize() const;
  const FileDescriptor* FindFileContainingSymbol(std::string_view symbol_name) const;
  const Descriptor* FindMessageTypeByName(std::string_view name) const;
  const FieldDescriptor* FindFieldByName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByName(std::string_view name) const;
  const OneofDescriptor* FindOneofByName(std::string_view name) const;
  const EnumDescriptor* FindEnumTypeByName(std::string_view name) const;
  const EnumValueDescriptor* FindEnumValueByName(std::string_view name) const;
  const ServiceDescriptor* FindServiceByName(std::string_view name) const;
  const MethodDescriptor* FindMethodByName(std::string_view name) const;

  const FieldDescriptor* FindExtensionByNumber(const Descriptor* extendee, int number) const;
  // For callers that hold the pool's lock: own tables and underlay, no lock taken.
  const FieldDescriptor* InternalFindExtensionByNumberNoLock(const Descriptor* extendee,
                                                             int number) const;
  // The extension a text format printed under `printable_name`.
  const FieldDescriptor* FindExtensionByPrintableName(const Descriptor* extendee,
                                                      std::string_view printable_name) const;
  // Appends the extendee's own extensions in number order, then the underlay's.
  void FindAllExtensions(const Descriptor* extendee,
                         std::vector<const FieldDescriptor*>* output) const;
  // Appends the service names of the fallback database and the underlay; true when any of
  // them answered. Services built in the pool itself are not listed.
  bool FindAllServiceNames(std::vector<std::string>* output) const;

  // Builds one file record into the pool, all or nothing: null after any error, with the pool
  // as it was. Only for pools without a fallback database (those load their files themselves).
  const FileDescriptor* BuildFile(const FileDescriptorProto& proto);
  const FileDescriptor* BuildFileCollectingErrors(const FileDescriptorProto& proto,
                                                  ErrorCollector* error_collector);
  // Types and imports that cannot be found become placeholders instead of errors.
  void AllowUnknownDependencies() { allow_unknown_ = true; }
  void EnforceWeakDependencies(bool enforce) { enforce_weak_ = enforce; }
  // An option import that cannot be found is an error rather than a placeholder file.
  void EnforceOptionDependencies(bool enforce) { enforce_option_dependencies_ = enforce; }
  // Names of elements whose features ask for the 2024 style are checked against it.
  void EnforceNamingStyle(bool enforce) { enforce_naming_style_ = enforce; }
  // Messages and enums that are local to their file may not be named from other files, and
  // nested ones may not be exported under the strict file default.
  void EnforceSymbolVisibility(bool enforce) { enforce_visibility_ = enforce; }
  // Which extensions must match a declaration of the range they use: none, all but those of
  // the internal descriptor schema's messages, or all.
  enum class ExtDeclEnforcementLevel : uint8_t {
    kNoEnforcement = 0,
    kCustomExtensions = 1,
    kAllExtensions = 2,
  };
  void EnforceExtensionDeclarations(ExtDeclEnforcementLevel level) {
    extension_declaration_level_ = static_cast<uint8_t>(level);
  }
  bool ShouldEnforceExtensionDeclaration(const FieldDescriptor& field) const;
  // Not owned; must outlive the pool's builds.
  void SetDescriptorExtensionDeclaration(const internal::DescriptorExtensionDeclaration* ext_decl);
  bool IsReadyForCheckingDescriptorExtDecl(std::string_view message_full_name) const;
  // Turning enforce_utf8 off is an error, or a warning for the few files allowed to.
  void RestrictEnforceUtf8(bool restrict) { restrict_enforce_utf8_ = restrict; }

  // The pool's own feature-set defaults, in place of the library's: refused once the pool has
  // started building, and for an edition range or entries that are not strictly increasing
  // (the pool keeps what it had).
  KVTx_corex::Status SetFeatureSetDefaults(FeatureSetDefaults defaults);
  // The pool's own defaults when set, else the library's.
  const FeatureSetDefaults& GetFeatureSetDefaults() const;
  // Whether every edition's defaults set the feature extension numbered `extension_number`.
  bool ResolvesFeaturesForImpl(int extension_number) const;
  // The same for a language's feature set named by its extension identifier (as `pb::cpp`): a
  // pool whose defaults lack it cannot resolve that language's features.
  template <typename ExtensionId>
  bool ResolvesFeaturesFor(const ExtensionId& extension) const {
    static_assert(std::is_same_v<typename ExtensionId::extendee_type, FeatureSet>,
                  "a language's features extend FeatureSet");
    return ResolvesFeaturesForImpl(extension.number);
  }

  // Data derived from one descriptor that the pool keeps for its whole life.
  class MemoBase {
   public:
    virtual ~MemoBase() = default;
  };
  // One memoized value.
  template <typename T>
  struct MemoData : MemoBase {
    explicit MemoData(T v) : value(std::move(v)) {}
    T value;
  };
  // projection(descriptor), computed once per descriptor and projection (each projection type
  // is its own) and kept for the pool's life. Lookups take no lock. Two threads may both
  // compute a missing result; the first one stored wins and every caller gets that one.
  template <typename Desc, typename Projection>
  const auto& MemoizeProjection(const Desc* descriptor, Projection projection) const {
    using Result = std::decay_t<decltype(projection(descriptor))>;
    using Memo = MemoData<Result>;
    // Writable, so that no linker folds the tags of two projections into one address.
    static char tag = 0;
    const MemoBase* found = FindMemo(descriptor, &tag);
    if (found == nullptr) {
      found = InsertMemo(descriptor, &tag, std::make_unique<Memo>(projection(descriptor)));
    }
    return static_cast<const Memo*>(found)->value;
  }

  bool InternalIsFileLoaded(std::string_view filename) const;
  void InternalDontEnforceDependencies() { enforce_dependencies_ = false; }
  // Imports, field types and method types not yet in the pool are found on first use, and
  // built files skip the checks that would need them.
  void InternalSetLazilyBuildDependencies() { lazily_build_dependencies_ = true; }
  void AddDirectInputFile(std::string_view file_name, bool unused_import_is_error = false);
  void ClearDirectInputFiles();

 private:
  friend class DescriptorBuilder;
  friend class FieldDescriptor;
  friend class FileDescriptor;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;
  friend class internal::TestFileBuilder;

  class MemoTable;
  const MemoBase* FindMemo(const void* descriptor, const void* tag) const;
  // The stored memo for the key: `memo` unless another thread stored one first.
  const MemoBase* InsertMemo(const void* descriptor, const void* tag,
                             std::unique_ptr<MemoBase> memo) const;

  bool IsSubSymbolOfBuiltType(std::string_view name) const;
  // Loads from the fallback database, with the pool's lock held: the file of that name, or the
  // file that defines the symbol. A name that failed once is not asked again until the next
  // build from outside.
  bool TryFindFileInFallbackDatabase(std::string_view name) const;
  bool TryFindSymbolInFallbackDatabase(std::string_view name) const;
  // Loads the file that defines that extension; no failure is remembered.
  bool TryFindExtensionInFallbackDatabase(const Descriptor* extendee, int number) const;
  const FileDescriptor* BuildFileFromDatabase(const FileDescriptorProto& proto) const;
  // Made-up descriptors for names that cannot be found. Null for a name that is not a qualified
  // name.
  enum PlaceholderType {
    PLACEHOLDER_MESSAGE = 0,
    PLACEHOLDER_ENUM = 1,
    // A message that takes every extension number.
    PLACEHOLDER_EXTENDABLE_MESSAGE = 2,
  };
  Symbol NewPlaceholder(std::string_view name, PlaceholderType placeholder_type) const;
  const FileDescriptor* NewPlaceholderFile(std::string_view name) const;
  // Finds a type named by a lazily resolved reference (one leading '.' ignored).
  Symbol CrossLinkOnDemandHelper(std::string_view name, bool expecting_enum) const;

  std::unique_ptr<KVTx_corex::Mutex> mutex_;
  DescriptorDatabase* fallback_database_ = nullptr;
  ErrorCollector* default_error_collector_ = nullptr;
  const DescriptorPool* underlay_ = nullptr;
  std::unique_ptr<Tables> tables_;
  std::unique_ptr<MemoTable> memo_table_;
  bool enforce_dependencies_ = true;
  bool lazily_build_dependencies_ = false;
  bool allow_unknown_ = false;
  bool enforce_weak_ = false;
  bool enforce_option_dependencies_ = false;
  bool enforce_naming_style_ = false;
  bool enforce_visibility_ = false;
  bool restrict_enforce_utf8_ = false;
  uint8_t extension_declaration_level_ = 0;
  const internal::DescriptorExtensionDeclaration* descriptor_extension_declaration_ = nullptr;
  std::unique_ptr<FeatureSetDefaults> own_feature_set_defaults_;
  // Set by the first build, from outside or from the fallback database.
  mutable bool build_started_ = false;
  // The validation of the lookup that holds the lock, for the files it loads from the fallback
  // database.
  mutable DeferredValidation* deferred_validation_ = nullptr;
  class ScopedDeferral;
  // File name -> whether an unused import of it is an error (else a warning).
  KVTx_corex::flat_hash_map<std::string, bool> direct_input_files_;
};

}  // namespace KVTx_proto2
