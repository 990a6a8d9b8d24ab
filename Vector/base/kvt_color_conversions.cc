/*
 * Converts colours by way of the packed ARGB word: hexadecimal text is parsed into one, and luma
 * is computed from one. ByteComponent turns bytes into components, and KVTColorToARGB turns them
 * back by truncation.
 */
#include "Vector/base/kvt_color_conversions.h"

#include "platform/uikit/color.h"

namespace {

// The mask lets callers pass a shifted word with higher channels still in it. In single precision
// byte / 255 is never rounded down, because its bits repeat every 8 and the 24-bit mantissa ends
// just before a 1; truncating component x 255 therefore gives the same byte back.
double ByteComponent(uint32_t byte) {
  return static_cast<double>(static_cast<float>(byte & 0xFF) / 255.0f);
}

}  // namespace

std::shared_ptr<platform::uikit::Color> KVTColorWithRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return platform::uikit::Color::colorWithRed(ByteComponent(red), ByteComponent(green),
                                              ByteComponent(blue), 1.0);
}

std::shared_ptr<platform::uikit::Color> KVTColorWithARGB(uint32_t argb) {
  return platform::uikit::Color::colorWithRed(ByteComponent(argb >> 16), ByteComponent(argb >> 8),
                                              ByteComponent(argb), ByteComponent(argb >> 24));
}

// Fully transparent black also packs to 0, so the result alone does not tell it from null.
uint32_t KVTColorToARGB(const platform::uikit::Color* color) {
  if (color == nullptr) return 0;
  double r = 0, g = 0, b = 0, a = 0;
  if (!color->getRed(&r, &g, &b, &a)) {
    if (!color->getWhite(&r, &a)) return 0;
    g = b = r;
  }
  // Truncation as the platform's conversion does it; components outside 0...1 wrap.
  auto byte = [](double component) {
    // The signed step keeps negative components defined: -0.1 gives -25, which wraps to 231.
    return static_cast<uint32_t>(static_cast<int64_t>(component * 255.0)) & 0xFF;
  };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

std::shared_ptr<platform::uikit::Color> KVTColorWithHexString(std::string_view text) {
  // Exactly "#rrggbb"; a third character x would read as a "0x" prefix, which is refused.
  if (text.size() != 7 || text[0] != '#' || text[2] == 'x' || text[2] == 'X') return nullptr;
  uint32_t value = 0;
  for (char c : text.substr(1)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return nullptr;
    }
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  // The forced alpha keeps even "#000000" distinct from 0.
  return KVTColorWithARGB(0xFF000000u | value);
}

uint8_t KVTColorToGreyscale8(const platform::uikit::Color* color) {
  const uint32_t argb = KVTColorToARGB(color);
  const double red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
  // Truncation would turn a sum just under 255 into 254, so regrouping the terms could change the
  // result for white.
  return static_cast<uint8_t>(0.114 * blue + (0.299 * red + 0.587 * green));
}

void KVTPremultipliedColorBytes(uint32_t argb, uint8_t out[4]) {
  const float a = static_cast<float>(argb >> 24) / 255.0f;
  // Adding 0.5 makes the truncating cast round: 64 at alpha 128 gives 32.13 and is stored as 32.
  out[0] = static_cast<uint8_t>(static_cast<float>((argb >> 16) & 0xFF) * a + 0.5f);
  out[1] = static_cast<uint8_t>(static_cast<float>((argb >> 8) & 0xFF) * a + 0.5f);
  out[2] = static_cast<uint8_t>(static_cast<float>(argb & 0xFF) * a + 0.5f);
  out[3] = static_cast<uint8_t>(255.0f * a + 0.5f);
}
