#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/interfaces/panorama.h"
#include "sdk/interfaces/provider_slot.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdlib>

using platform::foundation::DeadlineAfter;
using platform::foundation::Error;
using platform::foundation::RunLoop;

namespace {
// The longest the run loop may wait for the handlers; a timeout shows up as a failed check instead
// of a hang.
constexpr auto kPatience = std::chrono::seconds(10);

// `called` tells a handler that has not run from one that ran, since `reply` and `error` are empty
// before the call too.
struct Outcome {
  bool called = false;
  ZRCRef<KVTx_ZRCMessage> reply;
  std::optional<Error> error;
};

// The handler keeps a reference to `outcome`, so the caller's `Outcome` must outlive the request
// and a handler call still queued. The result is null when no network provider is installed, and
// then the handler never runs.
std::shared_ptr<KVTDASHProtobufferRequest> MakeRequest(Outcome& outcome) {
  return KVTDASHProtobufferRequest::requestWithID(
      75, KVTx_RNVClientParametersRequestProto::create(),
      &KVTx_RNVClientParametersResponseProto::kZRCClass, nullptr, platform::dispatch::Queue::main(),
      [&outcome](ZRCRef<KVTx_ZRCMessage> reply, const std::optional<Error>& error) {
        outcome.called = true;
        outcome.reply = std::move(reply);
        outcome.error = error;
      });
}
}  // namespace

TEST_CASE("class methods without an installed provider give nothing and report it") {
  // In a child: a report fixes the process's test-environment answer.
  const auto child = kvt_testing::RunInChild([] {
    Outcome outcome;
    // The chain stops at the first unexpected result, so exit code 1 says that a call gave
    // something but not which one.
    const bool nothing = KVTInstalledNetworkProvider() == nullptr &&
                         MakeRequest(outcome) == nullptr &&
                         KVTDASHClientState::defaultState() == nullptr &&
                         KVTCellNetworkTypeForRadioType("LTE") == 0 &&
                         KVTZoomTableQuadTree::quadTreeWithPaintTemplates(nullptr, true) == nullptr;
    // Without exit handlers: a leak check in a forked child sees the parent's threads' memory.
    std::_Exit(nothing ? 0 : 1);
  });
  // The child's standard error is the failure message, because the exit code alone explains
  // little.
  CHECK_MESSAGE(child.exit_code == 0, child.err);
  // This program never installs the kit's providers, as a host that forgets the call: standard
  // error gets one plain line naming the call and its header, once, and no check's report.
  CHECK(child.err ==
        "KVTInstallKitProviders() was not called: a host calls it once, before the first "
        "KVTServices call (kit/KVTKitProviders.h).\n");
}

TEST_CASE("a provider missing after the kit's providers were installed is reported as a fault") {
  const auto child = kvt_testing::RunInChild([] {
    // Only the note is made; no provider is installed. That moves the process past the reminder
    // about the missing call, so the next lookup that needs a provider reports a fault. The note
    // is process-wide state, which is why it stays in a child.
    KVTNoteKitProvidersInstalled();
    const bool nothing = KVTInstalledNetworkProvider() == nullptr &&
                         KVTZoomTableQuadTree::quadTreeWithPaintTemplates(nullptr, true) == nullptr;
    std::_Exit(nothing ? 0 : 1);
  });
  CHECK_MESSAGE(child.exit_code == 0, child.err);
  CHECK(child.err.find("No tiles provider is installed for a zoom-table quad tree.") !=
        std::string::npos);
  // `npos` means not found: the reminder must be absent once the install call has been noted.
  CHECK(child.err.find("KVTInstallKitProviders") == std::string::npos);
}

TEST_CASE("without the optional panorama provider the makers give nothing and print nothing") {
  const auto child = kvt_testing::RunInChild([] {
    // The flag reads 0 here, the same value as a stored 0, so a caller can't tell a missing
    // provider from that.
    const bool nothing = KVTInstalledPanoramaProvider() == nullptr &&
                         KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() == 0 &&
                         KVTMobileMapsPhotoService::initWithFetcher(nullptr, nullptr) == nullptr;
    std::_Exit(nothing ? 0 : 1);
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err == "");
}

TEST_CASE("the stand-in connection queues requests that the test answers or fails on the "
          "handler queue") {
  // Must come before the first `MakeRequest`, which gives null without a provider.
  KVTScopedNetworkProvider scoped;
  auto connection = std::make_shared<KVTTestDASHConnection>();
  Outcome answered, failed, garbled;
  // A request sent while suspended is held back and not counted. The count is 0 here, then 3 after
  // resuming: the held request plus the two sent later.
  connection->suspendSending();
  connection->sendRequest(MakeRequest(answered));
  CHECK(connection->pendingRequestCount() == 0);
  connection->resumeSending();
  connection->sendRequest(MakeRequest(failed));
  connection->sendRequest(MakeRequest(garbled));
  // Stops the case on a wrong count, because the later takes are dereferenced without a null
  // check.
  REQUIRE(connection->pendingRequestCount() == 3);

  // Requests come out in sending order, so the three takes match `answered`, `failed` and
  // `garbled`.
  auto first = connection->takeProtobufferRequest();
  REQUIRE(first != nullptr);
  CHECK(first->requestID() == 75);
  CHECK(first->responseProtoClass() == &KVTx_RNVClientParametersResponseProto::kZRCClass);
  first->answer(KVTx_RNVClientParametersResponseProto::create());
  CHECK_FALSE(answered.called);  // never inline
  connection->takeProtobufferRequest()->fail(Error(kKVTDASHConnectionErrorDomain, 100));
  // Raw bytes go through parsing; these don't parse as the response class, so the handler gets
  // error 101 in place of a reply.
  connection->takeProtobufferRequest()->answerWithData("\xff\xff");
  // Three requests were sent and three taken, so a fourth take finds nothing.
  CHECK(connection->takeRequest() == nullptr);

  CHECK(
      RunLoop::main()->runUntil([&] { return answered.called && failed.called && garbled.called; },
                                DeadlineAfter(kPatience)));
  CHECK(answered.reply != nullptr);
  CHECK_FALSE(answered.error.has_value());
  CHECK(failed.reply == nullptr);
  CHECK(failed.error == Error(kKVTDASHConnectionErrorDomain, 100));
  CHECK(garbled.error == Error(kKVTDASHConnectionErrorDomain, 101));
}

TEST_CASE("the stand-in monitor reports the type the test sets and posts lost and found") {
  auto monitor = std::make_shared<KVTTestNetworkMonitor>();
  monitor->setNetworkType(3);
  CHECK(monitor->networkType() == 3);
  std::vector<std::string> seen;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Observing with the monitor as the sender keeps notifications from other monitors out of
  // `seen`.
  auto lost = center->addObserver(kKVTNetworkMonitoringNetworkLost, monitor.get(),
                                  [&](const auto& n) { seen.push_back(n.name); });
  auto found = center->addObserver(kKVTNetworkMonitoringNetworkFound, monitor.get(),
                                   [&](const auto& n) { seen.push_back(n.name); });
  monitor->postNetworkLost();
  monitor->postNetworkFound();
  // Both observers refer to the local `seen`, so they must be gone before it is.
  center->removeObserver(lost);
  center->removeObserver(found);
  CHECK(seen == std::vector<std::string>{kKVTNetworkMonitoringNetworkLost,
                                         kKVTNetworkMonitoringNetworkFound});
}

TEST_CASE("stand-in tile objects record what built them") {
  KVTScopedTilesProvider scoped;
  auto tree = KVTZoomTableQuadTree::quadTreeWithPaintTemplates(nullptr, true);
  // The cast reaches `record`, which the interface type does not offer.
  auto copy =
      std::dynamic_pointer_cast<KVTTestZoomTableQuadTree>(tree->copyWithPaintTemplates(nullptr));
  REQUIRE(copy != nullptr);
  CHECK(copy->record.builtBy == "copyWithPaintTemplates");
  CHECK(copy->record.copiedFrom == tree);
  // The copy call takes no such flag; the true value comes from the source tree.
  CHECK(copy->usePaintZoomTableForAllTypes());

  // Affects only trees built from a proto; the paint-template maker ignores it.
  scoped.provider().refuseZoomProgressions = true;
  CHECK(KVTZoomTableQuadTree::quadTreeWithProto(nullptr, nullptr, false) == nullptr);

  auto table = KVTTileTypeExpirations::expirationsWithExpirationsProto(
      KVTx_RNVTileTypeExpirationParametersProto::create());
  auto updated = std::dynamic_pointer_cast<KVTTestTileTypeExpirations>(
      table->copyWithVectorMapsParametersProto(nullptr));
  REQUIRE(updated != nullptr);
  CHECK(updated->record.builtBy == "copyWithVectorMapsParametersProto");
  // Following `copiedFrom` one step leads to the original table, so the whole chain of builders
  // can be checked.
  CHECK(updated->record.copiedFrom->record.builtBy == "expirationsWithExpirationsProto");
}
