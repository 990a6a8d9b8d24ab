#include "platform/uikit/device.h"

#include "platform/uikit/accessibility.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace platform::uikit {
namespace {

struct DeviceState {
  std::mutex mutex;
  std::string system_version = "16.0";
  std::string model = "Phone";
  UserInterfaceIdiom idiom = UserInterfaceIdiom::kPhone;
  std::optional<std::string> identifier_for_vendor;
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

template <typename T>
T Read(T DeviceState::* field) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().*field;
}

template <typename T>
void Write(T DeviceState::* field, T value) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().*field = std::move(value);
}

}  // namespace

Device& Device::currentDevice() {
  static Device device;
  return device;
}

std::string Device::systemName() const {
  return "Linux";
}
std::string Device::systemVersion() const {
  return Read(&DeviceState::system_version);
}
std::string Device::model() const {
  return Read(&DeviceState::model);
}
UserInterfaceIdiom Device::userInterfaceIdiom() const {
  return Read(&DeviceState::idiom);
}

std::string Device::name() const {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

void Device::setSystemVersion(std::string version) {
  Write(&DeviceState::system_version, std::move(version));
}
void Device::setModel(std::string model) {
  Write(&DeviceState::model, std::move(model));
}
void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  Write(&DeviceState::idiom, idiom);
}
std::optional<std::string> Device::identifierForVendor() const {
  return Read(&DeviceState::identifier_for_vendor);
}
void Device::setIdentifierForVendor(std::optional<std::string> identifier) {
  Write(&DeviceState::identifier_for_vendor, std::move(identifier));
}

Screen& Screen::mainScreen() {
  static Screen screen({390, 844}, 3, UserInterfaceIdiom::kUnspecified);
  return screen;
}

Screen::Screen(ScreenSize bounds, double scale, UserInterfaceIdiom idiom)
    : bounds_(bounds), scale_(scale), idiom_(idiom) {}

double Screen::scale() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scale_;
}
ScreenSize Screen::bounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bounds_;
}
void Screen::setScale(double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  scale_ = scale;
}
void Screen::setBounds(ScreenSize bounds) {
  std::lock_guard<std::mutex> lock(mutex_);
  bounds_ = bounds;
}
ContentSizeCategory Screen::preferredContentSizeCategory() const {
  return ContentSizeCategoryFromName(PreferredContentSizeCategory());
}
std::shared_ptr<const TraitCollection> Screen::traitCollection() const {
  return TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithDisplayScale(scale()),
       TraitCollection::traitCollectionWithPreferredContentSizeCategory(
           preferredContentSizeCategory()),
       TraitCollection::traitCollectionWithUserInterfaceIdiom(
           idiom_ != UserInterfaceIdiom::kUnspecified
               ? idiom_
               : Device::currentDevice().userInterfaceIdiom())});
}
void Screen::setPreferredContentSizeCategory(ContentSizeCategory category) {
  if (category == ContentSizeCategory::kUnspecified) return;
  SetPreferredContentSizeCategory(ContentSizeCategoryName(category));
}

}  // namespace platform::uikit
