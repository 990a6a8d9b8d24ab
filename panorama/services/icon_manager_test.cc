// The icon manager over a recording engine icon manager: one wrapper per engine icon, picking
// scaled into engine pixels, labels converted or withheld, and teardown once the host is gone.

#include "panorama/services/icon_manager.h"
#include "panorama/services/recording_icon_manager_test_util.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

#include <doctest/doctest.h>

namespace kvt_icon_manager_test {

namespace api = geo_imagery_viewer::api;

using panorama_services_testing::Host;
using panorama_services_testing::RecordingIconManager;

TEST_CASE("discard deletes once; picks at scale 2 double coordinates and touch size") {
  auto host = std::make_shared<Host>();
  auto manager = IVIconManager::initWithHost(host);
  auto icon = manager->addIconWithLatitude(1, 2, 3, "sprite");
  REQUIRE(icon != nullptr);
  CHECK(manager->addIconWithLatitude(1, 2, 3, "refused") == nullptr);
  CHECK(manager->allIcons()->size() == 1);

  host->engine.picked = icon->nativeHandleForManager();
  CHECK(manager->pickIconAtPoint({10, 20}, 48) == icon);
  CHECK(host->engine.pick.x == 20);
  CHECK(host->engine.pick.y == 40);
  CHECK(host->engine.pick.touch == 96);
  CHECK(host->engine.pick.geoid == 51.5);

  // Icons the engine knows but this manager did not make are skipped.
  api::IconOptions foreign;
  host->engine.picked = &foreign;
  CHECK(manager->pickIconAtPoint({10, 20}, 48) == nullptr);
  host->engine.multiPicked = {&foreign, icon->nativeHandleForManager()};
  CHECK(manager->pickAllIconsAtPoint({0, 0}, 48) ==
        std::vector<std::shared_ptr<IVIconHandle>>{icon});

  icon->discard();
  icon->discard();
  CHECK(host->engine.deletions == 1);
  CHECK(icon->isEmpty());
  CHECK(manager->allIcons()->empty());
  icon->setOpacity(0.5f);  // an empty handle sends nothing
  CHECK(host->engine.updates.empty());
}

TEST_CASE("setters send only their own fields; labels are converted or withheld") {
  auto host = std::make_shared<Host>();
  auto manager = IVIconManager::initWithHost(host);
  auto icon = manager->addIconWithLatitude(1, 2, 3, uint64_t{7});
  icon->setType(4);
  icon->setOpacity(0.5f);
  CHECK(icon->type() == 4);
  CHECK(icon->opacity() == 0.5f);
  icon->setBoundsTop(0.1, 0.2, 0.3, 0.4);
  REQUIRE(host->engine.updates.size() == 3);
  CHECK_FALSE(host->engine.updates[2].has_opacity());
  CHECK(host->engine.updates[2].icon_bounds().right() == 0.4);

  auto label = QWIconOptions_Label::create();
  label->text()->setText("Café");
  label->setAnchorTextY(0.75f);
  icon->setLabel(label.get());
  REQUIRE(host->engine.updates.size() == 4);
  CHECK(host->engine.updates[3].label().text().text() == "Café");
  CHECK(host->engine.updates[3].label().anchor_text_y() == 0.75f);

  icon->setLabel(QWIconOptions_Label::create().get());  // no bytes: nothing sent
  CHECK(host->engine.updates.size() == 4);
  icon->setSublabel(nullptr);  // clears: present and empty
  REQUIRE(host->engine.updates.size() == 5);
  CHECK(host->engine.updates[4].has_sublabel());
  CHECK_FALSE(host->engine.updates[4].sublabel().has_text());
}

TEST_CASE("once the host is gone, every handle is empty and nothing reaches an engine") {
  auto host = std::make_shared<Host>();
  auto manager = IVIconManager::initWithHost(host);
  auto first = manager->addIconWithLatitude(1, 2, 3, "a");
  auto second = manager->addIconWithLatitude(1, 2, 3, "b");
  CHECK(first->getIconManager() == manager);
  host.reset();
  CHECK_FALSE(manager->allIcons().has_value());
  CHECK(first->isEmpty());
  CHECK(second->isEmpty());
  CHECK(manager->addIconWithLatitude(1, 2, 3, "c") == nullptr);
  CHECK(manager->pickIconAtPoint({0, 0}, 48) == nullptr);
  CHECK(manager->pickScreenIcons().empty());

  // A handle whose manager went is empty at its next use.
  auto host2 = std::make_shared<Host>();
  auto manager2 = IVIconManager::initWithHost(host2);
  auto orphan = manager2->addIconWithLatitude(1, 2, 3, "d");
  manager2.reset();
  CHECK(orphan->isEmpty());
  CHECK(orphan->getIconManager() == nullptr);
}

}  // namespace kvt_icon_manager_test
