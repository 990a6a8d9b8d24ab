#pragma once

// Descriptor databases: stores of file records that answer by file name, by the full name of a
// symbol a file defines, or by an extension's containing type and number. A pool asks one as
// its fallback when its own tables miss; a database only hands out records.
//
// Names: a symbol is the file's package, '.', and a top-level element's name (no leading dot);
// only top-level messages, enums, extensions and services are indexed, and anything nested is
// found through the top-level symbol that encloses it. An extension key is the extendee without
// its leading dot and the extension's number.
//
// Failure is a false result only: nothing is logged. No database locks anything; a pool calls
// its fallback only under its own lock.

#include "corelib/container/btree_map.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

class DescriptorDatabase {
 public:
  DescriptorDatabase() = default;
  DescriptorDatabase(const DescriptorDatabase&) = delete;
  DescriptorDatabase& operator=(const DescriptorDatabase&) = delete;
  virtual ~DescriptorDatabase() = default;

  // The three lookups copy the found record over `output` and answer true; when nothing is
  // found they answer false and leave `output` untouched.
  virtual bool FindFileByName(std::string_view filename, FileDescriptorProto* output) = 0;
  virtual bool FindFileContainingSymbol(std::string_view symbol_name,
                                        FileDescriptorProto* output) = 0;
  virtual bool FindFileContainingExtension(std::string_view containing_type, int field_number,
                                           FileDescriptorProto* output) = 0;

  // The listings answer false, output untouched, when a database does not support them.
  virtual bool FindAllExtensionNumbers(std::string_view extendee_type, std::vector<int>* output);
  virtual bool FindAllServiceNames(std::vector<std::string>* output);
  virtual bool FindAllFileNames(std::vector<std::string>* output);

  // Built on FindAllFileNames and FindFileByName: append the packages (the empty one for files
  // without) or the full names of all messages, nested ones included, sorted and unique.
  // False, output untouched, when the file listing or any file's lookup fails.
  bool FindAllPackageNames(std::vector<std::string>* output);
  bool FindAllMessageNames(std::vector<std::string>* output);
};

// File records in memory. Only grows: a refused add leaves indexed what it added before the
// failure. Lookups do not change it, so concurrent lookups without adds are safe.
class SimpleDescriptorDatabase : public DescriptorDatabase {
 public:
  SimpleDescriptorDatabase();
  ~SimpleDescriptorDatabase() override;

  // Refused (false) for a file name already present, a symbol that is not made of letters,
  // digits, '_' and '.', a symbol that encloses or is enclosed by one present (or is one), and
  // an extension key already present.
  bool Add(const FileDescriptorProto& file);
  // Owns `file` whatever the result.
  bool AddAndOwn(std::unique_ptr<FileDescriptorProto> file);
  // The caller keeps `file` alive and unchanged for the life of the database.
  bool AddUnowned(const FileDescriptorProto* file);

  bool FindFileByName(std::string_view filename, FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(std::string_view symbol_name, FileDescriptorProto* output) override;
  bool FindFileContainingExtension(std::string_view containing_type, int field_number,
                                   FileDescriptorProto* output) override;
  // Appends the numbers ascending; false when the type has none.
  bool FindAllExtensionNumbers(std::string_view extendee_type, std::vector<int>* output) override;
  // Services of the owned records, in the order they were handed over; always true.
  bool FindAllServiceNames(std::vector<std::string>* output) override;
  // Replaces `output` with the file names, sorted; always true.
  bool FindAllFileNames(std::vector<std::string>* output) override;

  class DescriptorIndex {
   public:
    using Value = const FileDescriptorProto*;

    bool AddFile(const FileDescriptorProto& file, Value value);
    bool AddSymbol(std::string_view name, Value value);
    bool AddNestedExtensions(std::string_view filename, const DescriptorProto& message_type,
                             Value value);
    bool AddExtension(std::string_view filename, const FieldDescriptorProto& field, Value value);

    // Null when absent.
    Value FindFile(std::string_view filename) const;
    Value FindSymbol(std::string_view name) const;
    Value FindExtension(std::string_view containing_type, int field_number) const;
    bool FindAllExtensionNumbers(std::string_view containing_type, std::vector<int>* output) const;
    void FindAllFileNames(std::vector<std::string>* output) const;

   private:
    KVTx_corex::btree_map<std::string, Value> files_by_name_;
    KVTx_corex::btree_map<std::string, Value> symbols_by_name_;
    KVTx_corex::btree_map<std::pair<std::string, int>, Value> extensions_by_key_;
  };

 private:
  static bool MaybeCopy(const FileDescriptorProto* file, FileDescriptorProto* output);

  DescriptorIndex index_;
  std::vector<std::unique_ptr<const FileDescriptorProto>> owned_files_;
};

// Asks other databases in priority order; it owns none of them and they must outlive it. A
// file found by symbol or extension is hidden when an earlier source has a file of the same
// name: the lookup then answers false.
class MergedDescriptorDatabase : public DescriptorDatabase {
 public:
  MergedDescriptorDatabase(DescriptorDatabase* first, DescriptorDatabase* second);
  explicit MergedDescriptorDatabase(std::vector<DescriptorDatabase*> sources);

  bool FindFileByName(std::string_view filename, FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(std::string_view symbol_name, FileDescriptorProto* output) override;
  bool FindFileContainingExtension(std::string_view containing_type, int field_number,
                                   FileDescriptorProto* output) override;
  // The union over all sources, ascending; true when any source answered true.
  bool FindAllExtensionNumbers(std::string_view extendee_type, std::vector<int>* output) override;
  // Every source's answer appended in turn; true when any source answered true.
  bool FindAllServiceNames(std::vector<std::string>* output) override;
  bool FindAllFileNames(std::vector<std::string>* output) override;

 private:
  // After source `found_in` answered with `found`: whether an earlier source has a file of
  // the same name, which hides it.
  bool HiddenByEarlierSource(size_t found_in, const FileDescriptorProto& found);

  std::vector<DescriptorDatabase*> source_databases_;
};

struct DescriptorPoolDatabaseOptions {
  // Records handed out also carry the file's source information.
  bool copy_source_code_info = false;
};

// Answers from the files of a pool, which must outlive it, writing each found file back into
// a record on every lookup. It lists neither files nor services.
class DescriptorPoolDatabase : public DescriptorDatabase {
 public:
  explicit DescriptorPoolDatabase(const DescriptorPool& pool,
                                  DescriptorPoolDatabaseOptions options = {});

  bool FindFileByName(std::string_view filename, FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(std::string_view symbol_name, FileDescriptorProto* output) override;
  bool FindFileContainingExtension(std::string_view containing_type, int field_number,
                                   FileDescriptorProto* output) override;
  // The numbers in the pool's order; true for a known message even without extensions.
  bool FindAllExtensionNumbers(std::string_view extendee_type, std::vector<int>* output) override;

 private:
  bool CopyOut(const FileDescriptor* file, FileDescriptorProto* output) const;

  const DescriptorPool& pool_;
  const DescriptorPoolDatabaseOptions options_;
};

namespace internal {

// Symbol names are made of ASCII letters, digits, '_' and '.'; nothing else is checked (empty,
// leading, trailing and doubled dots pass).
bool ValidateSymbolName(std::string_view name);
// Whether `inner` is `outer` or lies inside it ("foo" holds "foo" and "foo.bar", not "foobar").
bool IsSubSymbol(std::string_view outer, std::string_view inner);

}  // namespace internal
}  // namespace KVTx_proto2
