#pragma once

// A descriptor database over serialized file records, indexed without a full parse. `Add`
// reads the bytes through the light alias records (aliased_descriptor.schema) and keeps no
// strings: every name is a 32-bit offset into its file's bytes, decoded again whenever it is
// compared. A lookup parses only the file it answers with.
//
// Bytes handed to Add are outside input: any bytes are taken, refused with false, never read
// past their end. The caller keeps them valid and unchanged for the life of the database, also
// after a refused add (AddCopy keeps its own copy instead).
//
// New entries go to ordered pending sets; the first lookup after a batch of adds merges them
// into sorted flat lists. Every call, lookups included, therefore needs exclusive access; only
// FindNameCaseInsensitive and FindAllFileNames leave the index unchanged.

#include "corelib/container/btree_set.h"
#include "messages/full/descriptor_database.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

namespace internal {
class AliasedFileDescriptorProto;
class AliasedDescriptorProto;
class AliasedFieldDescriptorProto;
}  // namespace internal

class EncodedDescriptorDatabase : public DescriptorDatabase {
 public:
  EncodedDescriptorDatabase();
  ~EncodedDescriptorDatabase() override;

  // Indexes the serialized record in place. False for bytes that are not a file record, an
  // invalid package or symbol, a file name, symbol or extension key that clashes with one
  // present; what was indexed before a failure stays.
  bool Add(const void* encoded_file_descriptor, int size);
  // The same over a copy that the database keeps (also when the add fails).
  bool AddCopy(const void* encoded_file_descriptor, int size);

  bool FindFileByName(std::string_view filename, FileDescriptorProto* output) override;
  bool FindFileContainingSymbol(std::string_view symbol_name, FileDescriptorProto* output) override;
  bool FindFileContainingExtension(std::string_view containing_type, int field_number,
                                   FileDescriptorProto* output) override;
  bool FindAllExtensionNumbers(std::string_view extendee_type, std::vector<int>* output) override;
  // Services of every file that parses, in file-name order; always true.
  bool FindAllServiceNames(std::vector<std::string>* output) override;
  // Replaces `output` with the file names: pending ones first, so sorted only after a lookup
  // has merged them. Always true.
  bool FindAllFileNames(std::vector<std::string>* output) override;

  // Only the name of the file that defines the symbol, read without parsing the whole record
  // when it starts with its name.
  bool FindNameOfFileContainingSymbol(std::string_view symbol_name, std::string* output);
  // A name enclosed by a merged top-level symbol is answered unchanged; otherwise the stored
  // spelling of the top-level symbol that equals `name` ignoring ASCII case and '.' against
  // '_'. Changes nothing.
  bool FindNameCaseInsensitive(std::string_view name, std::string* output) const;

  // Bytes of one file as the index keeps them.
  using Encoded = std::pair<const void*, int>;
  static bool MaybeParse(Encoded encoded_file, FileDescriptorProto* output);

  class DescriptorIndex;

 private:
  std::unique_ptr<DescriptorIndex> index_;
  std::vector<std::unique_ptr<char[]>> owned_copies_;
};

class EncodedDescriptorDatabase::DescriptorIndex {
 public:
  using Value = Encoded;
  // A string inside one file's bytes: the offset of its length prefix, or -1 for "".
  using String = int32_t;

  DescriptorIndex();

  bool AddFile(const internal::AliasedFileDescriptorProto& file, Value value);
  bool AddSymbol(std::string_view symbol);
  bool AddNestedExtensions(std::string_view filename,
                           const internal::AliasedDescriptorProto& message_type);
  bool AddExtension(std::string_view filename, const internal::AliasedFieldDescriptorProto& field);

  // Merges the pending sets into the flat lists.
  void EnsureFlat();

  // (null, 0) when absent. All but FindSymbolOnlyFlat merge first.
  Value FindFile(std::string_view filename);
  Value FindSymbol(std::string_view name);
  Value FindSymbolOnlyFlat(std::string_view name) const;
  Value FindExtension(std::string_view containing_type, int field_number);
  bool FindAllExtensionNumbers(std::string_view containing_type, std::vector<int>* output);
  void FindAllFileNames(std::vector<std::string>* output) const;
  bool FindNameCaseInsensitive(std::string_view name, std::string* output) const;

  std::string_view DecodeString(String string, int file_index) const;

 private:
  // Entries: two or three integers each; names are decoded from the file's bytes.
  struct EncodedEntry {
    const void* data;
    int size;
    String package_at;
  };
  struct FileEntry {
    int file_index;
    String name_at;
  };
  struct SymbolEntry {
    int file_index;
    String symbol_at;
  };
  struct ExtensionEntry {
    int file_index;
    String extendee_at;
    int extension_number;
  };

  struct FileCompare {
    const DescriptorIndex* index;
    bool operator()(const FileEntry& a, const FileEntry& b) const;
    bool operator()(const FileEntry& a, std::string_view b) const;
    bool operator()(std::string_view a, const FileEntry& b) const;
  };
  struct SymbolCompare {
    const DescriptorIndex* index;
    bool operator()(const SymbolEntry& a, const SymbolEntry& b) const;
    bool operator()(std::string_view a, const SymbolEntry& b) const;
  };
  struct ExtensionCompare {
    const DescriptorIndex* index;
    bool operator()(const ExtensionEntry& a, const ExtensionEntry& b) const;
    bool operator()(const ExtensionEntry& a, std::pair<std::string_view, int> b) const;
    bool operator()(std::pair<std::string_view, int> a, const ExtensionEntry& b) const;
  };

  std::string_view Package(int file_index) const;
  std::string AsString(const SymbolEntry& entry) const;
  bool IsSubSymbolOf(const SymbolEntry& entry, std::string_view query) const;
  std::string_view Extendee(const ExtensionEntry& entry) const;
  Value FileValue(int file_index) const;

  // The view `piece` of the current (last added) file's bytes as a String; false when it does
  // not lie inside them.
  bool Encode(std::string_view piece, String* out) const;
  // Whether the neighbours of a new symbol in one container (`after`: the first entry above
  // it) enclose it or lie inside it.
  template <typename Iterator>
  bool ClashesAround(Iterator begin, Iterator after, Iterator end,
                     std::string_view full_name) const;

  std::vector<EncodedEntry> encoded_files_;
  KVTx_corex::btree_set<FileEntry, FileCompare> pending_files_;
  KVTx_corex::btree_set<SymbolEntry, SymbolCompare> pending_symbols_;
  KVTx_corex::btree_set<ExtensionEntry, ExtensionCompare> pending_extensions_;
  std::vector<FileEntry> flat_files_;
  std::vector<SymbolEntry> flat_symbols_;
  std::vector<ExtensionEntry> flat_extensions_;
};

}  // namespace KVTx_proto2
