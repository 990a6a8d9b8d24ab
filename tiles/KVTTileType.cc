/*
 * Holds the fixed table of tile types and the lookups over it. The first lookup turns each row
 * into one KVTTileType that lives until the process ends, so callers may keep the plain pointers
 * and compare types by address. Searches by flags, paint type or layer ID walk the registry in
 * slot order and return the first match. The named accessors at the end are fixed slots of the
 * same registry.
 */
#include "tiles/KVTTileType.h"

#include "platform/foundation/string_format.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <array>
#include <mutex>

namespace kvt_tile_type {

// Flags columns, in row order: usesDeviceDensity, storable, wantsMultiZoomStyles,
// includesIndoorFeatures, requestsOverdraw, useGlobalStyles, useOneToOneZoomTable,
// usePaintZoomTable, useTileFallback.
constexpr bool T = true;
constexpr bool F = false;

// Before the flags stand slot, map tile type, paint tile type, variant and data type; after them
// the latency counter and the paint layer ID. Map tile types may repeat when the variant differs:
// slots 4 and 5 are both 12, and 0x40000000 tells them apart. Every slot must appear exactly once,
// since a slot left out would stay null and the searches below dereference each entry. Row 0 must
// stay Base, because the test types copy it.
constexpr std::array<KVTTileTypeInfo, KVTTileType::kRegistrySize> kRows = {{
    {0, 10, 1, 0, 4, T, T, T, T, T, T, F, F, T, 2708, "m"},
    {1, 22, 0, 0, 4, T, T, T, F, T, F, F, F, T, -1, nullptr},
    {2, 3, 15, 0, 0, F, T, F, F, F, F, F, F, T, 2745, "satellite"},
    {3, 42, 21, 0, 4, T, T, T, T, T, T, F, F, T, 2712, "building3d"},
    {4, 12, 16, 0, 0, F, T, F, F, F, F, F, F, T, 2752, "terrain"},
    {5, 12, 26, 0x40000000, 0, F, T, F, F, F, F, F, F, T, 2753, "terrain_dark"},
    {6, 4, 0, 0, 4, T, F, T, F, F, F, F, F, F, -1, "traffic"},
    {7, 29, 2, 0, 4, T, F, T, F, F, T, F, F, F, 2755, "traffic"},
    {8, 31, 0, 0, 4, T, F, T, F, F, F, F, F, F, -1, "traffic_car"},
    {9, 8, 0, 0, 1, T, F, F, F, F, F, F, F, F, -1, nullptr},
    {10, 33, 17, 0, 3, T, T, F, F, F, F, F, F, F, 2744, "roadgraph2"},
    {11, 32, 3, 0, 4, T, T, T, F, F, T, F, F, F, 2711, "bike"},
    {12, 13, 8, 0, 4, T, F, T, F, F, T, F, F, F, 2751, "transit"},
    {13, 14, 9, 0, 4, T, F, F, F, F, T, F, F, T, 2733, "indoor"},
    {14, 72, 58, 0, 4, T, F, F, F, F, T, F, F, T, -1, "indoor_default"},
    {15, 15, 4, 0, 4, T, T, F, F, F, T, F, F, T, 2734, "labels_only"},
    {16, 21, 0, 0, 4, T, T, F, F, F, T, F, F, F, -1, nullptr},
    {17, 25, 0, 0, 4, T, F, F, F, F, F, T, F, F, 2706, "api"},
    {18, 26, 0, 0, 7, T, F, F, F, F, T, F, F, T, 2747, "spotlight"},
    {19, 49, 30, 0, 4, T, T, T, F, F, T, F, T, F, 2709, "vesk-p13n"},
    {20, 48, 29, 0, 4, T, F, T, F, F, T, F, T, F, 2735, "vesk-rec"},
    {21, 43, 22, 0, 8, T, F, F, F, T, T, F, F, T, 2736, "major_event"},
    {22, 27, 10, 0, 4, T, F, F, F, T, F, T, F, T, 2739, "quillo"},
    {23, 63, 46, 0, 4, T, T, T, F, T, T, F, T, T, 2721, "data-driven-styling"},
    {24, 10, 0, 0x80000000, 5, T, F, F, F, F, F, T, F, F, -1, nullptr},
    {25, 61, 43, 0, 4, T, F, F, F, T, T, F, F, T, 2749, "spotlit"},
    {26, 50, 31, 0, 9, T, F, F, F, T, T, F, T, T, 2714, "categorical-search"},
    {27, 53, 34, 0, 9, T, F, F, F, F, T, F, T, T, 2715, "categorical-search-results-injection"},
    {28, 9, 23, 0, 4, T, F, T, F, F, T, F, F, F, 2750, "qwv"},
    {29, 67, 51, 0, 4, T, F, T, F, T, T, F, T, T, 2705, "air-quality-heatmap"},
    {30, 57, 39, 0, 4, T, F, T, F, T, T, F, T, T, 2720, "crisis2"},
    {31, 62, 44, 0, 4, T, F, T, F, F, T, F, T, T, 2718, "crisis2"},
    {32, 65, 48, 0, 4, T, F, T, F, T, T, F, T, T, 2743, "restrictions"},
    {33, 55, 36, 0, 9, T, F, F, F, F, T, F, T, T, 2729, "hotel_categorical_search"},
    {34, 68, 53, 0, 4, T, F, T, F, F, T, F, T, F, 2738, "maps-wayfinding"},
    {35, 69, 57, 0, 4, T, T, T, F, F, T, F, T, T, 2703, "additiveStaticLabels"},
    {36, 70, 56, 0, 4, T, F, T, F, F, T, F, T, F, 2723, "evcs"},
    {37, 71, 59, 0, 4, T, F, T, F, F, T, F, T, F, 2722, "destinations"},
    {38, 74, 49, 0, 4, T, F, T, F, F, T, F, T, T, -1, "directions"},
}};

struct Registry {
  std::array<std::shared_ptr<KVTTileType>, KVTTileType::kRegistrySize> types;
};

// Built on first use; the language makes concurrent first callers wait for one construction. The
// registry is never deleted, so type pointers stay valid even during static destruction. Code
// inside the initializer must not call the accessors or lookups, which would enter this function
// again before it has finished; that is why it works on r directly.
const Registry& TheRegistry() {
  static const Registry* registry = [] {
    auto* r = new Registry();
    for (const KVTTileTypeInfo& row : kRows) {
      r->types[static_cast<size_t>(row.slot)] = KVTTileType::initWithTileTypeInfo(row);
    }
    // Done after the loop, when both slots are filled. From here on Base answers slot 1 as its
    // multi-zoom styles type.
    r->types[0]->overrideMultiZoomStylesTileType(r->types[1].get());
    return r;
  }();
  return *registry;
}

}  // namespace kvt_tile_type

using kvt_tile_type::TheRegistry;

constinit const platform::foundation::ObjectClass KVTTileType::kClass{
    "KVTTileType", &platform::foundation::Object::kClass};

std::shared_ptr<KVTTileType> KVTTileType::initWithTileTypeInfo(const KVTTileTypeInfo& info) {
  return std::make_shared<KVTTileType>(Private{}, info);
}

// A null layer ID becomes an empty optional, which no pipe can match. The name is built from the
// unsigned sum of map type and variant: Base is TT10, and slot 5 is 12 + 0x40000000, so
// TT1073741836.
KVTTileType::KVTTileType(Private, const KVTTileTypeInfo& info)
    : usesDeviceDensity_(info.usesDeviceDensity),
      storable_(info.storable),
      wantsMultiZoomStyles_(info.wantsMultiZoomStyles),
      includesIndoorFeatures_(info.includesIndoorFeatures),
      requestsOverdraw_(info.requestsOverdraw),
      useGlobalStyles_(info.useGlobalStyles),
      useOneToOneZoomTable_(info.useOneToOneZoomTable),
      usePaintZoomTable_(info.usePaintZoomTable),
      useTileFallback_(info.useTileFallback),
      mapTileType_(info.mapTileType),
      paintTileType_(info.paintTileType),
      tileVariant_(info.tileVariant),
      dataType_(info.dataType),
      ravelogLatencyCounter_(info.ravelogLatencyCounter),
      paintLayerID_(info.paintLayerID == nullptr ? std::nullopt
                                                 : std::optional<std::string>(info.paintLayerID)),
      name_(platform::foundation::StringWithFormat(
          "TT%u", static_cast<unsigned>(static_cast<uint32_t>(info.mapTileType) +
                                        info.tileVariant))) {}

// An out-of-range slot gives null, so an index from outside can be passed in unchecked; the sign
// test comes before the cast, which would turn -1 into a huge index.
const KVTTileType* KVTTileType::registryType(int slot) {
  if (slot < 0 || slot >= kRegistrySize) return nullptr;
  return TheRegistry().types[static_cast<size_t>(slot)].get();
}

const KVTTileType* KVTTileType::tileTypeByTileFlags(uint32_t tileFlags) {
  for (const auto& type : TheRegistry().types) {
    if (type->tileFlags() == tileFlags) return type.get();
  }
  return nullptr;
}

// Zero marks a row without a paint type and is shared by several rows, such as slots 1 and 6, so
// it must not match the first of them.
const KVTTileType* KVTTileType::tileTypeByPaintTileType(uint32_t paintTileType) {
  if (paintTileType == 0) return nullptr;
  for (const auto& type : TheRegistry().types) {
    if (type->paintTileType() == paintTileType) return type.get();
  }
  return nullptr;
}

// Layer IDs are not unique, and the lowest slot wins: "traffic" finds slot 6 although slot 7 has
// it too, and "crisis2" finds slot 30, not 31.
const KVTTileType* KVTTileType::tileTypeByPipe(std::optional<std::string_view> pipe) {
  if (!pipe.has_value() || pipe->empty()) return nullptr;
  for (const auto& type : TheRegistry().types) {
    if (type->paintLayerID() == *pipe) return type.get();
  }
  return nullptr;
}

std::vector<const KVTTileType*> KVTTileType::allTileTypes() {
  std::vector<const KVTTileType*> all;
  all.reserve(kRegistrySize);
  for (const auto& type : TheRegistry().types) all.push_back(type.get());
  return all;
}

// A new object outside the registry, owned by the caller. It has Base's map type and variant but
// another address, so comparing it with KVTTileTypeBase() fails while isBaseOrLabelOnlyType()
// still holds. It has no multi-zoom override and answers itself there, unlike Base.
std::shared_ptr<KVTTileType> KVTTileType::testTypeForPaintZoom() {
  KVTTileTypeInfo info = kvt_tile_type::kRows[0];
  info.usePaintZoomTable = true;
  return initWithTileTypeInfo(info);
}

std::shared_ptr<KVTTileType> KVTTileType::testBaseTypeForRenderTests() {
  KVTTileTypeInfo info = kvt_tile_type::kRows[0];
  info.usePaintZoomTable = true;
  info.useGlobalStyles = false;
  return initWithTileTypeInfo(info);
}

// Map type 43 in place of 10 is what makes this an overlay: isBaseOrLabelOnlyType() is false for
// it, though the rest of the row comes from Base.
std::shared_ptr<KVTTileType> KVTTileType::testOverlayTypeForRenderTests() {
  KVTTileTypeInfo info = kvt_tile_type::kRows[0];
  info.usePaintZoomTable = true;
  info.useGlobalStyles = false;
  info.mapTileType = 43;
  return initWithTileTypeInfo(info);
}

// Passing the type itself or null clears the override. The pointer is not owned, so the other type
// must outlive this one.
void KVTTileType::overrideMultiZoomStylesTileType(const KVTTileType* type) {
  multiZoomStylesTileTypeOverride_ = type == this ? nullptr : type;
}

// Follows one step only: an override set on the returned type is not consulted.
const KVTTileType* KVTTileType::multiZoomStylesTileType() const {
  return multiZoomStylesTileTypeOverride_ != nullptr ? multiZoomStylesTileTypeOverride_ : this;
}

bool KVTTileType::isBaseOrLabelOnlyType() const {
  if (this == KVTTileTypeBase() || this == KVTTileTypeBaseRoutevo() ||
      this == KVTTileTypeLabelsOnly()) {
    return true;
  }
  // Catches copies of Base that are not the registered object. The variant has to match as well:
  // slot 24 also has map type 10, but its variant 0x80000000 keeps it out.
  const KVTTileType* base = KVTTileTypeBase();
  return mapTileType_ == base->mapTileType() && tileVariant_ == base->tileVariant();
}

// The variant is printed as a signed number, so slot 24 reads (mapType: 10, variant: -2147483648).
// Base has variant 0 and reads (mapType: 10).
std::string KVTTileType::stringValue() const {
  if (tileVariant_ != 0) {
    return platform::foundation::StringWithFormat("(mapType: %d, variant: %d)", mapTileType_,
                                                  static_cast<int32_t>(tileVariant_));
  }
  return platform::foundation::StringWithFormat("(mapType: %d)", mapTileType_);
}

std::string KVTTileType::description() const {
  return platform::foundation::StringWithFormat("%@ %p: %@", std::string(className()),
                                                static_cast<const void*>(this), stringValue());
}

// Null parameters count as direct-to-paint being off. With it on, Base (paint type 1) gives 3,
// while slot 1 (paint type 0) still gives 2.
int32_t KVTTileTypeNoChangeSupportMode(const KVTTileType& type,
                                       KVTCoreClientParameters* clientParameters) {
  const bool direct = clientParameters != nullptr && clientParameters->useDirectToPaint();
  return direct && type.paintTileType() != 0 ? 3 : 2;
}

// Each accessor goes through the registry, so any of them may be the call that builds it. The slot
// is a bare number that must agree with the row in kRows; nothing checks the pairing.
#define KVT_TILE_TYPE_ACCESSOR(name, slot)                                                         \
  const KVTTileType* name() {                                                                      \
    return KVTTileType::registryType(slot);                                                        \
  }
// Slots 6, 8, 9, 16 and 18 have no accessor here and are reached by slot, by a search or through
// allTileTypes().
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeBase, 0)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeBaseRoutevo, 1)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeSatellite, 2)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeBuilding3D, 3)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeTerrain, 4)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeTerrainDark, 5)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeTrafficV2, 7)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeRoadGraphV2, 10)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeBicyclingOverlay, 11)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeTransit, 12)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeIndoor, 13)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeIndoorDefault, 14)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeLabelsOnly, 15)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeApiTileOverlay, 17)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeBasemapPersonalization, 19)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeLocalRecommendations, 20)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeMajorEvent, 21)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeTilewrightVector, 22)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeDataDrivenStyling, 23)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypePersonalPlaces, 24)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeSpotlit, 25)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeCategoricalSearch, 26)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeCategoricalSearchResultsInjection, 27)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypePavoraOverlay, 28)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeAirQualityHeatmap, 29)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeCrisisWildfires, 30)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeCrisisOverlay, 31)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeRestrictions, 32)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeHotelCategoricalSearch, 33)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeMapsWayfinding, 34)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeAdditiveStaticLabels, 35)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeEvChargingStations, 36)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeDestinationParking, 37)
KVT_TILE_TYPE_ACCESSOR(KVTTileTypeMapsDirections, 38)
#undef KVT_TILE_TYPE_ACCESSOR
