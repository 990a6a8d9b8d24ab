// The tile services as the kit wires them, against the local map-data service: the registrar the
// tiles provider makes answers real DASH tile services, whose batches the network provider's
// batch request carries on a real DASH connection. The service's log shows what it decoded of
// each batch. The kit's own vector provider unpacks what the server sent.

#include "kit/KVTKitProviders.h"
#include "Vector/base/KVTVectorTile.h"
#include "network/dash/KVTDASHClientDescriptionImpl.h"
#include "network/dash/KVTDASHClientStateImpl.h"
#include "network/dash/KVTDASHConnectionImpl.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/object_array.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTStyledVectorMapTileService.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileType.h"
#include "tiles/dash_tile_service_test_support.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace kvt_kit_tile_services_test {

// SDK parameters whose direct-to-paint switch the test sets (the kit's is decided once per
// process), and which take the groups the test hands them.
class SwitchedParameters final : public KVTAPIClientParameters {
 public:
  explicit SwitchedParameters(Private key) : KVTAPIClientParameters(key) {}
  static std::shared_ptr<SwitchedParameters> make(bool direct) {
    auto parameters = makeWithStoragePath<SwitchedParameters>(std::nullopt);
    // Set only after construction, so anything that asks while the object is being made still sees
    // false.
    parameters->direct_ = direct;
    return parameters;
  }
  bool useDirectToPaint() override { return direct_; }

  // A paint template for the type, so that its requests may start in direct-to-paint mode.
  void addTemplate(const KVTTileType& type) {
    REQUIRE(updateTypedParamGroup(
        kvt_dash_tile_service_test_support::PaintTemplateGroup(type, std::nullopt).get()));
  }

 private:
  bool direct_ = false;
};

// Hands the connection the same description object on every call, so nothing about the client
// varies between requests.
class Descriptions final : public KVTDASHClientDescriptionConfiguration {
 public:
  explicit Descriptions(std::shared_ptr<KVTDASHClientDescription> description)
      : description_(std::move(description)) {}
  std::shared_ptr<KVTDASHClientDescription> clientDescription() override { return description_; }

 private:
  std::shared_ptr<KVTDASHClientDescription> description_;
};

class ServerAt final : public KVTDASHConnectionServerConfiguration {
 public:
  explicit ServerAt(std::string url) : url_(std::move(url)) {}
  std::optional<std::string> serverURL() const override { return url_; }

 private:
  std::string url_;
};

// Statuses a tile request got, in order, and its last tile.
class Answers {
 public:
  KVTTileCallback callback() {
    // The callback holds a bare pointer to this object, so an Answers must outlive the request it
    // was given to.
    return [this](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr&,
                  int32_t status, const KVTModelTile& tile) {
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_.push_back(status);
      // A status that comes without a tile leaves the earlier tile in place, so the order of
      // statuses does not lose it.
      if (tile != nullptr) tile_ = tile;
    };
  }
  bool final() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Statuses 1, 4 and 5 end the wait. A 3 does not: the requests below get it first and their
    // outcome after it, as in "3 1" or "3 4".
    return std::any_of(statuses_.begin(), statuses_.end(),
                       [](int32_t s) { return s == 1 || s == 4 || s == 5; });
  }
  std::vector<int32_t> statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  KVTModelTile tile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tile_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> statuses_;
  KVTModelTile tile_;
};

// Wires the registrar, the DASH connection and the stores together around the shared local server.
// The providers and the tile key it installs belong to the whole process, so two fixtures must not
// overlap; the destructor puts the earlier providers back and clears the key.
struct Fixture {
  // `ravudVuvIzar`: the map-core switch the sets read when they are made.
  Fixture(bool direct, bool ravudVuvIzar) {
    REQUIRE(server != nullptr);
    // The server is shared, so its state is reset first: the tests count logged requests exactly
    // and would otherwise see those of an earlier fixture. Integer division accepts any 2xx
    // status, for example 204 / 100 == 2.
    REQUIRE(server->control("POST", "reset").status / 100 == 2);
    KVTInstallKitProviders();
    // Start-up's path: the build's stored key through the installed tiles provider.
    const auto key = KVTTileKeyFromHex(KVT_TILE_KEY);
    REQUIRE(key.has_value());
    KVTInstalledTilesProvider()->loadTileKey(key->data(), key->size());
    KVTBindVirtualTime(registry, scheduler);
    // The parameters are handed their groups by the test, never fetched.
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    parameters = SwitchedParameters::make(direct);
    auto vuvIzar = KVTx_RNVParameterGroupProto::create();
    vuvIzar->setType(static_cast<RNVParameterGroupProto_Type>(237));
    vuvIzar->vuvIzarParameters()->setEnableRavudVuvIzar(ravudVuvIzar);
    auto vuvIzarGroup = KVTVuvIzarParameters::init();
    REQUIRE(vuvIzarGroup->updateParameterGroupWithProto(vuvIzar.get()));
    // Has to be bound before DefaultSet() is called, because a set made earlier would have read
    // the switch without this group.
    registry.bindInstance(&SRLGenerated_KVTVuvIzarParameters_API, vuvIzarGroup);

    // The defaults directory is redirected before the suite is opened, so the cookie stored below
    // lands in this fixture's temporary folder and not among the user's own settings.
    platform::foundation::UserDefaults::setDirectory(dir.path());
    auto state = KVTDASHClientStateImpl::initWithDefaults(
        platform::foundation::UserDefaults::initWithSuiteName("kit-tiles"));
    state->updateUserCookie(0x1234);
    // Token bit 2 alone: no client token, and the anonymous cookie is not required.
    auto description = KVTDASHClientDescriptionImpl::initWithLanguages(
        {"en-US"}, 4, 3, "iOS-AppStore", "9.1.0", "core-1", "", 1, "test-key", 2, 3);
    connection = KVTDASHConnectionImpl::initWithCellularInfo(
        nullptr, std::make_shared<Descriptions>(description),
        std::make_shared<ServerAt>(server->url()), fetchers, scheduler->clock(), state);

    // A minimal bundle is made by hand: the folder has to exist before the model is copied in, and
    // the copy takes the name KVTCacheStorage.momd whatever the source file is called.
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    // Both stores share one model and one parent folder and are told apart by name alone: the name
    // "Tiles" gives a folder called KVTCacheStorage-Tiles.
    const auto store = [&](const char* name) {
      return KVTCacheStorageDescriptor::initWithName(
          name, platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
    };
    registrar = KVTTileServiceRegistrar::initWithFetcherService(
        fetchers, connection, parameters, store("Tiles"), store("Objects"), scheduler->clock(),
        nullptr, nullptr);
    REQUIRE(registrar != nullptr);
  }
  ~Fixture() {
    // Lets open streams finish while the main queue still runs, before the key and the providers
    // they may rely on are taken away. The zero timeout makes each call a poll, and the waiting is
    // done by PumpUntil. Its result is ignored, so teardown goes on even if the bound is reached.
    PumpUntil([this] { return connection->waitOnCurrentStreamingConnectionsWithTimeout(0); });
    kvtcore::cachestorage::KVTTileCryptImpl::ClearKey();
    KVTSetVectorTileProvider(previousTiles);
    KVTSetTilesProvider(previousTilesProvider);
    KVTSetNetworkProvider(previousNetwork);
  }

  std::shared_ptr<KVTSDKTileServices> DefaultSet() {
    // The cast doubles as a check that the registrar made the SDK's own kind of set.
    auto set = std::dynamic_pointer_cast<KVTSDKTileServices>(registrar->defaultTileServices());
    REQUIRE(set != nullptr);
    return set;
  }

  // Replies finish through the main queue: it is pumped while waiting, within a bound.
  static bool PumpUntil(const std::function<bool()>& done) {
    // The bound is in real time, not on the fixture's virtual clock, so a request that never
    // finishes still ends the wait after 60 seconds.
    const auto deadline = platform::foundation::DeadlineAfter(std::chrono::seconds(60));
    auto loop = platform::foundation::RunLoop::main();
    while (!done()) {
      // Asks once more at the deadline, so a condition met during the last turn of the loop counts
      // as success.
      if (platform::foundation::Clock::now() >= deadline) return done();
      // Each turn lasts 10 ms at most, so that done() is asked again even when nothing arrives on
      // the main queue, and the last turn does not run past the deadline.
      loop->runOnce(
          std::min(deadline, platform::foundation::DeadlineAfter(std::chrono::milliseconds(10))));
    }
    return true;
  }

  // The statuses of one request, e.g. "3 1"; `answers` keeps its tile.
  std::string Request(KVTDASHTileService& service, const KVTTileCoordsPtr& coords,
                      Answers& answers) {
    service.requestTile(coords, target, answers.callback());
    // The condition has a side effect: every poll moves the virtual clock on by 10 ms, so how far
    // it has gone by the end depends on how many polls were needed.
    REQUIRE(PumpUntil([&] {
      // The paint path leaves on the virtual clock, 10 ms after its batch opened.
      scheduler->advance(10);
      return answers.final();
    }));
    std::string out;
    for (int32_t status : answers.statuses()) {
      out += (out.empty() ? "" : " ") + std::to_string(status);
    }
    return out;
  }

  // The service's log of map-tile requests (DASH request 108) as one string without spaces.
  std::vector<std::string> MapTileRequestsLogged() {
    const auto reply = server->control("GET", "requests");
    REQUIRE(reply.status == 200);
    // Dropping all whitespace lets the tests search for exact JSON fragments however the server
    // lays out its log.
    const std::string flat = std::regex_replace(reply.body, std::regex(R"(\s+)"), "");
    std::vector<std::string> found;
    for (size_t at = flat.find(R"({"id":108,)"); at != std::string::npos;
         at = flat.find(R"({"id":108,)", at + 1)) {
      // An entry runs from its own id up to the next object that starts with an id, of whatever
      // number. For the last entry that search gives npos, and substr then cuts at the end of the
      // text.
      found.push_back(flat.substr(at, flat.find(R"({"id":)", at + 1) - at));
    }
    return found;
  }

  // These three initialisers run before the constructor's body, so they hold the providers that
  // were there before the kit's were installed. Assigning them after the install would make the
  // destructor restore the wrong ones.
  std::shared_ptr<KVTNetworkProvider> previousNetwork = KVTInstalledNetworkProvider();
  std::shared_ptr<KVTTilesProvider> previousTilesProvider = KVTInstalledTilesProvider();
  std::shared_ptr<KVTVectorTileProvider> previousTiles =
      KVTInstalledVectorTileProvider();
  // Not owned here: the shared server outlives the fixture, and the constructor stops the test if
  // it is null.
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  kvt_testing::TempDirectory dir;
  // Members are destroyed in reverse order, so the registrar and the connection are released
  // before the scheduler, this registry and the temporary folder they were set up with.
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestTaskScheduling> scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());
  std::shared_ptr<SwitchedParameters> parameters;
  std::shared_ptr<KVTTestSessionFetcherService> fetchers =
      std::make_shared<KVTTestSessionFetcherService>();
  std::shared_ptr<KVTDASHConnection> connection;
  std::shared_ptr<KVTTileServiceRegistrar> registrar;
  std::shared_ptr<void> target = std::make_shared<int>(0);
};

}  // namespace kvt_kit_tile_services_test

namespace kts = kvt_kit_tile_services_test;

TEST_CASE("the kit's registrar answers DASH tile services whose tiles come from the server" *
          doctest::test_suite("loopback")) {
  // doctest runs the whole case again for each subcase, so each one gets its own fixture and
  // starts with an emptied request log.
  kts::Fixture f(false, false);
  auto set = f.DefaultSet();

  SUBCASE("a vector type: the styled base-map service, its request as the server decoded it") {
    auto service = std::dynamic_pointer_cast<KVTStyledVectorMapTileService>(
        set->tileServiceForTileType(KVTTileTypeBase()));
    REQUIRE(service != nullptr);
    kts::Answers answers;
    CHECK(f.Request(*service, KVTTileCoords::initWithZoom(3, 4, 3), answers) == "3 1");
    const KVTTile* tile = KVTTileFromObject(answers.tile().get());
    REQUIRE(tile != nullptr);
    CHECK(tile->coords()->zoom() == 3);
    const auto* vector = dynamic_cast<const KVTVectorTile*>(answers.tile().get());
    REQUIRE(vector != nullptr);
    // A tile object alone would not show that the payload was unpacked; having features does.
    CHECK_FALSE(vector->features().empty());
    CHECK(tile->versionID().has_value());
    const auto logged = f.MapTileRequestsLogged();
    REQUIRE(logged.size() == 1);
    // Coordinates are given as zoom, x, y, and here they reach the server unchanged: (3, 4, 3) is
    // logged as x 4, y 3, zoom 3.
    CHECK(logged[0].find(R"("tileIndexX":4,"tileIndexY":3,"zoomLevel":3)") != std::string::npos);
    CHECK(logged[0].find(R"("tileFormatArray":[0,20])") != std::string::npos);
    CHECK(logged[0].find(R"("textSize":1)") != std::string::npos);
    CHECK(logged[0].find(R"("paramArray":[{"key":"smartmaps"}])") != std::string::npos);
  }
  SUBCASE("a raster type: the plain service asks one zoom deeper for 256-pixel tiles") {
    auto service = std::dynamic_pointer_cast<KVTDASHTileService>(
        set->tileServiceForTileType(KVTTileTypeSatellite()));
    REQUIRE(service != nullptr);
    // The styled service is itself a DASH tile service, so the cast above would accept it too;
    // this check is what shows that the type got the plain one.
    CHECK(std::dynamic_pointer_cast<KVTStyledVectorMapTileService>(service) == nullptr);
    kts::Answers answers;
    CHECK(f.Request(*service, KVTTileCoords::initWithZoom(2, 1, 1), answers) == "3 1");
    const KVTTile* tile = KVTTileFromObject(answers.tile().get());
    REQUIRE(tile != nullptr);
    // The deeper zoom exists only in the request: the tile handed back keeps the zoom that was
    // asked for.
    CHECK(tile->coords()->zoom() == 2);
    const auto logged = f.MapTileRequestsLogged();
    REQUIRE(logged.size() == 1);
    // Only the zoom differs from the coordinates asked for: (2, 1, 1) is logged with zoom 3, while
    // x and y stay 1 and are not doubled.
    CHECK(logged[0].find(R"("tileIndexX":1,"tileIndexY":1,"zoomLevel":3)") != std::string::npos);
    CHECK(logged[0].find(R"("tileFormatArray":[0,2,3,5])") != std::string::npos);
  }
}

TEST_CASE("with the map-core switch on, a direct-to-paint type without paint service sends its "
          "batch on the DASH connection" *
          doctest::test_suite("loopback")) {
  for (const bool ravudVuvIzar : {false, true}) {
    CAPTURE(ravudVuvIzar);
    // Built inside the loop, so the first run's providers, key and switch are gone before the
    // second run installs its own.
    kts::Fixture f(true, ravudVuvIzar);
    f.parameters->addTemplate(*KVTTileTypeSatellite());
    auto set = f.DefaultSet();
    // Shows that the switch reached the set, so the outcomes below can be put down to it.
    CHECK(set->isUsingRavudVuvIzar() == ravudVuvIzar);
    auto service = std::dynamic_pointer_cast<KVTDASHTileService>(
        set->tileServiceForTileType(KVTTileTypeSatellite()));
    REQUIRE(service != nullptr);
    // The mask is reduced to a bool before comparing, so the flag must be present with the switch
    // on and absent with it off.
    CHECK(((service->serviceFlags() & kKVTTileServiceFlagNoPaintService) != 0) == ravudVuvIzar);
    kts::Answers answers;
    const std::string statuses = f.Request(*service, KVTTileCoords::initWithZoom(2, 1, 1), answers);
    if (ravudVuvIzar) {
      // Nobody takes it on the paint path: it reaches the server on the connection.
      CHECK(statuses == "3 1");
      CHECK(f.MapTileRequestsLogged().size() == 1);
    } else {
      // The paint service has no server in these parameters: the batch fails there, and never
      // reaches the connection.
      CHECK(statuses == "3 4");
      // The log was reset when this run's fixture was made, so an empty one means that this
      // request never arrived.
      CHECK(f.MapTileRequestsLogged().empty());
    }
  }
}
