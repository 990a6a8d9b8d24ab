#pragma once

// Random wire bytes for any parse table, built from the table itself: each field entry's type
// card says how its values are encoded, and sub-message entries lead to the sub-type's table.
// For tests that parse random valid input, and as a base for mutated input.

#include "messages/generated_message_tctable_decl.h"
#include "messages/message_lite.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kvt_test {

class WireGenerator {
 public:
  explicit WireGenerator(uint64_t seed) : rng_(seed) {}

  // A message of the table's type with up to 12 fields and sub-messages down to `depth`
  // levels. Fields with numbers the table does not know are mixed in; when `unknown` is given,
  // their bytes (tag and value, in order) are appended to it.
  std::string Message(const KVTx_proto2::internal::TcParseTableBase* table, int depth,
                      std::string* unknown);

 private:
  uint64_t Value(int bits);
  std::string Field(const KVTx_proto2::internal::TcParseTableBase* table,
                    const KVTx_proto2::internal::TcParseTableBase::FieldEntry& entry,
                    uint32_t number, int depth);
  std::string UnknownField(const KVTx_proto2::internal::TcParseTableBase* table);

  std::mt19937_64 rng_;
};

// Merges `input` into `msg` with the given table, as a parse entry point does, without the
// required-field check; true when the input was well formed.
bool ParseWithTable(KVTx_proto2::KVTx_MessageLite* msg, std::string_view input,
                    const KVTx_proto2::internal::TcParseTableBase* table);
// The same, reading `input` as a stream of blocks of `block_size` bytes (the last one shorter).
bool ParseWithTable(KVTx_proto2::KVTx_MessageLite* msg, std::string_view input, int block_size,
                    const KVTx_proto2::internal::TcParseTableBase* table);

}  // namespace kvt_test
