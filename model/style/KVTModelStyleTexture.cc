/*
 * Turns the texture fields of an area style into an immutable texture object, or into none when a
 * check fails. unpackedTextureWithAreaStyle tests the URL fields, then the type, then the version,
 * completes the URL through the resolver where it can, and hands the values to initWithVersion.
 * Outside callers need that factory, since the constructor takes the class's private tag.
 */
#include "model/style/KVTModelStyleTexture.h"

#include "model/geometry/string_printf.h"
#include "model/style/KVTCompactStyleComponentResolver.h"
#include "model/style/KVTModelStyle.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

KVTModelStyleTexture::KVTModelStyleTexture(Private, int32_t version, std::string url, int32_t type,
                                           int32_t blend_mode, int32_t offset_mode)
    : version_(version),
      type_(type),
      blend_mode_(blend_mode),
      offset_mode_(offset_mode),
      url_(std::move(url)) {}

std::shared_ptr<KVTModelStyleTexture> KVTModelStyleTexture::initWithVersion(
    int32_t version, std::string_view url, int32_t type, int32_t blend_mode, int32_t offset_mode) {
  return std::make_shared<KVTModelStyleTexture>(Private{}, version, std::string(url), type,
                                                blend_mode, offset_mode);
}

std::shared_ptr<KVTModelStyleTexture> KVTModelStyleTexture::unpackedTextureWithAreaStyle(
    const KVTx_LQVCAreaStyle& area, const KVTCompactStyleComponentResolver* resolver) {
  if (!area.hasConfigurableTextureURL() && !area.hasConfigurableTextureURLPrefixIndex()) {
    return nullptr;
  }
  if (!area.hasTextureType() || area.textureType() == 0) return nullptr;
  // An unset minimum counts as 0. The test below is strict, so a version equal to the limit still
  // passes.
  const int32_t version = area.hasTextureMinimumVersion() ? area.textureMinimumVersion() : 0;
  if (version > KVTModelStyleTextureVersion) return nullptr;
  std::string url(area.configurableTextureURL());
  // Without a resolver, or with just one of the two fields set, the URL stays as read.
  if (resolver != nullptr && area.hasConfigurableTextureURL() &&
      area.hasConfigurableTextureURLPrefixIndex()) {
    // Widening through int64_t keeps the sign, so an index of -1 becomes 2^64-1. A failed lookup
    // still yields a texture, with an empty URL.
    url = resolver
              ->URL(url, static_cast<uint64_t>(
                             static_cast<int64_t>(area.configurableTextureURLPrefixIndex())))
              .value_or(std::string());
  }
  return initWithVersion(version, url, area.textureType(),
                         area.hasTextureBlendMode() ? area.textureBlendMode() : 0,
                         area.hasTextureOffsetMode() ? area.textureOffsetMode() : 0);
}

std::string KVTModelStyleTexture::description() const {
  return kvtcore::utils::kvtutils::StringPrintf("version:%d, url:%s, type:%d, blend:%d, offset:%d",
                                                version_, url_.c_str(), type_, blend_mode_,
                                                offset_mode_);
}
