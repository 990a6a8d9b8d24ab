/*
 * Runs one fuzzer input through a vertex decoder and aborts the process when two ways of reading
 * the same blob disagree. CheckVertexDecoderInput splits off two header bytes, builds the Cord
 * from the rest and picks the Decode instance for the point type. Decode fills a vector in one
 * call, then walks a second decoder over the same blob and compares it with that vector. The code
 * here keeps no state between calls.
 */
#include "maps/shared/vuvizar/core/fuzz/input_check.h"

#include "maps/shared/vuvizar/core/vertex_decoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kvt_fuzz {
namespace {

using KVTx_lumen::math::TVec2;
using KVTx_lumen::math::TVec3;
using vuvizar::overlay::VertexDecoder;
using vuvizar::overlay::WireContext;

// Aborts instead of returning an error, so the check also works in builds without assertions and
// libFuzzer records the input as a crash.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "vertex decoder fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Selector 0x14 has 5 in bits 2-4, which gives world-based encoding 4. Bit 5 is read separately,
// so it can combine with either family or with none.
WireContext ContextFor(uint8_t selector) {
  WireContext context;
  const int encoding = (selector >> 2) & 7;
  if (encoding >= 1 && encoding <= 3) {
    context.vertex_encoding = static_cast<dive_raved_client::VertexEncoding>(encoding);
  } else if (encoding >= 4) {
    context.world_based_vertex_encoding =
        static_cast<dive_raved_client::WorldBasedVertexEncoding>(encoding - 1);
  }
  if (selector & 0x20) context.world_based_vertex_encoding_3d = 2;
  return context;
}

template <typename T>
bool Same(const T& a, const T& b) {
  // Bit patterns, so that NaN floats from the blob compare equal to themselves.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool Decode(const KVTx_corex::Cord& blob, const WireContext& context) {
  std::vector<T> all;
  const int n = VertexDecoder<T>::FillVector(blob, context, all);
  // The sign is tested before the cast, as a negative count would turn into a huge size_t.
  Require(n >= 0 && static_cast<size_t>(n) == all.size(), "FillVector's count");
  Require(static_cast<size_t>(n) <= blob.size(), "no more points than bytes");
  VertexDecoder<T> decoder(blob, context);
  Require(decoder.size() == n, "the same count twice");
  for (int i = 0; i < n; ++i) {
    Require(decoder.HasNext(), "HasNext before the count");
    Require(Same(decoder.ReadPoint(), all[i]), "point by point as FillVector");
  }
  Require(!decoder.HasNext(), "HasNext after the count");
  // Reads once past the end on purpose: an exhausted decoder must still answer, with a zero point.
  Require(Same(decoder.ReadPoint(), T{}), "the zero point after the count");
  return n > 0;
}

}  // namespace

std::string CheckVertexDecoderInput(const uint8_t* data, size_t size) {
  // Both header bytes are read below. A size of exactly 2 goes on with an empty blob.
  if (size < 2) return "refused";
  const uint8_t selector = data[0];
  const size_t chunk = data[1];
  KVTx_corex::Cord blob;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;
  if (chunk == 0) {
    blob.Append(KVTx_corex::string_view(bytes, length));
  } else {
    // Ten bytes in chunks of 4 become pieces of 4, 4 and 2, so a value can straddle two pieces.
    for (size_t i = 0; i < length; i += chunk) {
      const size_t n = std::min(chunk, length - i);
      // External pieces keep their chunk boundaries.
      auto* piece = new std::string(bytes + i, n);
      // The Cord refers to the string's own bytes, and its release callback deletes the string;
      // deleting it here would leave the Cord dangling.
      blob.AppendExternalMemory(*piece, piece,
                                [](void* arg) { delete static_cast<std::string*>(arg); });
    }
  }
  const WireContext context = ContextFor(selector);
  bool decoded = false;
  switch (selector & 3) {
  case 0:
    decoded = Decode<TVec2<int>>(blob, context);
    break;
  case 1:
    decoded = Decode<TVec3<int>>(blob, context);
    break;
  case 2:
    decoded = Decode<TVec2<float>>(blob, context);
    break;
  default:
    decoded = Decode<TVec3<double>>(blob, context);
    break;
  }
  return decoded ? "decoded" : "refused";
}

}  // namespace kvt_fuzz
