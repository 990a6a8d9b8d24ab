#pragma once

// The repeating image that fills an area: a URL, the drawing version it needs, and how it is
// mapped, blended and offset. Immutable; two textures are equal only when they are one object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KVTCompactStyleComponentResolver;
class KVTx_LQVCAreaStyle;

class KVTModelStyleTexture {
  struct Private {};

 public:
  static std::shared_ptr<KVTModelStyleTexture> initWithVersion(int32_t version, std::string_view url,
                                                               int32_t type, int32_t blend_mode,
                                                               int32_t offset_mode);
  // None unless the area style names a configurable texture URL (or its prefix index) and a
  // non-zero texture type, and needs no version above the newest this build draws.
  static std::shared_ptr<KVTModelStyleTexture>
  unpackedTextureWithAreaStyle(const KVTx_LQVCAreaStyle& area,
                               const KVTCompactStyleComponentResolver* resolver);

  KVTModelStyleTexture(Private, int32_t version, std::string url, int32_t type, int32_t blend_mode,
                       int32_t offset_mode);

  int32_t version() const { return version_; }
  // TextureUnknown 0, TextureUvMapped 1, TexturePattern 2, TextureGrain 3.
  int32_t type() const { return type_; }
  int32_t blendMode() const { return blend_mode_; }
  int32_t offsetMode() const { return offset_mode_; }
  const std::string& URLString() const { return url_; }
  std::string description() const;

 private:
  const int32_t version_;
  const int32_t type_;
  const int32_t blend_mode_;
  const int32_t offset_mode_;
  const std::string url_;
};
