/*
 * Builds immutable expiration tables and answers how long a tile of a given type stays valid. A
 * table can start as the no-expiry one and pass through the copy methods, each of which leaves the
 * receiver untouched and builds its result through the one factory. The two lookups search the
 * paint periods, keyed by paint tile type, before the rules keyed by type identity or data kind.
 * Merging joins two tables by taking minimums and the union of their non-expiring sets.
 */
#include "tiles/KVTTileTypeExpirationsImpl.h"

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "tiles/KVTTileType.h"

namespace kvt_tile_type_expirations {

// The registered types an enum array of wire tile types names.
template <typename Fn>
void ForEachNamedType(const KVTx_ZRCEnumArray* types, Fn&& fn) {
  // A null array counts as empty. The raw value is cast because the registry compares it with the
  // unsigned tileFlags.
  for (uint64_t i = 0; types != nullptr && i < types->count(); ++i) {
    const KVTTileType* type =
        KVTTileType::tileTypeByTileFlags(static_cast<uint32_t>(types->rawValueAtIndex(i)));
    if (type != nullptr) fn(type);
  }
}

// Merges key by key, the smaller value where both sides have one.
template <typename Map>
std::optional<Map> MergeMin(const std::optional<Map>& a, const std::optional<Map>& b) {
  // An absent map adds nothing, so the other side passes through unchanged, and the result is
  // absent only when both are.
  if (!a.has_value()) return b;
  if (!b.has_value()) return a;
  Map merged = *a;
  for (const auto& [key, value] : *b) {
    // emplace leaves an existing entry alone and returns its iterator, so a shared key is lowered
    // in place. Since -1 is below every positive period, never expiring wins: 100 and -1 give -1.
    auto [it, inserted] = merged.emplace(key, value);
    if (!inserted) it->second = std::min(it->second, value);
  }
  return merged;
}

}  // namespace kvt_tile_type_expirations

std::shared_ptr<KVTTileTypeExpirationsImpl> KVTTileTypeExpirationsImpl::initWithExpirationDict(
    std::optional<TypeDict> expirationDict, std::optional<TypeSet> nonExpiringTileTypes,
    int64_t defaultExpirationMS, int64_t perTileExpirationMS,
    std::optional<PaintDict> paintExpireDict, std::optional<PaintDict> paintRefreshDict) {
  // The Private tag lets make_shared reach the public constructor while steering other code to
  // this factory, which also guarantees the shared ownership that merging relies on.
  return std::make_shared<KVTTileTypeExpirationsImpl>(
      Private{}, std::move(expirationDict), std::move(nonExpiringTileTypes), defaultExpirationMS,
      perTileExpirationMS, std::move(paintExpireDict), std::move(paintRefreshDict));
}

std::shared_ptr<KVTTileTypeExpirationsImpl> KVTTileTypeExpirationsImpl::expirationsWithNoExpiry() {
  return initWithExpirationDict(std::nullopt, std::nullopt, -1, -1, std::nullopt, std::nullopt);
}

KVTTileTypeExpirationsImpl::KVTTileTypeExpirationsImpl(
    Private, std::optional<TypeDict> expirationDict, std::optional<TypeSet> nonExpiringTileTypes,
    int64_t defaultExpirationMS, int64_t perTileExpirationMS,
    std::optional<PaintDict> paintExpireDict, std::optional<PaintDict> paintRefreshDict)
    : expirationDict_(std::move(expirationDict)),
      nonExpiringTileTypes_(std::move(nonExpiringTileTypes)),
      defaultExpirationMS_(defaultExpirationMS),
      perTileExpirationMS_(perTileExpirationMS),
      paintExpireDict_(std::move(paintExpireDict)),
      paintRefreshDict_(std::move(paintRefreshDict)) {}

std::shared_ptr<KVTTileTypeExpirations> KVTTileTypeExpirationsImpl::copyWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const {
  // A null message yields an equal but separate table, not the receiver.
  if (proto == nullptr) return initWithExpirationDict(expirationDict_, nonExpiringTileTypes_,
                                                      defaultExpirationMS_, perTileExpirationMS_,
                                                      paintExpireDict_, paintRefreshDict_);
  // Both collections start empty and are stored even if nothing fills them, so types named by an
  // earlier message drop out instead of mixing with the new ones.
  TypeDict dict;
  TypeSet nonExpiring;
  kvt_tile_type_expirations::ForEachNamedType(
      proto->nonExpiringTileTypeArray(), [&](const KVTTileType* type) { nonExpiring.insert(type); });
  if (const ZRCObjectArray* groups = proto->customExpireArray()) {
    for (uint64_t i = 0; i < groups->count(); ++i) {
      const auto* group =
          dynamic_cast<const KVTx_RNVCustomTileTypeExpirationGroupProto*>(groups->objectAtIndex(i));
      // A group without a positive period is dropped, and its types fall to the default unless
      // another rule covers them.
      if (group == nullptr || group->expirationSeconds() <= 0) continue;
      // Widen before multiplying: 2592000 seconds make 2592000000 ms, which does not fit in 32
      // bits.
      const int64_t period = int64_t{group->expirationSeconds()} * 1000;
      // Plain assignment, so the last group wins for a type named in several.
      kvt_tile_type_expirations::ForEachNamedType(
          group->tileTypeArray(), [&](const KVTTileType* type) { dict[type] = period; });
    }
  }
  return initWithExpirationDict(std::move(dict), std::move(nonExpiring),
                                int64_t{proto->defaultExpirationSeconds()} * 1000,
                                perTileExpirationMS_, paintExpireDict_, paintRefreshDict_);
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTileTypeExpirationsImpl::copyWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const {
  // A null message, or one without the field, resets the period to -1 and does not keep the
  // previous one.
  const int64_t perTile = proto != nullptr && proto->hasPertileDurationInMinutes()
                              ? int64_t{proto->pertileDurationInMinutes()} * 60000
                              : -1;
  return initWithExpirationDict(expirationDict_, nonExpiringTileTypes_, defaultExpirationMS_,
                                perTile, paintExpireDict_, paintRefreshDict_);
}

std::shared_ptr<KVTTileTypeExpirations> KVTTileTypeExpirationsImpl::copyWithPaintRequestTemplates(
    ZRCRef<ZRCObjectArray> templates) const {
  // Fresh maps replace both old ones even when the array is null; earlier paint periods are then
  // gone and lookups fall through to the other rules.
  PaintDict expire;
  PaintDict refresh;
  for (uint64_t i = 0; templates != nullptr && i < templates->count(); ++i) {
    const auto* paintTemplate =
        dynamic_cast<const KVTx_LQVPaintRequestTemplate*>(templates->objectAtIndex(i));
    if (paintTemplate == nullptr) continue;
    const auto key = static_cast<uint32_t>(paintTemplate->tileType());
    // -1 stays -1 (never); any other value is seconds.
    const auto millis = [](int32_t seconds) {
      return seconds == -1 ? int64_t{-1} : int64_t{seconds} * 1000;
    };
    // Only a field that is present makes an entry, so a template can set one period and leave the
    // other to the fallback. Among templates with the same tile type, the last one carrying the
    // field wins.
    if (paintTemplate->hasExpireSeconds()) expire[key] = millis(paintTemplate->expireSeconds());
    if (paintTemplate->hasRefreshSeconds()) refresh[key] = millis(paintTemplate->refreshSeconds());
  }
  return initWithExpirationDict(expirationDict_, nonExpiringTileTypes_, defaultExpirationMS_,
                                perTileExpirationMS_, std::move(expire), std::move(refresh));
}

// The first match decides: paint expiry, non-expiring set, custom period, default. A type in the
// non-expiring set therefore still expires if a paint template gives it a period. The set and the
// custom periods are keyed by address, so an equal-looking type outside the registry does not
// match them.
int64_t KVTTileTypeExpirationsImpl::expirationPeriodMSForTileType(const KVTTileType& type) const {
  if (paintExpireDict_.has_value()) {
    auto it = paintExpireDict_->find(type.paintTileType());
    if (it != paintExpireDict_->end()) return it->second;
  }
  if (nonExpiringTileTypes_.has_value() && nonExpiringTileTypes_->contains(&type)) return -1;
  if (expirationDict_.has_value()) {
    auto it = expirationDict_->find(&type);
    if (it != expirationDict_->end()) return it->second;
  }
  return defaultExpirationMS_;
}

int64_t KVTTileTypeExpirationsImpl::perTileExpirationPeriodMSForTileType(
    const KVTTileType& type) const {
  if (paintRefreshDict_.has_value()) {
    auto it = paintRefreshDict_->find(type.paintTileType());
    if (it != paintRefreshDict_->end()) return it->second;
  }
  // Without a refresh entry only these data kinds share the per-tile period; rasters (0) and the
  // remaining kinds get -1.
  switch (type.dataType()) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
      return perTileExpirationMS_;
    default:
      return -1;
  }
}

std::shared_ptr<KVTTileTypeExpirations> KVTTileTypeExpirationsImpl::expirationsMergingExpirations(
    const std::shared_ptr<KVTTileTypeExpirations>& other) const {
  // The const is cast away only to fit the return type; the fields are themselves const.
  auto self = std::const_pointer_cast<KVTTileTypeExpirationsImpl>(
      std::static_pointer_cast<const KVTTileTypeExpirationsImpl>(shared_from_this()));
  const auto* o = dynamic_cast<const KVTTileTypeExpirationsImpl*>(other.get());
  // With null, another implementation or the receiver itself there is nothing to merge, so no new
  // table is built.
  if (o == nullptr || o == this) return self;
  std::optional<TypeSet> nonExpiring = nonExpiringTileTypes_;
  if (o->nonExpiringTileTypes_.has_value()) {
    if (!nonExpiring.has_value()) nonExpiring.emplace();
    nonExpiring->insert(o->nonExpiringTileTypes_->begin(), o->nonExpiringTileTypes_->end());
  }
  // A type that is non-expiring on one side stays so despite a custom period on the other, because
  // the lookup tests the set first.
  return initWithExpirationDict(
      kvt_tile_type_expirations::MergeMin(expirationDict_, o->expirationDict_),
      std::move(nonExpiring), std::min(defaultExpirationMS_, o->defaultExpirationMS_),
      std::min(perTileExpirationMS_, o->perTileExpirationMS_),
      kvt_tile_type_expirations::MergeMin(paintExpireDict_, o->paintExpireDict_),
      kvt_tile_type_expirations::MergeMin(paintRefreshDict_, o->paintRefreshDict_));
}
