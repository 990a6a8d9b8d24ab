// libFuzzer target over the encoded descriptor database: arbitrary bytes are added as file
// records and every lookup runs over what was accepted. Nothing may crash, read outside the
// added bytes or hang.

#include "messages/full/encoded_descriptor_database.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Records are separated by the byte sequence "\n--\n"; the last piece is used as a query
  // name, so that names of the records can be asked for.
  std::deque<std::string> records;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (;;) {
    const size_t end = input.find("\n--\n", start);
    if (end == std::string_view::npos) break;
    // Each record in a buffer of its own size, so that an over-read shows under the sanitizer.
    records.emplace_back(input.substr(start, end - start));
    start = end + 4;
  }
  const std::string query(input.substr(start));

  KVTx_proto2::EncodedDescriptorDatabase db;
  for (const std::string& record : records) {
    db.Add(record.data(), static_cast<int>(record.size()));
  }
  KVTx_proto2::FileDescriptorProto file;
  std::vector<std::string> names;
  db.FindAllFileNames(&names);
  db.FindFileByName(query, &file);
  db.FindFileContainingSymbol(query, &file);
  db.FindFileContainingExtension(query, static_cast<int>(query.size()), &file);
  std::vector<int> numbers;
  db.FindAllExtensionNumbers(query, &numbers);
  std::string name;
  db.FindNameOfFileContainingSymbol(query, &name);
  db.FindNameCaseInsensitive(query, &name);
  db.FindAllServiceNames(&names);
  db.FindAllPackageNames(&names);
  db.FindAllMessageNames(&names);
  for (const std::string& file_name : names) db.FindFileByName(file_name, &file);
  return 0;
}
