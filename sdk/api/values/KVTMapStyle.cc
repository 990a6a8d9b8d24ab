/*
 * Builds map styles from JSON text or a local file and derives the names their tiles are stored
 * under. A file's bytes are read up to a limit, decoded to UTF-8 and passed on as JSON text, so
 * both entry points share one path through KVTMapStyleParser. The resulting style text is fixed in
 * the object. Its hash is computed on first request and cached in two atomics, and the cache name
 * is printed from that hash.
 */
#include "sdk/api/values/KVTMapStyle.h"

#include "platform/commoncrypto/digest.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/url_components.h"
#include "sdk/api/values/KVTMapStyleParser.h"

#include <cctype>
#include <cstdio>

namespace kvt_map_style {

// Style files are a few kilobytes; a larger file is refused before it is read.
constexpr size_t kMaxStyleFileBytes = size_t{16} << 20;

// Checks nothing itself: callers must pass at most 0x10FFFF and no surrogate. UTF16ToUTF8 rejects
// unpaired surrogates first, and the Latin-1 loop passes single bytes. U+20AC, for example,
// becomes E2 82 AC.
void AppendUTF8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Strict on purpose of the choice it feeds: DecodeText reads whatever fails here as Latin-1, so a
// false result changes how the text is decoded and is not an error.
bool IsValidUTF8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000;
    } else {
      return false;
    }
    // Since i is below the size, the subtraction cannot wrap, and passing this test keeps bytes[i
    // + k] in range below.
    if (bytes.size() - i < length) return false;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// UTF-16 after its byte-order mark; nullopt for a broken surrogate pair or an odd length.
std::optional<std::string> UTF16ToUTF8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t codePoint = unit(i);
    // A low surrogate is consumed together with its high one below, so meeting one here means it
    // has no partner.
    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return std::nullopt;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      // The size is even, so this holds only when the high surrogate is the last unit.
      if (i + 3 >= bytes.size()) return std::nullopt;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUTF8(codePoint, &out);
  }
  return out;
}

// The file's text as UTF-8, the encoding guessed from its first bytes.
std::optional<std::string> DecodeText(std::string bytes) {
  const std::string_view view(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) return std::string(view.substr(3));
  // FE and FF never occur in valid UTF-8, so without these two tests marked UTF-16 would fall
  // through to Latin-1.
  if (view.starts_with("\xFE\xFF")) return UTF16ToUTF8(view.substr(2), true);
  if (view.starts_with("\xFF\xFE")) return UTF16ToUTF8(view.substr(2), false);
  if (IsValidUTF8(view)) return bytes;
  // Each byte is the code point of the same value, so this cannot fail, and it needs at most two
  // output bytes per input byte.
  std::string latin1;
  latin1.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUTF8(static_cast<uint8_t>(c), &latin1);
  return latin1;
}

}  // namespace kvt_map_style

constinit const platform::foundation::ObjectClass KVTMapStyle::kClass{
    "KVTMapStyle", &platform::foundation::Object::kClass};

uint64_t KVTStyleHashForString(std::string_view text) {
  const auto digest = platform::commoncrypto::MD5(text.data(), text.size());
  uint64_t hash = 0;
  // Starts at byte 7 so that byte 0 ends up lowest: a digest beginning 01 00 00 00 00 00 00 00
  // gives 1. Changing the order would rename every stored style.
  for (int i = 7; i >= 0; --i) hash = (hash << 8) | digest[static_cast<size_t>(i)];
  return hash;
}

std::shared_ptr<KVTMapStyle>
KVTMapStyle::styleWithJSONString(std::optional<std::string_view> json,
                                 std::optional<platform::foundation::Error>* error) {
  if (error != nullptr) error->reset();
  auto text = KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(json, error);
  if (!text.has_value()) return nullptr;
  return initWithPaintFEString(std::move(*text));
}

std::shared_ptr<KVTMapStyle>
KVTMapStyle::styleWithContentsOfFileURL(std::string_view url,
                                        std::optional<platform::foundation::Error>* error) {
  namespace pf = platform::foundation;
  if (error != nullptr) error->reset();
  const auto components = pf::URLComponents::create(url);
  // A URL that does not parse leaves the scheme empty and is refused below, so components is known
  // to hold a value when the path is taken from it.
  std::string scheme = components.has_value() ? components->scheme().value_or("") : "";
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool isFileURL = scheme == "file";
  if (!isFileURL) {
    pf::SetError(error, pf::Error(kKVTMapStyleErrorDomain, -1,
                                  {{pf::kLocalizedDescriptionKey,
                                    std::string("Provided URL is not a file URL.")}}));
    return nullptr;
  }
  // The file system needs the plain name: "My%20Style.json" becomes "My Style.json".
  const std::string path = pf::RemovePercentEncoding(components->percentEncodedPath());
  std::optional<pf::Error> readError;
  auto bytes = pf::ReadFileAtMost(path, kvt_map_style::kMaxStyleFileBytes, &readError);
  if (!bytes.has_value()) {
    if (readError.has_value()) pf::SetError(error, std::move(*readError));
    return nullptr;
  }
  auto text = kvt_map_style::DecodeText(std::move(*bytes));
  // Reached only by files with a UTF-16 mark, as the other branches of DecodeText give text for
  // any bytes.
  if (!text.has_value()) {
    pf::SetError(error, pf::Error(pf::kCocoaErrorDomain, 259,
                                  {{pf::kLocalizedDescriptionKey,
                                    "The file " + path + " is not text in a known encoding."}}));
    return nullptr;
  }
  return styleWithJSONString(*text, error);
}

std::shared_ptr<KVTMapStyle> KVTMapStyle::initWithPaintFEString(std::optional<std::string> text) {
  return std::make_shared<KVTMapStyle>(std::move(text));
}

uint64_t KVTMapStyle::fingerprint() const {
  // The acquire load pairs with the release store below: a thread that sees the flag set also sees
  // the fingerprint, so its own load can be relaxed.
  if (fingerprintCached_.load(std::memory_order_acquire)) {
    return fingerprint_.load(std::memory_order_relaxed);
  }
  // Only absent text leaves here, with the flag still unset. Empty text, as from an empty rule
  // array, is hashed like any other.
  if (!paintFEString_.has_value()) return 0;
  // Two threads may both compute it; they store the same value.
  fingerprint_.store(KVTStyleHashForString(*paintFEString_), std::memory_order_relaxed);
  // Must follow the store of the value; otherwise another thread could see the flag and still read
  // 0.
  fingerprintCached_.store(true, std::memory_order_release);
  return fingerprint_.load(std::memory_order_relaxed);
}

std::string KVTMapStyle::styleCacheName() const {
  // Large enough: 9 letters, at most 16 hexadecimal digits and the terminator make 26.
  char name[32];
  std::snprintf(name, sizeof(name), "StyledMap%llx",
                static_cast<unsigned long long>(fingerprint()));
  return name;
}
