#include "messages/full/descriptor_database.h"

#include "corelib/container/btree_set.h"

#include <iterator>

namespace KVTx_proto2 {
// ---------------------------------------------------------------------------------------------
// Pool-backed database

DescriptorPoolDatabase::DescriptorPoolDatabase(const DescriptorPool& pool,
                                               DescriptorPoolDatabaseOptions options)
    : pool_(pool), options_(options) {}

bool DescriptorPoolDatabase::CopyOut(const FileDescriptor* file,
                                     FileDescriptorProto* output) const {
  if (file == nullptr) return false;
  output->Clear();
  file->CopyTo(output);
  if (options_.copy_source_code_info) file->CopySourceCodeInfoTo(output);
  return true;
}

bool DescriptorPoolDatabase::FindFileByName(std::string_view filename,
                                            FileDescriptorProto* output) {
  return CopyOut(pool_.FindFileByName(filename), output);
}

bool DescriptorPoolDatabase::FindFileContainingSymbol(std::string_view symbol_name,
                                                      FileDescriptorProto* output) {
  return CopyOut(pool_.FindFileContainingSymbol(symbol_name), output);
}

bool DescriptorPoolDatabase::FindFileContainingExtension(std::string_view containing_type,
                                                         int field_number,
                                                         FileDescriptorProto* output) {
  const Descriptor* extendee = pool_.FindMessageTypeByName(containing_type);
  if (extendee == nullptr) return false;
  const FieldDescriptor* extension = pool_.FindExtensionByNumber(extendee, field_number);
  if (extension == nullptr) return false;
  return CopyOut(extension->file(), output);
}

bool DescriptorPoolDatabase::FindAllExtensionNumbers(std::string_view extendee_type,
                                                     std::vector<int>* output) {
  const Descriptor* extendee = pool_.FindMessageTypeByName(extendee_type);
  if (extendee == nullptr) return false;
  std::vector<const FieldDescriptor*> extensions;
  pool_.FindAllExtensions(extendee, &extensions);
  for (const FieldDescriptor* extension : extensions) output->push_back(extension->number());
  return true;
}

namespace internal {

bool ValidateSymbolName(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool IsSubSymbol(std::string_view outer, std::string_view inner) {
  if (inner == outer) return true;
  return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
         inner[outer.size()] == '.';
}

}  // namespace internal

namespace {

std::string SymbolName(std::string_view prefix, std::string_view name) {
  std::string full(prefix);
  full.append(name);
  return full;
}

// The package followed by '.', or nothing for a file without a package.
std::string SymbolPrefix(const FileDescriptorProto& file) {
  std::string prefix = file.package();
  if (!prefix.empty()) prefix.push_back('.');
  return prefix;
}

void RecordMessageNames(const DescriptorProto& message, std::string_view prefix,
                        KVTx_corex::btree_set<std::string>* names) {
  // A nameless record would give a name that no message has; it and its nested types are
  // left out rather than listed under a made-up name.
  if (!message.has_name()) return;
  const std::string full_name =
      prefix.empty() ? message.name() : SymbolName(std::string(prefix) + ".", message.name());
  names->insert(full_name);
  for (const DescriptorProto& nested : message.nested_type()) {
    RecordMessageNames(nested, full_name, names);
  }
}

// Fetches every file through the database's own lookups and gathers names from each record.
template <typename Gather>
bool ForAllFiles(DescriptorDatabase* database, std::vector<std::string>* output, Gather gather) {
  std::vector<std::string> file_names;
  if (!database->FindAllFileNames(&file_names)) return false;
  KVTx_corex::btree_set<std::string> names;
  FileDescriptorProto file;
  for (const std::string& file_name : file_names) {
    file.Clear();
    if (!database->FindFileByName(file_name, &file)) return false;
    gather(file, &names);
  }
  output->insert(output->end(), names.begin(), names.end());
  return true;
}

}  // namespace

// DescriptorDatabase -----------------------------------------------------------------------

bool DescriptorDatabase::FindAllExtensionNumbers(std::string_view, std::vector<int>*) {
  return false;
}
bool DescriptorDatabase::FindAllServiceNames(std::vector<std::string>*) {
  return false;
}
bool DescriptorDatabase::FindAllFileNames(std::vector<std::string>*) {
  return false;
}

bool DescriptorDatabase::FindAllPackageNames(std::vector<std::string>* output) {
  return ForAllFiles(
      this, output, [](const FileDescriptorProto& file, KVTx_corex::btree_set<std::string>* names) {
        names->insert(file.package());
      });
}

bool DescriptorDatabase::FindAllMessageNames(std::vector<std::string>* output) {
  return ForAllFiles(
      this, output, [](const FileDescriptorProto& file, KVTx_corex::btree_set<std::string>* names) {
        for (const DescriptorProto& message : file.message_type()) {
          RecordMessageNames(message, file.package(), names);
        }
      });
}

// SimpleDescriptorDatabase::DescriptorIndex ------------------------------------------------

bool SimpleDescriptorDatabase::DescriptorIndex::AddFile(const FileDescriptorProto& file,
                                                        Value value) {
  if (!files_by_name_.insert({file.name(), value}).second) return false;
  const std::string prefix = SymbolPrefix(file);
  for (const DescriptorProto& message : file.message_type()) {
    if (!AddSymbol(SymbolName(prefix, message.name()), value)) return false;
    if (!AddNestedExtensions(file.name(), message, value)) return false;
  }
  for (const EnumDescriptorProto& enum_type : file.enum_type()) {
    if (!AddSymbol(SymbolName(prefix, enum_type.name()), value)) return false;
  }
  for (const FieldDescriptorProto& extension : file.extension()) {
    if (!AddSymbol(SymbolName(prefix, extension.name()), value)) return false;
    if (!AddExtension(file.name(), extension, value)) return false;
  }
  for (const ServiceDescriptorProto& service : file.service()) {
    if (!AddSymbol(SymbolName(prefix, service.name()), value)) return false;
  }
  return true;
}

bool SimpleDescriptorDatabase::DescriptorIndex::AddSymbol(std::string_view name, Value value) {
  if (!internal::ValidateSymbolName(name)) return false;
  const std::string key(name);
  // '.' sorts below every other symbol byte, so the symbols inside a key S follow S directly:
  // the key that could enclose `name` is the greatest one not above it, and the key that `name`
  // could enclose is the least one above it. The latter is tested also when it is the first key.
  auto after = symbols_by_name_.upper_bound(key);
  if (after != symbols_by_name_.begin() && internal::IsSubSymbol(std::prev(after)->first, name)) {
    return false;
  }
  if (after != symbols_by_name_.end() && internal::IsSubSymbol(name, after->first)) return false;
  symbols_by_name_.insert(after, {key, value});
  return true;
}

bool SimpleDescriptorDatabase::DescriptorIndex::AddNestedExtensions(
    std::string_view filename, const DescriptorProto& message_type, Value value) {
  for (const DescriptorProto& nested : message_type.nested_type()) {
    if (!AddNestedExtensions(filename, nested, value)) return false;
  }
  for (const FieldDescriptorProto& extension : message_type.extension()) {
    if (!AddExtension(filename, extension, value)) return false;
  }
  return true;
}

bool SimpleDescriptorDatabase::DescriptorIndex::AddExtension(std::string_view,
                                                             const FieldDescriptorProto& field,
                                                             Value value) {
  const std::string& extendee = field.extendee();
  // A relative extendee cannot be keyed before the pool resolves it: not indexed, not an error.
  if (extendee.empty() || extendee[0] != '.') return true;
  return extensions_by_key_.insert({{extendee.substr(1), field.number()}, value}).second;
}

SimpleDescriptorDatabase::DescriptorIndex::Value
SimpleDescriptorDatabase::DescriptorIndex::FindFile(std::string_view filename) const {
  auto it = files_by_name_.find(std::string(filename));
  return it == files_by_name_.end() ? nullptr : it->second;
}

SimpleDescriptorDatabase::DescriptorIndex::Value
SimpleDescriptorDatabase::DescriptorIndex::FindSymbol(std::string_view name) const {
  auto after = symbols_by_name_.upper_bound(std::string(name));
  if (after == symbols_by_name_.begin()) return nullptr;
  auto candidate = std::prev(after);
  return internal::IsSubSymbol(candidate->first, name) ? candidate->second : nullptr;
}

SimpleDescriptorDatabase::DescriptorIndex::Value
SimpleDescriptorDatabase::DescriptorIndex::FindExtension(std::string_view containing_type,
                                                         int field_number) const {
  auto it = extensions_by_key_.find({std::string(containing_type), field_number});
  return it == extensions_by_key_.end() ? nullptr : it->second;
}

bool SimpleDescriptorDatabase::DescriptorIndex::FindAllExtensionNumbers(
    std::string_view containing_type, std::vector<int>* output) const {
  bool found = false;
  for (auto it = extensions_by_key_.lower_bound({std::string(containing_type), 0});
       it != extensions_by_key_.end() && it->first.first == containing_type; ++it) {
    output->push_back(it->first.second);
    found = true;
  }
  return found;
}

void SimpleDescriptorDatabase::DescriptorIndex::FindAllFileNames(
    std::vector<std::string>* output) const {
  output->clear();
  output->reserve(files_by_name_.size());
  for (const auto& [name, value] : files_by_name_) output->push_back(name);
}

// SimpleDescriptorDatabase -----------------------------------------------------------------

SimpleDescriptorDatabase::SimpleDescriptorDatabase() = default;
SimpleDescriptorDatabase::~SimpleDescriptorDatabase() = default;

bool SimpleDescriptorDatabase::Add(const FileDescriptorProto& file) {
  auto copy = std::make_unique<FileDescriptorProto>();
  copy->CopyFrom(file);
  return AddAndOwn(std::move(copy));
}

bool SimpleDescriptorDatabase::AddAndOwn(std::unique_ptr<FileDescriptorProto> file) {
  const FileDescriptorProto* record = file.get();
  owned_files_.push_back(std::move(file));
  return index_.AddFile(*record, record);
}

bool SimpleDescriptorDatabase::AddUnowned(const FileDescriptorProto* file) {
  return index_.AddFile(*file, file);
}

bool SimpleDescriptorDatabase::MaybeCopy(const FileDescriptorProto* file,
                                         FileDescriptorProto* output) {
  if (file == nullptr) return false;
  output->CopyFrom(*file);
  return true;
}

bool SimpleDescriptorDatabase::FindFileByName(std::string_view filename,
                                              FileDescriptorProto* output) {
  return MaybeCopy(index_.FindFile(filename), output);
}

bool SimpleDescriptorDatabase::FindFileContainingSymbol(std::string_view symbol_name,
                                                        FileDescriptorProto* output) {
  return MaybeCopy(index_.FindSymbol(symbol_name), output);
}

bool SimpleDescriptorDatabase::FindFileContainingExtension(std::string_view containing_type,
                                                           int field_number,
                                                           FileDescriptorProto* output) {
  return MaybeCopy(index_.FindExtension(containing_type, field_number), output);
}

bool SimpleDescriptorDatabase::FindAllExtensionNumbers(std::string_view extendee_type,
                                                       std::vector<int>* output) {
  return index_.FindAllExtensionNumbers(extendee_type, output);
}

bool SimpleDescriptorDatabase::FindAllServiceNames(std::vector<std::string>* output) {
  for (const auto& file : owned_files_) {
    const std::string prefix = SymbolPrefix(*file);
    for (const ServiceDescriptorProto& service : file->service()) {
      output->push_back(SymbolName(prefix, service.name()));
    }
  }
  return true;
}

bool SimpleDescriptorDatabase::FindAllFileNames(std::vector<std::string>* output) {
  index_.FindAllFileNames(output);
  return true;
}

// MergedDescriptorDatabase -----------------------------------------------------------------

MergedDescriptorDatabase::MergedDescriptorDatabase(DescriptorDatabase* first,
                                                   DescriptorDatabase* second)
    : source_databases_{first, second} {}

MergedDescriptorDatabase::MergedDescriptorDatabase(std::vector<DescriptorDatabase*> sources)
    : source_databases_(std::move(sources)) {}

bool MergedDescriptorDatabase::FindFileByName(std::string_view filename,
                                              FileDescriptorProto* output) {
  for (DescriptorDatabase* source : source_databases_) {
    if (source->FindFileByName(filename, output)) return true;
  }
  return false;
}

bool MergedDescriptorDatabase::HiddenByEarlierSource(size_t found_in,
                                                     const FileDescriptorProto& found) {
  FileDescriptorProto earlier;
  for (size_t j = 0; j < found_in; ++j) {
    if (source_databases_[j]->FindFileByName(found.name(), &earlier)) return true;
  }
  return false;
}

bool MergedDescriptorDatabase::FindFileContainingSymbol(std::string_view symbol_name,
                                                        FileDescriptorProto* output) {
  for (size_t i = 0; i < source_databases_.size(); ++i) {
    if (source_databases_[i]->FindFileContainingSymbol(symbol_name, output)) {
      return !HiddenByEarlierSource(i, *output);
    }
  }
  return false;
}

bool MergedDescriptorDatabase::FindFileContainingExtension(std::string_view containing_type,
                                                           int field_number,
                                                           FileDescriptorProto* output) {
  for (size_t i = 0; i < source_databases_.size(); ++i) {
    if (source_databases_[i]->FindFileContainingExtension(containing_type, field_number, output)) {
      return !HiddenByEarlierSource(i, *output);
    }
  }
  return false;
}

bool MergedDescriptorDatabase::FindAllExtensionNumbers(std::string_view extendee_type,
                                                       std::vector<int>* output) {
  KVTx_corex::btree_set<int> numbers;
  std::vector<int> results;
  bool success = false;
  for (DescriptorDatabase* source : source_databases_) {
    if (source->FindAllExtensionNumbers(extendee_type, &results)) {
      for (int number : results) numbers.insert(number);
      success = true;
    }
    results.clear();
  }
  output->insert(output->end(), numbers.begin(), numbers.end());
  return success;
}

bool MergedDescriptorDatabase::FindAllServiceNames(std::vector<std::string>* output) {
  bool success = false;
  for (DescriptorDatabase* source : source_databases_) {
    if (source->FindAllServiceNames(output)) success = true;
  }
  return success;
}

bool MergedDescriptorDatabase::FindAllFileNames(std::vector<std::string>* output) {
  std::vector<std::vector<std::string>> lists;
  size_t total = 0;
  for (DescriptorDatabase* source : source_databases_) {
    std::vector<std::string> names;
    if (source->FindAllFileNames(&names)) {
      total += names.size();
      lists.push_back(std::move(names));
    }
  }
  if (lists.empty()) return false;
  output->reserve(output->size() + total);
  for (auto& names : lists) {
    output->insert(output->end(), std::make_move_iterator(names.begin()),
                   std::make_move_iterator(names.end()));
  }
  return true;
}

}  // namespace KVTx_proto2
