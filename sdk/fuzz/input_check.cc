/*
 * Uses the first byte of an input, modulo 3, to send the remaining bytes to one of three checks,
 * which read them and test that the result converts back to an equal value. Input that a reader
 * rejects is a normal outcome and ends that check early. A broken property goes to Require, which
 * aborts the process. The checks keep no state of their own between inputs, so a failing input can
 * be replayed by itself.
 */
#include "sdk/fuzz/input_check.h"

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url_components.h"
#include "sdk/features/feature_id.h"
#include "sdk/utils/int32_array.h"
#include "sdk/utils/url_utilities.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kvt_fuzz {
namespace {

using platform::foundation::Data;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::URL;
using platform::foundation::URLComponents;

// Unlike assert, this does not depend on NDEBUG, so the checks also run in release builds. The
// abort is what libFuzzer sees as a crash.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "SDK utilities fuzz check failed: %s\n", what);
    std::abort();
  }
}

bool Identical(KVTFeatureID a, KVTFeatureID b) {
  return KVTFeatureIDsAreIdentical(a, b);
}

void CheckFeatureID(std::string_view text) {
  const KVTFeatureID id = KVTFeatureIDMakeFromString(text);
  if (!KVTFeatureIDIsValid(id)) {
    Require(KVTFeatureIDToString(id).empty(), "an invalid identifier formats as nothing");
    return;
  }
  Require(Identical(KVTFeatureIDMakeFromString(KVTFeatureIDToString(id)), id),
          "the display form parses back");
  Require(Identical(KVTFeatureIDMakeFromString(KVTFeatureIDToServerString(id)), id),
          "the server form parses back");
  uint64_t value = 0;
  if (KVTFingerprintOrCellIDFromHexString(text, &value)) {
    // Text that reads as one hexadecimal number has no cell part, so the number must end up in
    // fprint and leave cellID zero.
    Require(id.cellID == 0 && id.fprint == value, "a lone hexadecimal number is a fingerprint");
  }
  // Identifiers that differ only in cellID must therefore hash alike.
  Require(KVTFeatureIDHash(id) == KVTFeatureIDHash({0, id.fprint}),
          "the fingerprint hash ignores the cell");
}

void CheckURL(std::string_view text) {
  (void)KVTFeatureIDMakeFromURLString(text);
  const std::string escaped = KVTPercentEscapeQueryItemValue(text);
  if (escaped != text) {
    // Valid UTF-8 was escaped: the result is a valid query value that decodes to the text.
    URLComponents probe;
    // The "v=" prefix puts the escaped text in the place of an item's value, where it has to fit
    // without further escaping.
    Require(probe.setPercentEncodedQuery("v=" + escaped), "an escaped value fits a query");
    Require(platform::foundation::RemovePercentEncoding(escaped) == text,
            "escaped text decodes to itself");
  }

  const auto components = URLComponents::create(text);
  Require(components.has_value() == URL::create(text).has_value(),
          "URLs and components accept the same text");
  if (!components) {
    Require(KVTURLStringByUpdatingQueryItems(text, {{"a", "1"}}) == text,
            "text that is not a URL stays unchanged");
    return;
  }
  Require(components->string() == text, "a URL joins back to its text");
  (void)components->queryItems();

  const std::string updated = KVTURLStringByUpdatingQueryItems(text, {{"a", "1"}});
  const auto reparsed = URLComponents::create(updated);
  Require(reparsed.has_value(), "an updated URL is a URL");
  const auto items = reparsed->queryItems();
  Require(items.has_value(), "an updated URL has a query");
  // The text may already hold the name several times: "?a=2&a=3" must come out with a single "a"
  // whose value is "1". Counting to the end catches a leftover duplicate that stopping at the
  // first match would miss.
  int named = 0;
  for (const auto& item : *items) {
    if (item.name == "a") {
      ++named;
      Require(item.value == "1", "the updated item holds the new value");
    }
  }
  Require(named == 1, "an updated name occurs once");
}

void CheckInt32Archive(std::string_view bytes) {
  const auto data = Data::create(bytes.data(), bytes.size());
  std::optional<platform::foundation::Error> error;
  const auto array = KeyedUnarchiver::unarchivedObjectOfClass<KVTInt32Array>(*data, &error);
  if (array == nullptr) return;
  // A value takes four bytes, so 40 bytes of input can yield at most 10 values. A larger count
  // would mean that a length in the archive was believed without data behind it.
  Require(array->count() <= bytes.size() / 4, "values come from the archive's bytes");
  const auto again = KeyedArchiver::archivedDataWithRootObject(*array, &error);
  Require(again != nullptr, "a decoded array archives");
  const auto back = KeyedUnarchiver::unarchivedObjectOfClass<KVTInt32Array>(*again, &error);
  // The arrays are compared by value; the second archive need not repeat the input's bytes.
  Require(back != nullptr && back->isEqual(array.get()), "an array survives a round trip");
}

}  // namespace

std::string CheckSdkUtilityInput(const uint8_t* data, size_t size) {
  // Must come first: data[0] needs a byte to read, and size - 1 would wrap around for a size of
  // zero.
  if (size == 0) return "nothing";
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Every byte value picks a reader; 7, for example, gives 7 % 3 = 1, the URL check.
  switch (data[0] % 3) {
  case 0:
    CheckFeatureID(input);
    return "feature ID";
  case 1:
    CheckURL(input);
    return "URL";
  default:
    CheckInt32Archive(input);
    return "int32 archive";
  }
}

}  // namespace kvt_fuzz
