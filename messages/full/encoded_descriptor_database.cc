/*
 * Finds which serialized file record holds a file name, symbol or extension by binary search over
 * integer entries whose names are read back from the record's own bytes. Add parses a record into
 * views, AddFile turns the views into offsets through Encode, and the comparators turn offsets
 * back into names through DecodeString. Entries refer to records by position in encoded_files_, so
 * a record is appended there before its names are indexed. Only top-level symbols get entries; a
 * nested name is answered by the entry that encloses it, which relies on AddSymbol refusing names
 * that enclose one another.
 */
#include "messages/full/encoded_descriptor_database.h"

#include "messages/aliased_descriptor.schema.h"
#include "messages/arena.h"
#include "messages/io/coded_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace KVTx_proto2 {

using internal::IsSubSymbol;
using internal::ValidateSymbolName;

namespace {

using Index = EncodedDescriptorDatabase::DescriptorIndex;

// Bytes of the shortest varint of a 32-bit length: 1 up to 127, 2 up to 16383, ... 5. A zero
// length is never asked (it is stored as -1).
int VarintSize32(uint32_t length) {
  // The `| 1` keeps the argument above zero, so z stays within 0 to 31.
  const int z = std::countl_zero(length | 1);
  // Integer form of one byte per 7 bits: 127 has z = 25, giving 127 / 64 = 1; 128 has z = 24,
  // giving 136 / 64 = 2; the largest length has z = 0, giving 352 / 64 = 5.
  return (352 - 9 * z) / 64;
}

// Reads the varint at data[offset] without passing data[size]; false when it does not end
// inside the bytes or does not fit 32 bits.
bool ReadLength(const uint8_t* data, int size, int offset, uint32_t* length, int* after) {
  // 64 bits wide because the fifth byte adds bits 28 to 34; in 32 bits the excess would be lost
  // before the range test could see it.
  uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (offset + i >= size) return false;
    const uint8_t byte = data[offset + i];
    // Seven bits per byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300, and `after` ends
    // two past `offset`.
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) {
      if (value > UINT32_MAX) return false;
      *length = static_cast<uint32_t>(value);
      *after = offset + i + 1;
      return true;
    }
  }
  // Five bytes with the continuation bit still set: longer than a 32-bit value needs.
  return false;
}

// Lower-case ASCII letters, '.' as '_': the form in which type names are compared regardless
// of case.
std::string CanonicalizeStr(std::string_view name) {
  // Works on a copy, so "Foo.Bar" and "FOO_BAR" both come out as "foo_bar" while the stored
  // spelling stays available to the caller.
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '.') c = '_';
  }
  return out;
}

bool Below(std::string_view a, std::string_view b) {
  return a < b;
}

}  // namespace

// Entries and comparators ---------------------------------------------------------------------

std::string_view Index::DecodeString(String string, int file_index) const {
  // -1 stands for the empty string, so an absent package or name needs no bytes in the record.
  if (string == -1) return {};
  const EncodedEntry& file = encoded_files_[static_cast<size_t>(file_index)];
  const auto* data = static_cast<const uint8_t*>(file.data);
  uint32_t length;
  int start;
  // Offsets were taken from views the parse checked, so this holds for every stored string;
  // the bounds keep a decode inside the file's bytes regardless.
  if (!ReadLength(data, file.size, string, &length, &start) ||
      length > static_cast<uint32_t>(file.size - start)) {
    return {};
  }
  // The view points into the record itself and lives as long as those bytes. With the bytes 03 'f'
  // 'o' 'o' at offset 10, `start` is 11 and the view covers 11 to 13.
  return std::string_view(reinterpret_cast<const char*>(data) + start, length);
}

std::string_view Index::Package(int file_index) const {
  return DecodeString(encoded_files_[static_cast<size_t>(file_index)].package_at, file_index);
}

// Joins package and symbol with a dot, "foo" and "Bar" giving "foo.Bar". It allocates, which is
// why the comparators work on the separate parts where they can.
std::string Index::AsString(const SymbolEntry& entry) const {
  const std::string_view package = Package(entry.file_index);
  const std::string_view symbol = DecodeString(entry.symbol_at, entry.file_index);
  if (package.empty()) return std::string(symbol);
  std::string full(package);
  full.push_back('.');
  full.append(symbol);
  return full;
}

// Tests whether `query` is the entry's full name or lies inside it, without building that name:
// the package is stripped first, then the symbol is matched against what is left.
bool Index::IsSubSymbolOf(const SymbolEntry& entry, std::string_view query) const {
  const std::string_view package = Package(entry.file_index);
  std::string_view rest = query;
  if (!package.empty()) {
    if (query.substr(0, package.size()) != package) return false;
    // The query is the package alone, so nothing is left for the symbol to match and only an entry
    // without a name can accept it.
    if (query.size() == package.size()) {
      rest = {};
    } else {
      // The package must end at a dot: package "foo" does not accept the query "foobar.X".
      if (query[package.size()] != '.') return false;
      rest = query.substr(package.size() + 1);
    }
  }
  const std::string_view symbol = DecodeString(entry.symbol_at, entry.file_index);
  // An element without a name encloses everything under its package.
  if (symbol.empty()) return true;
  if (rest.substr(0, symbol.size()) != symbol) return false;
  // A match must end at a component boundary. For the symbol "Bar", the remainders "Bar" and
  // "Bar.baz" pass, while "Barn" fails on its 'n'.
  return rest.size() == symbol.size() || rest[symbol.size()] == '.';
}

std::string_view Index::Extendee(const ExtensionEntry& entry) const {
  // Only extendees that begin with '.' are stored.
  const std::string_view extendee = DecodeString(entry.extendee_at, entry.file_index);
  // The stored string keeps its leading dot because the offset has to point at bytes as they stand
  // in the record; keys and queries go without it, so ".foo.Bar" compares as "foo.Bar".
  return extendee.empty() ? extendee : extendee.substr(1);
}

Index::Value Index::FileValue(int file_index) const {
  const EncodedEntry& file = encoded_files_[static_cast<size_t>(file_index)];
  return {file.data, file.size};
}

// Each comparison decodes names through `index`, so the record of an entry must be in
// encoded_files_ before the entry is compared, and the index must stay at one address while its
// sets hold comparators pointing to it. The mixed overloads let a plain name be searched without
// making an entry for it.
bool Index::FileCompare::operator()(const FileEntry& a, const FileEntry& b) const {
  return Below(index->DecodeString(a.name_at, a.file_index),
               index->DecodeString(b.name_at, b.file_index));
}
bool Index::FileCompare::operator()(const FileEntry& a, std::string_view b) const {
  return Below(index->DecodeString(a.name_at, a.file_index), b);
}
bool Index::FileCompare::operator()(std::string_view a, const FileEntry& b) const {
  return Below(a, index->DecodeString(b.name_at, b.file_index));
}

// Orders entries by the bytes of their full names. The shortcuts below must give the same answer
// as comparing AsString results, since the sets, the merge and the binary searches all depend on
// one order.
bool Index::SymbolCompare::operator()(const SymbolEntry& a, const SymbolEntry& b) const {
  // Parts (package, symbol), or (symbol, "") without a package: most comparisons are decided
  // by the first parts without building either full name.
  auto GetParts = [this](const SymbolEntry& e) {
    const std::string_view package = index->Package(e.file_index);
    const std::string_view symbol = index->DecodeString(e.symbol_at, e.file_index);
    return package.empty() ? std::pair(symbol, std::string_view()) : std::pair(package, symbol);
  };
  const auto [a_first, a_second] = GetParts(a);
  const auto [b_first, b_second] = GetParts(b);
  const size_t n = std::min(a_first.size(), b_first.size());
  const int head = a_first.substr(0, n).compare(b_first.substr(0, n));
  // A difference within the common length of the first parts sits at the same position in both
  // full names, so it settles the order.
  if (head != 0) return head < 0;
  // With equal first parts the second parts decide. "foo" without a package is ("foo", "") and
  // sorts before ("foo", "Bar"), just as "foo" sorts before "foo.Bar".
  if (a_first.size() == b_first.size()) return a_second < b_second;
  // One first part is a proper prefix of the other, so a dot or symbol on one side meets package
  // text on the other. For ("foo", "X") and ("foo.bar", "Y") the full names are needed: "foo.X" is
  // below "foo.bar.Y" because 'X' is below 'b'.
  return index->AsString(a) < index->AsString(b);
}

// Compares a full name with an entry piece by piece, with no allocation. The name is on the left
// only, which is the form std::upper_bound calls; std::lower_bound would need the opposite
// overload.
bool Index::SymbolCompare::operator()(std::string_view query, const SymbolEntry& b) const {
  const std::string_view package = index->Package(b.file_index);
  const std::string_view symbol = index->DecodeString(b.symbol_at, b.file_index);
  if (package.empty()) return query < symbol;
  const std::string_view head = query.substr(0, package.size());
  // Also covers a query shorter than the package: "fo" differs from "foo" and sorts below it.
  if (head != package) return head < package;
  // The query equals the package, and the entry's full name goes on with a dot, so the query is
  // the lesser.
  if (query.size() == package.size()) return true;
  // Unsigned, as every other comparison here: the byte-wise order of the full names.
  const auto next = static_cast<unsigned char>(query[package.size()]);
  // The entry has a dot at this position, so any other byte in the query decides. With package
  // "foo", the query "foox" is above the entry because 'x' is above '.'.
  if (next != '.') return next < '.';
  return query.substr(package.size() + 1) < symbol;
}

// Sorts by extended type first and number second, so the numbers of one type stand next to each
// other in ascending order. FindAllExtensionNumbers depends on that.
bool Index::ExtensionCompare::operator()(const ExtensionEntry& a, const ExtensionEntry& b) const {
  return std::pair(index->Extendee(a), a.extension_number) <
         std::pair(index->Extendee(b), b.extension_number);
}
bool Index::ExtensionCompare::operator()(const ExtensionEntry& a,
                                         std::pair<std::string_view, int> b) const {
  return std::pair(index->Extendee(a), a.extension_number) < b;
}
bool Index::ExtensionCompare::operator()(std::pair<std::string_view, int> a,
                                         const ExtensionEntry& b) const {
  return a < std::pair(index->Extendee(b), b.extension_number);
}

// Adding ------------------------------------------------------------------------------------

Index::DescriptorIndex()
    : pending_files_(FileCompare{this}), pending_symbols_(SymbolCompare{this}),
      pending_extensions_(ExtensionCompare{this}) {}

// Turns a view made by the parse into the offset of its length prefix. It works against the last
// record in encoded_files_, so it may only be given views into the record now being added.
bool Index::Encode(std::string_view piece, String* out) const {
  if (piece.empty()) {
    *out = -1;
    return true;
  }
  const EncodedEntry& file = encoded_files_.back();
  // Addresses are compared as integers, since ordering pointers that may belong to different
  // blocks has no specified result.
  const auto begin = reinterpret_cast<uintptr_t>(file.data);
  const auto start = reinterpret_cast<uintptr_t>(piece.data());
  // Views of an aliasing parse lie inside the bytes right after their length prefix.
  if (start < begin || piece.size() > static_cast<size_t>(file.size) ||
      start - begin > static_cast<size_t>(file.size) - piece.size()) {
    return false;
  }
  // Steps back from the text to its prefix: a 5-byte piece that starts 12 bytes into the record
  // has a 1-byte prefix, so its offset is 11.
  const int offset =
      static_cast<int>(start - begin) - VarintSize32(static_cast<uint32_t>(piece.size()));
  // A piece too close to the start leaves no room for a prefix before it.
  if (offset < 0) return false;
  *out = offset;
  return true;
}

bool Index::AddFile(const internal::AliasedFileDescriptorProto& file, Value value) {
  // Comes first because Encode and AddSymbol take the last record as the current one. The package
  // starts as -1 and is set below, before any symbol, since a symbol's full name is built from it.
  encoded_files_.push_back({value.first, value.second, -1});
  const int file_index = static_cast<int>(encoded_files_.size() - 1);
  if (!ValidateSymbolName(file.package())) return false;
  if (!Encode(file.package(), &encoded_files_.back().package_at)) return false;

  FileEntry entry{file_index, -1};
  if (!Encode(file.name(), &entry.name_at)) return false;
  // Tested against the flat list first, so that a refused name is never left pending.
  const auto flat =
      std::lower_bound(flat_files_.begin(), flat_files_.end(), file.name(), FileCompare{this});
  // lower_bound yields the first name not below the wanted one, which may be a different name, so
  // equality is tested separately.
  if (flat != flat_files_.end() && DecodeString(flat->name_at, flat->file_index) == file.name()) {
    return false;
  }
  // The set refuses a name equal to one still pending, which the search of the flat list cannot
  // see.
  if (!pending_files_.insert(entry).second) return false;

  // Only the message's own name becomes a symbol entry. Its nested types are reached through it by
  // prefix, but extensions declared inside it have keys of their own and must be collected at
  // every depth.
  for (const auto& message : file.message_type()) {
    if (!AddSymbol(message.name())) return false;
    if (!AddNestedExtensions(file.name(), message)) return false;
  }
  for (const auto& enum_type : file.enum_type()) {
    if (!AddSymbol(enum_type.name())) return false;
  }
  // An extension is entered twice: under its own name as a symbol, and under the extended type and
  // field number.
  for (const auto& extension : file.extension()) {
    if (!AddSymbol(extension.name())) return false;
    if (!AddExtension(file.name(), extension)) return false;
  }
  for (const auto& service : file.service()) {
    if (!AddSymbol(service.name())) return false;
  }
  return true;
}

// `after` must come from an upper_bound search, which puts an entry with an equal name directly
// before it, where the first test meets it. With "foo.Bar" and "foo.Barn" present, a new
// "foo.Bar.Baz" falls between them and is enclosed by its predecessor.
template <typename Iterator>
bool Index::ClashesAround(Iterator begin, Iterator after, Iterator end,
                          std::string_view full_name) const {
  // '.' sorts below every other symbol byte, so the symbols inside a name S follow S directly:
  // only the neighbours of the new entry can enclose it or lie inside it. The least entry above
  // it is tested also when it is the first one.
  if (after != begin && IsSubSymbol(AsString(*std::prev(after)), full_name)) return true;
  return after != end && IsSubSymbol(full_name, AsString(*after));
}

// Adds a top-level symbol of the current record unless it clashes. A clash may sit in either
// container, so both are searched before anything is inserted.
bool Index::AddSymbol(std::string_view symbol) {
  SymbolEntry entry{static_cast<int>(encoded_files_.size() - 1), -1};
  if (!ValidateSymbolName(symbol)) return false;
  if (!Encode(symbol, &entry.symbol_at)) return false;
  const std::string full_name = AsString(entry);

  const auto pending_after = pending_symbols_.upper_bound(entry);
  if (ClashesAround(pending_symbols_.begin(), pending_after, pending_symbols_.end(), full_name)) {
    return false;
  }
  const auto flat_after = std::upper_bound(flat_symbols_.begin(), flat_symbols_.end(),
                                           std::string_view(full_name), SymbolCompare{this});
  if (ClashesAround(flat_symbols_.begin(), flat_after, flat_symbols_.end(), full_name)) {
    return false;
  }
  // The position found above serves as the insertion hint; it is still valid because the set has
  // not changed since.
  pending_symbols_.insert(pending_after, entry);
  return true;
}

// Walks nested messages depth first and enters only the extensions found there; nested names get
// no symbol entries.
bool Index::AddNestedExtensions(std::string_view filename,
                                const internal::AliasedDescriptorProto& message_type) {
  for (const auto& nested : message_type.nested_type()) {
    if (!AddNestedExtensions(filename, nested)) return false;
  }
  for (const auto& extension : message_type.extension()) {
    if (!AddExtension(filename, extension)) return false;
  }
  return true;
}

bool Index::AddExtension(std::string_view, const internal::AliasedFieldDescriptorProto& field) {
  const std::string_view extendee = field.extendee();
  // A relative extendee cannot be keyed before a pool resolves it: not indexed, not an error.
  if (extendee.empty() || extendee[0] != '.') return true;
  // The number is kept in the entry itself, so comparing two extensions decodes only the extended
  // type.
  ExtensionEntry entry{static_cast<int>(encoded_files_.size() - 1), -1, field.number()};
  if (!Encode(extendee, &entry.extendee_at)) return false;
  // The key has the same form as a stored entry seen through Extendee: ".foo.Bar" with number 100
  // is looked up as ("foo.Bar", 100).
  const std::pair<std::string_view, int> key(extendee.substr(1), field.number());
  const auto flat = std::lower_bound(flat_extensions_.begin(), flat_extensions_.end(), key,
                                     ExtensionCompare{this});
  if (flat != flat_extensions_.end() && Extendee(*flat) == key.first &&
      flat->extension_number == key.second) {
    return false;
  }
  // False here means the same type and number are already pending.
  return pending_extensions_.insert(entry).second;
}

// Cheap when nothing is pending, so lookups can call it each time. After adds, one linear pass
// over both sorted sequences replaces the flat list.
void Index::EnsureFlat() {
  // May move the records to a new block; entries are unaffected because they hold positions, not
  // pointers.
  encoded_files_.shrink_to_fit();
  auto merge = [](auto& pending, auto& flat, auto compare) {
    // Leaves the flat list untouched when there is nothing to add, which avoids copying it on
    // every lookup.
    if (pending.empty()) return;
    std::remove_reference_t<decltype(flat)> merged;
    merged.reserve(pending.size() + flat.size());
    // Keys are never in both containers, so the order of equal keys does not arise.
    std::merge(pending.begin(), pending.end(), flat.begin(), flat.end(), std::back_inserter(merged),
               compare);
    flat = std::move(merged);
    // Cleared only after the merged list is in place; entries left here would be merged a second
    // time by the next call.
    pending.clear();
  };
  merge(pending_files_, flat_files_, FileCompare{this});
  merge(pending_symbols_, flat_symbols_, SymbolCompare{this});
  merge(pending_extensions_, flat_extensions_, ExtensionCompare{this});
}

// Lookups -------------------------------------------------------------------------------------

Index::Value Index::FindFile(std::string_view filename) {
  EnsureFlat();
  const auto it =
      std::lower_bound(flat_files_.begin(), flat_files_.end(), filename, FileCompare{this});
  if (it == flat_files_.end() || DecodeString(it->name_at, it->file_index) != filename) {
    return {nullptr, 0};
  }
  return FileValue(it->file_index);
}

Index::Value Index::FindSymbol(std::string_view name) {
  EnsureFlat();
  return FindSymbolOnlyFlat(name);
}

// Finds the greatest symbol not above `name` and accepts it if it encloses `name`. With "foo.Bar"
// and "foo.Qux" stored, "foo.Bar.Baz" stops at "foo.Qux" and its predecessor "foo.Bar" answers.
// The match is by prefix alone: it does not show that the file really defines Baz. Pending symbols
// are not seen.
Index::Value Index::FindSymbolOnlyFlat(std::string_view name) const {
  const auto after =
      std::upper_bound(flat_symbols_.begin(), flat_symbols_.end(), name, SymbolCompare{this});
  // Every stored symbol is above `name`, so none can equal or enclose it, and there is no
  // predecessor to read.
  if (after == flat_symbols_.begin()) return {nullptr, 0};
  const SymbolEntry& candidate = *std::prev(after);
  if (!IsSubSymbolOf(candidate, name)) return {nullptr, 0};
  return FileValue(candidate.file_index);
}

// `containing_type` is expected without a leading dot, as Extendee returns it.
Index::Value Index::FindExtension(std::string_view containing_type, int field_number) {
  EnsureFlat();
  const std::pair<std::string_view, int> key(containing_type, field_number);
  const auto it = std::lower_bound(flat_extensions_.begin(), flat_extensions_.end(), key,
                                   ExtensionCompare{this});
  if (it == flat_extensions_.end() || Extendee(*it) != containing_type ||
      it->extension_number != field_number) {
    return {nullptr, 0};
  }
  return FileValue(it->file_index);
}

// Appends to `output` without clearing it. Starting from number 0, it walks the run of entries for
// one type: with ("foo.Bar", 100), ("foo.Bar", 205) and ("foo.Baz", 7), the query "foo.Bar" adds
// 100 and 205.
bool Index::FindAllExtensionNumbers(std::string_view containing_type, std::vector<int>* output) {
  EnsureFlat();
  bool found = false;
  for (auto it = std::lower_bound(flat_extensions_.begin(), flat_extensions_.end(),
                                  std::pair(containing_type, 0), ExtensionCompare{this});
       it != flat_extensions_.end() && Extendee(*it) == containing_type; ++it) {
    output->push_back(it->extension_number);
    found = true;
  }
  return found;
}

void Index::FindAllFileNames(std::vector<std::string>* output) const {
  // Sized for both containers up front, since the loops below write through a plain iterator that
  // does not grow the vector.
  output->resize(pending_files_.size() + flat_files_.size());
  auto out = output->begin();
  for (const FileEntry& entry : pending_files_) {
    *out++ = std::string(DecodeString(entry.name_at, entry.file_index));
  }
  for (const FileEntry& entry : flat_files_) {
    *out++ = std::string(DecodeString(entry.name_at, entry.file_index));
  }
}

// Tries the cheap exact search first, then falls back to a linear scan that builds and folds every
// full name. With "foo.Bar" stored, "FOO_BAR" yields "foo.Bar". When nothing matches, `output` is
// left as it was.
bool Index::FindNameCaseInsensitive(std::string_view name, std::string* output) const {
  if (FindSymbolOnlyFlat(name).first != nullptr) {
    output->assign(name);
    return true;
  }
  const std::string wanted = CanonicalizeStr(name);
  auto matches = [&](const SymbolEntry& entry) {
    const std::string full_name = AsString(entry);
    if (CanonicalizeStr(full_name) != wanted) return false;
    *output = full_name;
    return true;
  };
  // Pending symbols are scanned too, because this const method cannot merge them first.
  for (const SymbolEntry& entry : pending_symbols_) {
    if (matches(entry)) return true;
  }
  for (const SymbolEntry& entry : flat_symbols_) {
    if (matches(entry)) return true;
  }
  return false;
}

// EncodedDescriptorDatabase -------------------------------------------------------------------

EncodedDescriptorDatabase::EncodedDescriptorDatabase()
    : index_(std::make_unique<DescriptorIndex>()) {}

EncodedDescriptorDatabase::~EncodedDescriptorDatabase() = default;

bool EncodedDescriptorDatabase::Add(const void* encoded_file_descriptor, int size) {
  if (size < 0 || (encoded_file_descriptor == nullptr && size != 0)) return false;
  // Everything the parse makes goes with the arena; only offsets into the bytes stay.
  Arena arena;
  auto* file = internal::AliasedFileDescriptorProto::default_instance().New(&arena);
  // Aliasing makes the parsed strings views into the caller's bytes; Encode refuses a string that
  // lies anywhere else.
  if (!file->ParseFromArrayWithAliasing(encoded_file_descriptor, size)) return false;
  return index_->AddFile(*file, {encoded_file_descriptor, size});
}

bool EncodedDescriptorDatabase::AddCopy(const void* encoded_file_descriptor, int size) {
  if (size < 0 || (encoded_file_descriptor == nullptr && size != 0)) return false;
  auto copy = std::make_unique<char[]>(static_cast<size_t>(size));
  // Skipped for size 0, where the source may be null and memcpy does not allow that.
  if (size > 0) std::memcpy(copy.get(), encoded_file_descriptor, static_cast<size_t>(size));
  const void* data = copy.get();
  // The copy is stored before Add runs because a failed add can leave entries that refer to these
  // bytes. `data` stays right when the vector grows, since only the owning pointers move, not the
  // blocks.
  owned_copies_.push_back(std::move(copy));
  return Add(data, size);
}

bool EncodedDescriptorDatabase::MaybeParse(Encoded encoded_file, FileDescriptorProto* output) {
  // A null pointer is how the index reports that nothing was found, so callers can pass a lookup
  // result straight in. False therefore means either not found or not parseable.
  if (encoded_file.first == nullptr) return false;
  return output->ParseFromArray(encoded_file.first, encoded_file.second);
}

bool EncodedDescriptorDatabase::FindFileByName(std::string_view filename,
                                               FileDescriptorProto* output) {
  return MaybeParse(index_->FindFile(filename), output);
}

bool EncodedDescriptorDatabase::FindFileContainingSymbol(std::string_view symbol_name,
                                                         FileDescriptorProto* output) {
  return MaybeParse(index_->FindSymbol(symbol_name), output);
}

bool EncodedDescriptorDatabase::FindFileContainingExtension(std::string_view containing_type,
                                                            int field_number,
                                                            FileDescriptorProto* output) {
  return MaybeParse(index_->FindExtension(containing_type, field_number), output);
}

bool EncodedDescriptorDatabase::FindAllExtensionNumbers(std::string_view extendee_type,
                                                        std::vector<int>* output) {
  return index_->FindAllExtensionNumbers(extendee_type, output);
}

bool EncodedDescriptorDatabase::FindAllFileNames(std::vector<std::string>* output) {
  index_->FindAllFileNames(output);
  return true;
}

bool EncodedDescriptorDatabase::FindAllServiceNames(std::vector<std::string>* output) {
  // Merging first leaves the pending set empty, so the names collected below come out in sorted
  // order.
  index_->EnsureFlat();
  std::vector<std::string> file_names;
  index_->FindAllFileNames(&file_names);
  FileDescriptorProto file;
  for (const std::string& name : file_names) {
    // Each name was merged above, so this finds it without flattening again.
    if (!MaybeParse(index_->FindFile(name), &file)) continue;
    // Appended to whatever `output` already holds, with the package in front when there is one:
    // "foo" and "Search" give "foo.Search".
    for (const ServiceDescriptorProto& service : file.service()) {
      output->push_back(file.package().empty() ? service.name()
                                               : file.package() + "." + service.name());
    }
  }
  return true;
}

bool EncodedDescriptorDatabase::FindNameOfFileContainingSymbol(std::string_view symbol_name,
                                                               std::string* output) {
  const Encoded encoded = index_->FindSymbol(symbol_name);
  if (encoded.first == nullptr) return false;
  io::CodedInputStream input(static_cast<const uint8_t*>(encoded.first), encoded.second);
  // A serializer writes `name` (field 1) first; then that one field is all that is read.
  constexpr uint32_t kNameTag = 1 << 3 | 2;
  // A record starting 0A 09 matches the tag (1 << 3 | 2 = 10) and has a 9-byte name, so only the
  // first 11 bytes are read.
  if (input.ReadTag() == kNameTag) {
    uint32_t length;
    // The bound comes before the cast because ReadString takes a signed size.
    return input.ReadVarint32(&length) && length <= INT32_MAX &&
           input.ReadString(output, static_cast<int>(length));
  }
  // The record starts with some other field, so the name can be anywhere and the whole record is
  // parsed.
  FileDescriptorProto file;
  if (!file.ParseFromArray(encoded.first, encoded.second)) return false;
  *output = file.name();
  return true;
}

bool EncodedDescriptorDatabase::FindNameCaseInsensitive(std::string_view name,
                                                        std::string* output) const {
  return index_->FindNameCaseInsensitive(name, output);
}

}  // namespace KVTx_proto2
