// libFuzzer target over the descriptor builder: three file records cut from the input, the
// first two served by a database, the last built into a fresh pool that sees them. Any record
// builds or is refused with reported errors; a refused build leaves every lookup as it was.

#include "messages/full/descriptor.h"
#include "messages/full/descriptor_database.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace KVTx_proto2;

class Quiet : public DescriptorPool::ErrorCollector {
 public:
  void RecordError(std::string_view, std::string_view, const Message*, ErrorLocation,
                   std::string_view) override {}
};

// What the pool answers for the names a record declares, as one comparable listing.
std::vector<const void*> Listing(const DescriptorPool& pool, const FileDescriptorProto& file) {
  std::vector<const void*> listing = {pool.FindFileByName(file.name())};
  const std::string prefix = file.package().empty() ? "" : file.package() + ".";
  for (const DescriptorProto& message : file.message_type()) {
    listing.push_back(pool.FindMessageTypeByName(prefix + message.name()));
  }
  for (const EnumDescriptorProto& e : file.enum_type()) {
    listing.push_back(pool.FindEnumTypeByName(prefix + e.name()));
    for (const EnumValueDescriptorProto& value : e.value()) {
      listing.push_back(pool.FindEnumValueByName(prefix + value.name()));
    }
  }
  for (const FieldDescriptorProto& extension : file.extension()) {
    listing.push_back(pool.FindExtensionByName(prefix + extension.name()));
  }
  for (const ServiceDescriptorProto& service : file.service()) {
    listing.push_back(pool.FindServiceByName(prefix + service.name()));
  }
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (pieces.size() < 2) {
    const size_t end = input.find("\n--\n", start);
    if (end == std::string_view::npos) break;
    pieces.push_back(input.substr(start, end - start));
    start = end + 4;
  }
  pieces.push_back(input.substr(start));

  SimpleDescriptorDatabase database;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    FileDescriptorProto dependency;
    if (dependency.ParseFromString(std::string(pieces[i]))) database.Add(dependency);
  }
  FileDescriptorProto file;
  if (!file.ParseFromString(std::string(pieces.back()))) return 0;

  Quiet quiet;
  DescriptorPool loaded(&database, &quiet);
  DescriptorPool pool(&loaded);
  // Every optional rule is on, so that the visibility and extension declaration checks run too.
  for (DescriptorPool* p : {&loaded, &pool}) {
    p->EnforceSymbolVisibility(true);
    p->EnforceExtensionDeclarations(DescriptorPool::ExtDeclEnforcementLevel::kAllExtensions);
  }
  // The imports come from the database through the underlay.
  for (const std::string& name : file.dependency()) loaded.FindFileByName(name);
  const std::vector<const void*> before = Listing(pool, file);
  if (pool.BuildFileCollectingErrors(file, &quiet) == nullptr && Listing(pool, file) != before) {
    std::abort();
  }
  return 0;
}
