/*
 * Keeps the icons placed on the globe, draws them as screen-aligned quads with their labels, and
 * finds which ones a touch hits. Drawing and picking share Place, which projects a snapshot of the
 * icons, culls them, fetches sprites and sorts by distance, so both agree on position and order.
 * The icon list, the rendered list and the prune flag are guarded by a mutex and may change from
 * other threads. The sprite and label caches and the culling strategy are not, so calls that draw,
 * pick or release textures must not overlap. Deleting an icon only marks the caches for pruning;
 * the next Draw, which has a device, frees the textures.
 */
#include "geo/imagery/viewer/render/core/icon_manager.h"

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace geo_imagery_viewer {

namespace api {

// Tests the projected position, not the icon's box, and counts the screen edges as inside. The
// in_front test matters because Place passes (0, 0), the screen centre, for points behind the eye.
bool DefaultIconCullingStrategy::ShouldDraw(const IconOptions&, const maps_shared::geom::Camera&,
                                            double ndc_x, double ndc_y, bool in_front) {
  return in_front && std::abs(ndc_x) <= 1 && std::abs(ndc_y) <= 1;
}

}  // namespace api

namespace core {

namespace {

// A stable 64-bit hash of a URL (FNV-1a): the resource id of an icon added by URL, so that the
// same URL gives the same sprite whatever the process.
int64_t HashUrl(const std::string& url) {
  uint64_t h = 14695981039346656037ull;
  // Unsigned bytes keep characters above 127 from being sign-extended, which would change the hash
  // between platforms.
  for (unsigned char c : url) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Clearing the top bit keeps the id non-negative.
  return static_cast<int64_t>(h & 0x7fffffffffffffffull);
}

// Fields absent from the update keep their old values, so an update cannot unset one. Nested
// messages such as a label are replaced whole, not merged field by field.
void CopyPresent(const api::IconOptions& from, api::IconOptions* to) {
  if (from.has_latitude()) to->set_latitude(from.latitude());
  if (from.has_longitude()) to->set_longitude(from.longitude());
  if (from.has_altitude()) to->set_altitude(from.altitude());
  if (from.has_opacity()) to->set_opacity(from.opacity());
  if (from.has_url()) to->set_url(from.url());
  if (from.has_resource_id()) to->set_resource_id(from.resource_id());
  if (from.has_scale()) to->set_scale(from.scale());
  if (from.has_anchor_offset_x()) to->set_anchor_offset_x(from.anchor_offset_x());
  if (from.has_anchor_offset_y()) to->set_anchor_offset_y(from.anchor_offset_y());
  if (from.has_icon_bounds()) *to->mutable_icon_bounds() = from.icon_bounds();
  if (from.has_label()) *to->mutable_label() = from.label();
  if (from.has_size()) *to->mutable_size() = from.size();
  if (from.has_sublabel()) *to->mutable_sublabel() = from.sublabel();
  if (from.has_type()) to->set_type(from.type());
  if (from.has_egm96_offset_from_wgs84()) {
    to->set_egm96_offset_from_wgs84(from.egm96_offset_from_wgs84());
  }
}

// Maps pixels, with y down from the top left, to normalised device coordinates, with y up. On an
// 800 x 600 screen, pixel (400, 150) becomes (0, 0.5).
api::MeshVertex Corner(double px, double py, const model::Camera& camera, double u, double v) {
  return {static_cast<float>(2 * px / camera.width() - 1),
          static_cast<float>(1 - 2 * py / camera.height()), 0, static_cast<float>(u),
          static_cast<float>(v)};
}

// Two triangles covering a pixel box, in normalised device coordinates.
void AddQuad(double left, double top, double right, double bottom, const std::array<double, 4>& uv,
             const model::Camera& camera, std::vector<api::MeshVertex>* mesh) {
  // The texture box is ordered left, top, right, bottom, like the pixel box.
  const api::MeshVertex tl = Corner(left, top, camera, uv[0], uv[1]);
  const api::MeshVertex tr = Corner(right, top, camera, uv[2], uv[1]);
  const api::MeshVertex br = Corner(right, bottom, camera, uv[2], uv[3]);
  const api::MeshVertex bl = Corner(left, bottom, camera, uv[0], uv[3]);
  mesh->insert(mesh->end(), {tl, tr, br, tl, br, bl});
}

// Quad vertices are already in clip space, so the device's transform must leave them as they are.
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Place divides by the camera's projection and Corner by the screen size, so a camera that fails
// this test is not used to place icons.
bool Finite(const maps_shared::geom::Camera& camera) {
  const auto& r = camera.rotation();
  return camera.has_location() && std::isfinite(r.heading()) && std::isfinite(r.tilt()) &&
         std::isfinite(r.roll()) && std::isfinite(camera.field_of_view_y()) &&
         camera.screen_size().width() > 0 && camera.screen_size().height() > 0;
}

}  // namespace

// The strategy is set from the start and is never null, so Place calls it unchecked. The context
// is kept as a plain pointer and must outlive the manager.
IconManagerImpl::IconManagerImpl(api::PlatformContext* context)
    : context_(context), culling_(std::make_unique<api::DefaultIconCullingStrategy>()) {}

IconManagerImpl::~IconManagerImpl() = default;

// The handle is the address of the stored options. Each icon has its own allocation, so handles
// stay valid while the list grows, until the icon is deleted. A position that is not finite gives
// null and adds nothing.
api::IconHandle IconManagerImpl::Add(api::IconOptions options) {
  if (!std::isfinite(options.latitude()) || !std::isfinite(options.longitude()) ||
      !std::isfinite(options.altitude())) {
    return nullptr;
  }
  auto icon = std::make_unique<api::IconOptions>(std::move(options));
  api::IconHandle handle = icon.get();
  KVTx_corex::MutexLock lock(&mu_);
  icons_.push_back(std::move(icon));
  return handle;
}

api::IconHandle IconManagerImpl::AddIcon(double latitude, double longitude, double altitude,
                                         const std::string& url) {
  if (url.empty()) return nullptr;
  api::IconOptions options;
  options.set_latitude(latitude);
  options.set_longitude(longitude);
  options.set_altitude(altitude);
  options.set_url(url);
  // Sprites are cached by resource id, so icons added with the same URL share one request and one
  // texture.
  options.set_resource_id(HashUrl(url));
  return Add(std::move(options));
}

api::IconHandle IconManagerImpl::AddIcon(double latitude, double longitude, double altitude,
                                         int64_t resource_id) {
  api::IconOptions options;
  options.set_latitude(latitude);
  options.set_longitude(longitude);
  options.set_altitude(altitude);
  options.set_resource_id(resource_id);
  return Add(std::move(options));
}

void IconManagerImpl::UpdateIcon(api::IconHandle icon, const api::IconOptions& options) {
  KVTx_corex::MutexLock lock(&mu_);
  // The handle is compared with the owned icons and not followed, so one that matches none changes
  // nothing.
  for (auto& own : icons_) {
    if (own.get() == icon) CopyPresent(options, own.get());
  }
}

// No device is at hand to free textures, so the flag leaves that to the next Draw. The handle also
// leaves the rendered list at once, so RenderedIcons does not return a deleted icon.
void IconManagerImpl::DeleteIcon(api::IconHandle icon) {
  KVTx_corex::MutexLock lock(&mu_);
  if (std::erase_if(icons_, [&](const auto& own) { return own.get() == icon; }) > 0) {
    prune_ = true;
  }
  std::erase(rendered_, icon);
}

void IconManagerImpl::ClearIcons() {
  KVTx_corex::MutexLock lock(&mu_);
  // An earlier pending prune must survive even when there is nothing to clear now.
  prune_ = prune_ || !icons_.empty();
  icons_.clear();
  rendered_.clear();
}

// The first call for an id creates the request and sends it; later calls return the same one and
// only refresh its last use. The cache owns the result, which is valid until the entry is pruned.
// The answer may come later, so callers must cope with a sprite that has no image yet.
ImageRequest<api::IconSource>* IconManagerImpl::Sprite(const api::IconOptions& icon) {
  Held<api::IconSource>& slot = sprites_[icon.resource_id()];
  slot.last_used = frame_;
  if (slot.request == nullptr) {
    api::IconSource key;
    if (icon.has_url()) key.set_url(icon.url());
    key.set_resource_id(icon.resource_id());
    slot.request = std::make_unique<ImageRequest<api::IconSource>>(std::move(key));
    if (api::IconService* service = context_->GetIconService()) {
      service->Request(slot.request.get());
    }
  }
  return slot.request.get();
}

ImageRequest<api::Text>* IconManagerImpl::TextImage(const api::Text& text) {
  // The whole serialised message is the key, so labels share an image only if their style fields
  // match as well as their words.
  Held<api::Text>& slot = labels_[text.SerializeAsString()];
  slot.last_used = frame_;
  if (slot.request == nullptr) {
    slot.request = std::make_unique<ImageRequest<api::Text>>(text);
    if (api::TextService* service = context_->GetTextService()) {
      service->Request(slot.request.get());
    }
  }
  return slot.request.get();
}

// Frees cache entries that no current icon refers to, except those last used in keep_frame. The
// references are gathered under the lock, but the caches are pruned after it is released.
void IconManagerImpl::DropUnreferenced(api::RenderingDevice* device, uint64_t keep_frame) {
  std::set<int64_t> sprites;
  std::set<std::string> labels;
  {
    KVTx_corex::MutexLock lock(&mu_);
    // Cleared under the same lock that reads the icons: a deletion that comes later sets it again
    // and is handled by a later frame.
    prune_ = false;
    for (const auto& icon : icons_) {
      sprites.insert(icon->resource_id());
      for (const api::IconOptions::Label* label : {&icon->label(), &icon->sublabel()}) {
        if (label->has_text()) labels.insert(label->text().SerializeAsString());
      }
    }
  }
  // Destroying a request withdraws it: an answer still on its way is dropped by the host.
  std::erase_if(sprites_, [&](auto& entry) {
    if (sprites.contains(entry.first) || entry.second.last_used == keep_frame) return false;
    // The texture must go before the entry is erased, since this is where the device is available.
    entry.second.request->ReleaseTexture(device);
    return true;
  });
  std::erase_if(labels_, [&](auto& entry) {
    if (labels.contains(entry.first) || entry.second.last_used == keep_frame) return false;
    entry.second.request->ReleaseTexture(device);
    return true;
  });
}

void IconManagerImpl::ReleaseUnusedAfterNextFrame() {
  KVTx_corex::MutexLock lock(&mu_);
  prune_ = true;
}

void IconManagerImpl::ReleaseUnused(api::RenderingDevice* device) {
  // Nothing is being drawn here, so no current frame is spared; 0 only matches entries stamped
  // with frame 0.
  DropUnreferenced(device, /*keep_frame=*/0);
}

// Returns the icons that pass culling, nearest first, with their boxes in pixels. With a null
// device textures stay 0 but sprites are still requested, so picking can also start a download.
std::vector<IconManagerImpl::Placed>
IconManagerImpl::Place(const maps_shared::geom::Camera& message, float density,
                       api::RenderingDevice* device) {
  std::vector<Placed> placed;
  if (!Finite(message)) return placed;
  const model::Camera camera(message);
  std::vector<std::pair<api::IconHandle, api::IconOptions>> icons;
  {
    KVTx_corex::MutexLock lock(&mu_);
    // Options are copied so that the culling strategy and the platform services run without the
    // lock held. The handle beside each copy serves as identity only.
    for (const auto& icon : icons_) icons.emplace_back(icon.get(), *icon);
  }
  for (const auto& [handle, icon] : icons) {
    const math::Vector3d world =
        math::GlobeFromLngLatAlt({icon.longitude(), icon.latitude(), icon.altitude()});
    const std::array<double, 4> clip = ClipOf(camera, world);
    // At or behind the eye plane, dividing by w would fail or mirror the point onto the screen.
    const bool in_front = clip[3] > 0;
    const double ndc_x = in_front ? clip[0] / clip[3] : 0;
    const double ndc_y = in_front ? clip[1] / clip[3] : 0;
    if (!culling_->ShouldDraw(icon, message, ndc_x, ndc_y, in_front)) continue;
    // Reached only after culling, so icons out of view do not cause sprite requests.
    ImageRequest<api::IconSource>* sprite = Sprite(icon);
    const uint32_t texture = device != nullptr ? sprite->Texture(device) : 0;
    const api::Image* image = sprite->Settle();
    // An explicit size wins over the sprite's own, which lets an icon be hit before its sprite
    // arrives.
    double w = icon.has_size() ? icon.size().width() : (image ? image->width : 0);
    double h = icon.has_size() ? icon.size().height() : (image ? image->height : 0);
    // Without a size (no sprite yet) the icon has an empty box: on screen, but neither drawn
    // nor hit.
    if (!(w > 0 && h > 0)) w = h = 0;
    // A 32-pixel sprite at scale 1.5 and density 2 gets a box 96 pixels wide.
    w *= icon.scale() * density;
    h *= icon.scale() * density;
    const double sx = (ndc_x + 1) / 2 * camera.width();
    const double sy = (1 - ndc_y) / 2 * camera.height();
    // The anchor is a fraction of the box: with 0.5 across and 1 down, the bottom centre sits on
    // the projected point. If that point is at x = 600 and the box is 96 wide, left is 552.
    const double left = sx - icon.anchor_offset_x() * w;
    const double top = sy - icon.anchor_offset_y() * h;
    const auto& b = icon.icon_bounds();
    placed.push_back({handle,
                      (world - camera.eye_world()).Norm(),
                      left,
                      top,
                      left + w,
                      top + h,
                      texture,
                      {b.left(), b.top(), b.right(), b.bottom()}});
  }
  // Stability fixes the order of icons at equal distance: the one added first comes first, so it
  // is picked first and, as Draw runs backwards, painted last and on top.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.distance < b.distance; });
  return placed;
}

// Returns whether at least one icon was drawn; labels do not count by themselves. The device must
// not be null.
bool IconManagerImpl::Draw(api::RenderingDevice* device, const maps_shared::geom::Camera& message,
                           float density) {
  const std::vector<Placed> placed = Place(message, density, device);
  std::vector<api::IconHandle> rendered;
  const model::Camera camera(message);
  // Farthest first, so nearer icons cover them.
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    // A sprite the platform could not give (a URL no platform path downloads) stays undrawn.
    if (it->texture == 0 || it->right <= it->left) continue;
    api::IconOptions icon;
    {
      KVTx_corex::MutexLock lock(&mu_);
      // Deleted on another thread since it was placed.
      if (std::none_of(icons_.begin(), icons_.end(),
                       [&](const auto& own) { return own.get() == it->icon; })) {
        continue;
      }
      // Opacity, anchor and labels are read afresh, so an update made since Place shows in this
      // frame, while the box stays as placed.
      icon = *it->icon;
    }
    std::vector<api::MeshVertex> mesh;
    AddQuad(it->left, it->top, it->right, it->bottom, it->uv, camera, &mesh);
    device->DrawTriangles(it->texture, mesh, kIdentity, icon.opacity(), false);
    rendered.push_back(it->icon);
    // Recovers the anchor point from the box, so that labels hang from the same point on screen as
    // the icon: 552 + 96 * 0.5 is 600 again.
    const double x = it->left + (it->right - it->left) * icon.anchor_offset_x();
    const double y = it->top + (it->bottom - it->top) * icon.anchor_offset_y();
    for (const api::IconOptions::Label* label : {&icon.label(), &icon.sublabel()}) {
      if (!label->has_text()) continue;
      ImageRequest<api::Text>* request = TextImage(label->text());
      const uint32_t texture = request->Texture(device);
      // A label whose image is not ready is left out for this frame, and its icon is still drawn.
      if (texture == 0) continue;
      // A non-zero texture implies that the image has arrived, so Settle() is used without a null
      // check.
      const double w = request->Settle()->width * label->scale() * density;
      const double h = request->Settle()->height * label->scale() * density;
      const double left = x - label->anchor_text_x() * w;
      const double top = y - label->anchor_text_y() * h;
      mesh.clear();
      AddQuad(left, top, left + w, top + h, {0, 0, 1, 1}, camera, &mesh);
      device->DrawTriangles(texture, mesh, kIdentity, icon.opacity(), false);
    }
  }
  const bool any = !rendered.empty();
  bool prune;
  {
    KVTx_corex::MutexLock lock(&mu_);
    // The list is built aside and swapped in whole, so another thread never sees a half-drawn
    // frame. Its order is farthest first.
    rendered_ = std::move(rendered);
    prune = prune_;
  }
  // What this frame drew stays, even for an icon deleted meanwhile: its draw may still read it.
  if (prune) DropUnreferenced(device, frame_);
  // Must follow the pruning, which recognises this frame's entries by the current number.
  ++frame_;
  return any;
}

// Requests stay in the caches, so a later Draw goes on with them instead of asking the platform
// again.
void IconManagerImpl::ReleaseTextures(api::RenderingDevice* device) {
  for (auto& [id, held] : sprites_) held.request->ReleaseTexture(device);
  for (auto& [text, held] : labels_) held.request->ReleaseTexture(device);
}

std::vector<api::IconHandle> IconManagerImpl::MultiPick(const maps_shared::geom::Camera& camera,
                                                        float x, float y, float min_touch_size) {
  std::vector<api::IconHandle> hits;
  // Boxes are computed at density 1, so the touch point, the minimum size and the camera's screen
  // size must share that unit. Hits keep Place's order, nearest first.
  for (const Placed& p : Place(camera, 1, nullptr)) {
    // Without this, an icon with no size would be widened to the minimum below and become
    // touchable while invisible.
    if (p.right <= p.left) continue;
    // Small icons are widened about their centre to a box a finger can hit.
    const double cx = (p.left + p.right) / 2;
    const double cy = (p.top + p.bottom) / 2;
    // Each axis is widened separately: a 20 x 60 box with a minimum of 48 is hit up to 24 from its
    // centre across and 30 down.
    const double half_w = std::max<double>(p.right - p.left, min_touch_size) / 2;
    const double half_h = std::max<double>(p.bottom - p.top, min_touch_size) / 2;
    if (std::abs(x - cx) <= half_w && std::abs(y - cy) <= half_h) hits.push_back(p.icon);
  }
  return hits;
}

api::IconHandle IconManagerImpl::Pick(const maps_shared::geom::Camera& camera, float x, float y,
                                      float min_touch_size) {
  const std::vector<api::IconHandle> hits = MultiPick(camera, x, y, min_touch_size);
  // The first hit is the nearest icon, which Draw paints over the others.
  return hits.empty() ? nullptr : hits.front();
}

api::IconHandle IconManagerImpl::PickWithGeoidOffset(const maps_shared::geom::Camera& camera,
                                                     float x, float y, float min_touch_size,
                                                     double) {
  return Pick(camera, x, y, min_touch_size);
}

std::vector<api::IconHandle>
IconManagerImpl::MultiPickWithGeoidOffset(const maps_shared::geom::Camera& camera, float x, float y,
                                          float min_touch_size, double) {
  return MultiPick(camera, x, y, min_touch_size);
}

std::vector<api::IconHandle> IconManagerImpl::PickScreen(const maps_shared::geom::Camera& camera) {
  std::vector<api::IconHandle> out;
  // Unlike MultiPick, this keeps icons with an empty box, such as those still waiting for a
  // sprite.
  for (const Placed& p : Place(camera, 1, nullptr)) out.push_back(p.icon);
  return out;
}

void IconManagerImpl::SetCullingStrategy(std::unique_ptr<api::IconCullingStrategy> strategy) {
  // Null restores the default, which keeps the strategy non-null for Place.
  culling_ = strategy != nullptr ? std::move(strategy)
                                 : std::make_unique<api::DefaultIconCullingStrategy>();
}

std::vector<api::IconHandle> IconManagerImpl::RenderedIcons() {
  KVTx_corex::MutexLock lock(&mu_);
  // Returns a copy made under the lock, so the caller can walk it while other threads delete
  // icons; the handles in it may then go stale.
  return rendered_;
}

}  // namespace core
}  // namespace geo_imagery_viewer
