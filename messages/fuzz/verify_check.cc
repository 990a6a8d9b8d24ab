/*
 * Checks wire-format verification against itself and against parsing. The first two input bytes
 * choose a table entry and a chunk length; the remaining bytes are verified once as one flat view
 * and once as a cord of small pieces, and both outcomes must match. When the entry names a message
 * type and the bytes verified without failure, they must also parse as that type. A mismatch
 * prints its reason and traps.
 */
#include "messages/fuzz/verify_check.h"

#include "corelib/strings/cord.h"
#include "messages/message_lite.h"
#include "messages/message_set.h"
#include "messages/parse_context.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/lazy_compact3.schema.h"
#include "messages/wire_format_verify.h"

#include <cstdio>
#include <string_view>

namespace kvt_fuzz {

namespace {

using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::EagerVerifyFn;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::WireFormatVerifyResult;

// Adapts the message set verifier, which also takes a default instance, to the two-argument
// signature the table stores.
const char* MessageSetBody(const char* ptr, ParseContext* ctx) {
  return KVTx_proto2::internal::WireFormatVerifyMessageSet(
      &KVTx_proto2::bridge::MessageSet::default_instance(), ptr, ctx);
}

struct Verifier {
  const char* name;
  EagerVerifyFn verify;
  // The type whose bytes `verify` checks, when parsing them must then succeed.
  const KVTx_MessageLite* type;
};

// The order is the meaning of the first input byte: keep it, so that saved inputs stay valid.
const Verifier& VerifierAt(size_t index) {
  namespace lz = kvt::schematest::lazy;
  namespace internal = KVTx_proto2::internal;
  // The index wraps around the table: with nine entries, byte 9 picks "syntax" again and byte 255
  // picks "Needy" (255 % 9 = 3).
  static const Verifier kVerifiers[] = {
      {"syntax", &internal::VerifySimple, nullptr},
      {"int32", &internal::VerifySimpleAlwaysCheckInt32, nullptr},
      {"Leaf", &lz::Leaf::InternalVerify, &lz::Leaf::default_instance()},
      {"Needy", &lz::Needy::InternalVerify, &lz::Needy::default_instance()},
      {"Item3", &kvt::schematest::lazy3::Item3::InternalVerify,
       &kvt::schematest::lazy3::Item3::default_instance()},
      {"message set", &MessageSetBody, nullptr},
      {"packed int32", &internal::VerifyPackedVarintInt32, nullptr},
      {"packed fixed64", &internal::VerifyPackedFixed64, nullptr},
      {"UTF-8", &internal::VerifyUtf8String, nullptr},
  };
  return kVerifiers[index % std::size(kVerifiers)];
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "verify check failed: %s\n", what);
  __builtin_trap();
}

// Failure can show in the returned result or only in the context's flag, so both are kept for
// comparison.
struct Outcome {
  WireFormatVerifyResult result;
  bool verify_failed;
};

template <typename Data>
Outcome Verify(const Data& data, EagerVerifyFn fn) {
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, std::string_view());
  // The slot must hold the function before verification starts and be empty again after it; the
  // check below enforces the second half.
  ctx.set_lazy_slot(fn);
  const WireFormatVerifyResult result = KVTx_proto2::internal::WireFormatVerify(data, &ctx);
  if (ctx.lazy_slot() != nullptr) Fail("the lazy slot was left set");
  return {result, ctx.verify_failed()};
}

}  // namespace

std::string CheckVerifyInput(const uint8_t* data, size_t size) {
  // Both control bytes must exist. A size of exactly 2 is valid and verifies an empty view and an
  // empty cord.
  if (size < 2) return "short";
  const Verifier& v = VerifierAt(data[0]);
  // The length is 1 to 64, never 0, so the loop below always advances.
  const size_t chunk = 1 + data[1] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome flat = Verify(bytes, v.verify);
  KVTx_corex::Cord cord;
  // The last piece may be shorter: 10 bytes with a chunk of 4 become pieces of 4, 4 and 2.
  for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
    // Each piece its own node: a copy that is longer, cut back.
    KVTx_corex::Cord piece(std::string(bytes.substr(pos, chunk)) + std::string(64, '-'));
    piece.RemoveSuffix(64);
    cord.Append(piece);
  }
  const Outcome chunked = Verify(cord, v.verify);
  if (flat.result.verified != chunked.result.verified ||
      flat.result.missing_required != chunked.result.missing_required ||
      flat.verify_failed != chunked.verify_failed) {
    Fail("flat and chunked bytes verify differently");
  }
  // Missing required fields do not matter here, because a partial parse accepts them.
  if (v.type != nullptr && flat.result.verified && !flat.verify_failed) {
    KVTx_MessageLite* const msg = v.type->New(nullptr);
    const bool parsed = msg->ParsePartialFromString(KVTx_corex::string_view(bytes));
    delete msg;
    if (!parsed) Fail("bytes that verify do not parse");
  }
  return std::string(v.name) + (flat.result.verified ? " verified" : " rejected");
}

}  // namespace kvt_fuzz
