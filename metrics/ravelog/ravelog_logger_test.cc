/*
 * Logs events through the real writer into a temporary home directory and checks what reaches the
 * disk: records, context, boot count, sampling, file sizes and modes. LogFixture finds the one
 * context directory, puts its event files in order and decodes them with a Python script that
 * shares no code with the writer. A test logs, calls waitForPendingWrites and only then reads,
 * because the files are sure to hold its events only after that call. The home directory, umask,
 * device identifier, resource limits and time zone belong to the whole process, so tests restore
 * what they change, or do the work in a child or fresh process.
 */
#include "metrics/flags/fixed_log_stack_flags.h"
#include "metrics/ravelog/boot_count.h"
#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/locale.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/experiments_and_configs.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "testing/fresh_process.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kvt_ravelog_logger_test {

namespace fs = std::filesystem;

// A reader written apart from the writer: varint length, then that many bytes; one line of hex
// per event, and a failure for a truncated frame.
constexpr char kReader[] = R"(
import sys
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    i = 0
    while i < len(data):
        n = shift = 0
        while True:
            b = data[i]; i += 1
            n |= (b & 0x7f) << shift; shift += 7
            if b < 0x80: break
        if i + n > len(data): sys.exit('truncated frame in ' + path)
        print(data[i:i + n].hex()); i += n
)";

// Undoes the reader's hex line two digits at a time, so "0aff" gives the bytes 0x0a and 0xff. An
// empty line gives an empty string, a trailing odd digit is ignored, and a pair that does not
// start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct LogFixture {
  // Declare the fixture before the logger in a test: locals are destroyed in reverse order, so the
  // logger closes its last file while this directory object is still alive.
  kvt_testing::TempDirectory home;
  LogFixture() {
    platform::foundation::FileManager::setHomeDirectory(home.path());
    KVTx_RVQRavelogLogger::useLocalCachesDirectory();
  }
  // The single context directory of the writer's files.
  fs::path ContextDirectory() const {
    // Only directories count, since plain files such as "bootcount" lie beside them. Finding none
    // means nothing was written, and finding two means the events were split between contexts;
    // either ends the test. A test that may drop every event therefore has to walk the log
    // directory itself.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(KVTx_RVQRavelogLogger::logDirectory())) {
      if (entry.is_directory()) found.push_back(entry.path());
    }
    REQUIRE(found.size() == 1);
    return found[0];
  }
  // Closed files in the order they were closed, then the writers' open files.
  static std::vector<fs::path> EventFiles(const fs::path& directory) {
    // The number comes first in the pair, so sorting follows the closing order and not the
    // directory listing, whose order is unspecified. Names that are neither closed nor open event
    // files, such as "context", are skipped. Open files keep their listing order, so the result is
    // fully ordered only with at most one open file.
    std::vector<std::pair<uint64_t, fs::path>> closed;
    std::vector<fs::path> open;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (const auto number = ravelog_event_files::ClosedFileNumber(name)) {
        closed.emplace_back(*number, entry.path());
      } else if (ravelog_event_files::IsOpenFileName(name)) {
        open.push_back(entry.path());
      }
    }
    std::sort(closed.begin(), closed.end());
    std::vector<fs::path> files;
    for (auto& [number, path] : closed) files.push_back(std::move(path));
    files.insert(files.end(), open.begin(), open.end());
    return files;
  }
  // The events of the files in order, as the outside reader sees them.
  static std::vector<ZRCRef<KVTx_WZRPLogEvent>> ReadBack(const std::vector<fs::path>& files) {
    // With "-c" the script's own arguments start at sys.argv[1], so the file paths follow
    // directly. An empty list of files prints nothing and gives no events.
    std::vector<std::string> argv = {"python3", "-c", kReader};
    for (const auto& file : files) argv.push_back(file.string());
    const auto result = kvt_testing::RunProgram(argv);
    REQUIRE_MESSAGE(result.exited, result.err);
    // A frame cut short makes the script exit with a failure code and its message on standard
    // error, which is then shown here. Damaged files thus fail the test and do not merely yield
    // fewer events.
    REQUIRE_MESSAGE(result.exit_code == 0, result.err);
    std::vector<ZRCRef<KVTx_WZRPLogEvent>> events;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      std::optional<platform::foundation::Error> error;
      auto event = KVTx_WZRPLogEvent::parseFromData(FromHex(line), &error);
      REQUIRE(event);
      events.push_back(event);
    }
    return events;
  }
};

// Builds the writer that most tests share. Only the log source varies: it is recorded in the
// context and selects the sampling rules flag. The tier of 1 and the compliance provider are fixed
// here, and the first test expects to find both again in what was written.
std::shared_ptr<KVTx_RVQRavelogLogger> MakeLogger(int32_t source) {
  auto configuration = KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(source);
  configuration->setQosTier(1);
  configuration->setLoggerLevelComplianceDataProvider(
      KVTMapsProductComplianceDataProvider::create());
  return KVTx_RVQRavelogLogger::initWithConfiguration(configuration);
}

TEST_CASE("an outside reader reads back exactly the logged events, with their context") {
  LogFixture fixture;
  auto logger = MakeLogger(42);
  for (int code = 1; code <= 3; ++code) {
    auto payload = KVTx_RXKCCounters::create();
    // The payload is derived from the code (100, 200, 300), so a payload attached to the wrong
    // event shows up as well as a lost or reordered event.
    payload->setUptimeMillis(code * 100);
    auto event = logger->newEvent();
    event->setEventCode(code);
    event->setExtension(payload);
    // Each event carries the same identifier, because it is checked below in the context file,
    // which has room for one, and ContextDirectory accepts only a single context.
    event->setObfuscatedTovuID("tovu");
    event->addExperimentIDs({7, 8});
    logger->log(event);
  }
  logger->waitForPendingWrites();

  const fs::path directory = fixture.ContextDirectory();
  const auto events = LogFixture::ReadBack(LogFixture::EventFiles(directory));
  REQUIRE(events.size() == 3);
  for (int i = 0; i < 3; ++i) {
    CHECK(events[i]->eventCode() == i + 1);
    std::optional<platform::foundation::Error> error;
    auto payload = KVTx_RXKCCounters::parseFromData(events[i]->sourceExtension(), &error);
    REQUIRE(payload);
    CHECK(payload->uptimeMillis() == (i + 1) * 100);
    CHECK(events[i]->eventTimeMs() > 0);
    // The home directory is new, so this is the first boot session the count has seen, giving 1.
    // Where the system offers no session identifier there is no count, recorded as -1.
    CHECK(events[i]->bootCount() == (ravelog_boot::CurrentBootSessionID() ? 1 : -1));
    CHECK(events[i]->complianceData()->productIdOrigin() ==
          WZRPComplianceData_ProductIdOrigin_LoggerOverrideProvider);
    CHECK(events[i]->complianceData()->privacyContext()->prequest()->originAssociatedProductId() ==
          79508299);
    // The clear blob is a device record with the event's identifiers in its "always" list.
    auto device =
        KVTx_EZWDeviceExperimentIds::parseFromData(events[i]->experimentIds()->clearBlob(), &error);
    REQUIRE(device);
    REQUIRE(device->alwaysArray_Count() == 2);
    CHECK(device->alwaysArray()->valueAtIndex(0) == 7);
    CHECK(device->alwaysArray()->valueAtIndex(1) == 8);
    CHECK(device->byTovuArray_Count() == 0);
  }

  std::optional<platform::foundation::Error> error;
  std::ifstream in(directory / "context", std::ios::binary);
  const std::string contextBytes((std::istreambuf_iterator<char>(in)), {});
  auto context = KVTx_RVQLogContext::parseFromData(contextBytes, &error);
  REQUIRE(context);
  CHECK(context->logSource() == 42);
  CHECK(context->qosTier() == 1);
  CHECK(context->obfuscatedTovuId() == "tovu");
  CHECK(context->clientInfo()->clientType() == WZRPClientInfo_ClientType_Ios);
  CHECK(context->clientInfo()->iosClientInfo()->ravelogVersion() == 2);
}

TEST_CASE("a block given for after the pending writes runs once they are written, and waiting "
          "covers what it logs and the blocks it gives in turn") {
  LogFixture fixture;
  auto logger = MakeLogger(42);
  const auto log = [&](int code) {
    auto event = logger->newEvent();
    event->setEventCode(code);
    logger->log(event);
  };
  // A caller feeding the writer a batch at a time, each after the one before is written.
  std::vector<std::vector<int>> seenBefore;
  // Each run notes what is on disk, logs two more events and hands itself over again. The first
  // run sees {1} and logs 10 and 11, the second sees those and logs 20 and 21, the third logs 30
  // and 31, and the fourth only looks. It refers to itself and to the test's locals by reference,
  // so the whole chain must finish before the test returns.
  std::function<void()> next = [&] {
    seenBefore.push_back({});
    for (const auto& event :
         LogFixture::ReadBack(LogFixture::EventFiles(fixture.ContextDirectory())))
      seenBefore.back().push_back(event->eventCode());
    // The empty entry was pushed first, so the size is the number of this run, counted from 1.
    const int batch = static_cast<int>(seenBefore.size());
    if (batch > 3) return;
    for (int i = 0; i < 2; ++i) log(batch * 10 + i);
    // Given only after both events are logged, so the next run must find them in the files.
    logger->afterPendingWrites(next);
  };
  log(1);
  logger->afterPendingWrites(next);
  // One wait has to cover the whole chain of four runs. If it returned after the first, seenBefore
  // would be too short and could still be changing while it is compared.
  logger->waitForPendingWrites();

  const std::vector<std::vector<int>> expected = {
      {1}, {1, 10, 11}, {1, 10, 11, 20, 21}, {1, 10, 11, 20, 21, 30, 31}};
  CHECK(seenBefore == expected);
  std::vector<int> written;
  for (const auto& event : LogFixture::ReadBack(LogFixture::EventFiles(fixture.ContextDirectory())))
    written.push_back(event->eventCode());
  CHECK(written == expected.back());
}

TEST_CASE("an event's flow, test, connection and identity fields reach its record only when set") {
  struct Case {
    const char* what;
    bool anonymous;
    // Decides both whether the setters are called and whether the fields are expected, so the same
    // checks prove presence in one case and absence in the other.
    bool set;
  };
  const Case cases[] = {
      {"every field set", false, true},
      {"nothing set: nothing written", false, false},
      {"an anonymous event drops its cookie override", true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A new home for each case keeps the earlier cases' events out, which the check for exactly
    // one event relies on.
    LogFixture fixture;
    auto logger = MakeLogger(42);
    auto event = logger->newEvent();
    event->setIsAnonymousLog(c.anonymous);
    if (c.set) {
      event->setEventFlowId(-77);
      event->setIsUserInitiated(true);
      event->setTestId("run-3");
      event->addTestCodes({5, 9});
      event->setHasNetworkConnectionInfo(true);
      // The length is given because the value contains a zero byte: built from the bare literal,
      // the string would end after its first byte.
      event->setClientVe(std::string("\x0a\x00\x01", 3));
      event->setComponentId("map");
      event->setCrumbetCookieOverride("cookie");
    }
    logger->log(event);
    logger->waitForPendingWrites();
    const auto events = LogFixture::ReadBack(LogFixture::EventFiles(fixture.ContextDirectory()));
    REQUIRE(events.size() == 1);
    const auto& record = events[0];
    CHECK(record->hasEventFlowId() == c.set);
    CHECK(record->hasIsUserInitiated() == c.set);
    CHECK(record->hasTestId() == c.set);
    // A repeated field is judged by its count, with zero standing for not set.
    CHECK(record->testCodeArray_Count() == (c.set ? 2u : 0u));
    CHECK(record->hasNetworkConnectionInfo() == c.set);
    CHECK(record->hasClientVe() == c.set);
    CHECK(record->hasComponentId() == c.set);
    // In the anonymous case the override was set on the event like the other fields, yet it must
    // be missing from the record while those remain.
    CHECK(record->hasCrumbetCookieOverride() == (c.set && !c.anonymous));
    if (c.set) {
      CHECK(record->eventFlowId() == -77);
      CHECK(record->isUserInitiated());
      CHECK(record->testId() == "run-3");
      CHECK(record->testCodeArray()->valueAtIndex(0) == 5);
      CHECK(record->testCodeArray()->valueAtIndex(1) == 9);
      CHECK(record->clientVe() == std::string("\x0a\x00\x01", 3));
      CHECK(record->componentId() == "map");
    }
    if (c.set && !c.anonymous) CHECK(record->crumbetCookieOverride() == "cookie");
    // Never set by the writer: absent whatever the event holds.
    CHECK_FALSE(record->hasEventCode());
  }
}

TEST_CASE("the flags drop every event, or sample each by the writer's rules and the device") {
  // The rule keeps 0 of every 1 event with code 7, so it drops them all whatever the device, and
  // the outcome does not depend on chance. Code 8 matches no rule and shows that the others pass.
  auto dropCode7 = KVTx_WZRPLogSamplingRules::create();
  auto rule = KVTx_WZRPLogSamplingRules_Rule::create();
  rule->setEventCode(7);
  rule->setKeepNumerator(0);
  rule->setKeepDenominator(1);
  dropCode7->rulesArray()->addObject(ZRCMessageRef(rule));
  const std::string rules(dropCode7->data()->view());
  struct Case {
    const char* what;
    std::map<std::string, std::string, std::less<>> flags;
    std::optional<std::string> vendor;
    // The codes expected from one 7, 8 pair. The loop logs the pair twice, so the list is doubled
    // before comparing.
    std::vector<int32_t> written;
    bool unparsable = false;
  };
  const std::string device = "8F3C2A10-5B7E-4D21-9C66-0A1B2C3D4E5F";
  // Code 7 is dropped only when the switch is on, the rules are filed under the writer's own
  // source, 42, they parse, and the device has a vendor identifier. The cases take away one
  // condition at a time, and each time both codes are written: a missing or broken rule keeps
  // events.
  const Case cases[] = {
      {"no flags", {}, device, {7, 8}},
      {"sample everything away", {{"sample_all_log_sources", "true"}}, device, {}},
      {"rules of the writer's source",
       {{"enable_log_sampling_rules", "true"}, {"sampling_rules_for_log_source_42", rules}},
       device,
       {8}},
      {"rules switched off", {{"sampling_rules_for_log_source_42", rules}}, device, {7, 8}},
      {"no vendor identifier",
       {{"enable_log_sampling_rules", "true"}, {"sampling_rules_for_log_source_42", rules}},
       std::nullopt,
       {7, 8}},
      {"rules of another source",
       {{"enable_log_sampling_rules", "true"}, {"sampling_rules_for_log_source_43", rules}},
       device,
       {7, 8}},
      {"rules that do not parse",
       {{"enable_log_sampling_rules", "true"}, {"sampling_rules_for_log_source_42", "\xff"}},
       device,
       {7, 8},
       true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    platform::oslog::ScopedCapture log;
    LogFixture fixture;
    platform::uikit::Device::currentDevice().setIdentifierForVendor(c.vendor);
    auto logger = MakeLogger(42);
    logger->setFlags(FixedLogStackFlags(c.flags));
    // Each code comes twice, so a decision must hold for repeated events, and unparsable rules get
    // four chances to be reported but may be reported once.
    for (const int32_t code : {7, 8, 7, 8}) {
      auto event = logger->newEvent();
      event->setEventCode(code);
      logger->log(event);
    }
    logger->waitForPendingWrites();
    std::vector<int32_t> written;
    // When every event is dropped there may be no log directory, and iterating over a missing one
    // would throw.
    if (fs::exists(KVTx_RVQRavelogLogger::logDirectory())) {
      for (const auto& entry : fs::directory_iterator(KVTx_RVQRavelogLogger::logDirectory())) {
        if (!entry.is_directory()) continue;
        for (const auto& event : LogFixture::ReadBack(LogFixture::EventFiles(entry.path()))) {
          written.push_back(event->eventCode());
        }
      }
    }
    std::vector<int32_t> expected;
    // For example {8} becomes {8, 8}. Both lists are then sorted, because directories are listed
    // in no fixed order and this test is about which events survive, not their sequence.
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), c.written.begin(), c.written.end());
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    CHECK(written == expected);
    // Rules that do not parse are reported once, not per event.
    const auto messages = log.messages();
    CHECK_MESSAGE(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) {
                                  return m.starts_with(
                                      "Could not parse the sampling rules of log source");
                                }) == (c.unparsable ? 1 : 0),
                  messages);
  }
  // The current device is shared by the process, so the identifier is cleared for the tests that
  // follow.
  platform::uikit::Device::currentDevice().setIdentifierForVendor(std::nullopt);
}

TEST_CASE("event files are closed before 256 KiB and on release, losing no event; everything is "
          "owner-only") {
  const mode_t saved = ::umask(0);  // the widest umask: the modes must not come from it
  LogFixture fixture;
  auto logger = MakeLogger(7);
  const std::string filler(10 * 1024, 'x');
  // 60 events of a little over 10 KiB cannot fit in two files of 256 KiB, hence the checks for at
  // least three files.
  constexpr int kEvents = 60;  // about 600 KiB
  for (int code = 1; code <= kEvents; ++code) {
    auto payload = KVTx_RXKCCounters::create();
    payload->setDimensionsInstance(filler);
    auto event = logger->newEvent();
    event->setEventCode(code);
    event->setExtension(payload);
    logger->log(event);
  }
  logger->waitForPendingWrites();
  const fs::path directory = fixture.ContextDirectory();
  // While the writer lives, its last file is open; released, it closes it.
  CHECK(LogFixture::EventFiles(directory).size() >= 3);
  CHECK(ravelog_event_files::IsOpenFileName(
      LogFixture::EventFiles(directory).back().filename().string()));
  // Drops the only reference, so the writer is destroyed here. The umask is put back only
  // afterwards, so whatever the writer does to its files on release also happens under the widest
  // one.
  logger.reset();
  ::umask(saved);

  // Listed again because closing gives the last file a new name, which makes the earlier paths
  // stale.
  const auto files = LogFixture::EventFiles(directory);
  CHECK(files.size() >= 3);
  for (const auto& file : files) {
    CHECK(ravelog_event_files::ClosedFileNumber(file.filename().string()).has_value());
  }
  for (const auto& file : files)
    CHECK(fs::file_size(file) <= KVTx_RVQRavelogLogger::kMaxEventFileBytes);
  const auto events = LogFixture::ReadBack(files);
  // The codes must run from 1 to 60 across the file boundaries, so nothing may be lost, repeated
  // or reordered when one file is closed and the next begun.
  REQUIRE(events.size() == kEvents);
  for (int i = 0; i < kEvents; ++i) CHECK(events[i]->eventCode() == i + 1);

  // Keeps only the permission bits, as st_mode also holds the file type.
  auto modeOf = [](const fs::path& path) {
    struct stat st;
    REQUIRE(::stat(path.c_str(), &st) == 0);
    return st.st_mode & 0777;
  };
  CHECK(modeOf(KVTx_RVQRavelogLogger::logDirectory()) == 0700);
  CHECK(modeOf(directory) == 0700);
  CHECK(modeOf(directory / "context") == 0600);
  CHECK(modeOf(KVTx_RVQRavelogLogger::logDirectory() / "bootcount") == 0600);
  for (const auto& file : files) CHECK(modeOf(file) == 0600);
}

TEST_CASE("the boot count is 1 at first, stays within a boot session and rises by one across") {
  kvt_testing::TempDirectory directory;
  struct Step {
    std::optional<std::string> session;
    int64_t expected;
  };
  // The steps share one directory and build on each other, so their order matters. The return to
  // "boot-a" gives 3, not 1: a session is compared with the last one recorded, not with all those
  // seen before.
  const Step steps[] = {
      {"boot-a", 1}, {"boot-a", 1}, {"boot-b", 2}, {"boot-b", 2}, {"boot-a", 3}, {std::nullopt, -1},
  };
  for (const auto& step : steps) {
    CHECK(ravelog_boot::BootCount(directory.path(), step.session) == step.expected);
  }
  // A count at the top of its range cannot rise: no count, rather than an overflow.
  auto top = KVTx_RVQBootCount::create();
  top->setLastBootSessionUuid("boot-a");
  top->setLastBootCount(INT64_MAX);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // BootCount reads the file.
  std::ofstream(directory.path() / "bootcount", std::ios::binary) << top->data()->view();
  CHECK(ravelog_boot::BootCount(directory.path(), "boot-b") == -1);
  // An unparsable file gives no count and is left for inspection.
  std::ofstream(directory.path() / "bootcount", std::ios::binary) << std::string("\xff\xff", 2);
  CHECK(ravelog_boot::BootCount(directory.path(), "boot-c") == -1);
  // The real session identifier of this machine, when procfs has one.
  if (const auto session = ravelog_boot::CurrentBootSessionID()) CHECK(session->size() >= 16);
}

// A record of `bytes` bytes in all (under 128: a one-byte length).
std::string Record(size_t bytes, char fill) {
  // The length byte counts what follows it: Record(100, 'a') is the byte 99 and then 99 letters.
  // `bytes` must be at least 1, since 0 would wrap around in the subtraction.
  return std::string(1, static_cast<char>(bytes - 1)) + std::string(bytes - 1, fill);
}

TEST_CASE("a record that cannot be written whole is cut back; the records after it stay readable") {
  kvt_testing::TempDirectory directory;
  const std::string first = Record(100, 'a'), second = Record(120, 'b'), third = Record(50, 'c');
  // The file size limit makes the second record's write stop part-way, as a full disk would.
  const auto child = kvt_testing::RunInChild([&] {
    // By default this signal ends the process when a write passes the limit; ignored, the write
    // comes back short or fails, and Append has to deal with it. The signal setting and the limit
    // affect the whole process, hence the child.
    std::signal(SIGXFSZ, SIG_IGN);
    uint64_t sequence = 0;
    auto file = ravelog_event_files::OpenEventFile::Create(directory.path(), "w", sequence);
    // Each step leaves with its own code, so the parent's check of the exit code tells which one
    // failed.
    if (!file || !file->Append(first)) ::_exit(2);
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    rlimit low = limit;
    // The limit is 100 + 60 = 160 bytes, so only 60 of the second record's 120 bytes fit. Only the
    // soft limit is lowered, which lets the child raise it again without privileges.
    low.rlim_cur = first.size() + second.size() / 2;
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) ::_exit(4);
    // The append must report failure and still leave the file undamaged, meaning that the partial
    // bytes were removed and the file can take further records.
    if (file->Append(second) || file->damaged()) ::_exit(5);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(6);
    if (!file->Append(third)) ::_exit(7);
  });
  REQUIRE(child.exited);
  REQUIRE(child.exit_code == 0);
  const auto files = LogFixture::EventFiles(directory.path());
  REQUIRE(files.size() == 1);
  std::ifstream in(files[0], std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  // 150 bytes, with no trace of the second record. Had its first 60 bytes stayed, their length
  // byte would promise 119 bytes where only 59 + 50 = 109 follow, and the third record would be
  // swallowed by a truncated frame.
  CHECK(content == first + third);
  // The added 30 bytes announce 119 but bring only 29, so the whole records end at 150.
  CHECK(ravelog_event_files::WholeRecordsLength(content + second.substr(0, 30)) == content.size());
}

// The offset is the one the C library gives for the local zone at the event's moment. Zones
// without daylight time fix it whatever the date; each is the zone TZ names when a fresh process
// starts.
constexpr char kOffsetTest[] = "each event records the offset of the process's local zone from UTC";
// The name is a constant because the fresh process is given the same name as the test case, and
// the two must match.
TEST_CASE(kOffsetTest) {
  struct Case {
    const char* zone;
    int64_t offset;
  };
  // TZ counts hours west of UTC as positive, the opposite of the recorded offset: "-5:30" is 5 *
  // 3600 + 30 * 60 = 19800 seconds east, and "3" is 10800 seconds west.
  const Case cases[] = {{"UTC0", 0}, {"<+0530>-5:30", 19800}, {"<-03>3", -10800}};
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    CAPTURE(c.zone);
    CHECK(
        kvt_testing::KVTRunInFreshProcess(kOffsetTest, i + 1, {std::string("TZ=") + c.zone}, [&c] {
          LogFixture fixture;
          auto logger = MakeLogger(42);
          logger->log(logger->newEvent());
          logger->waitForPendingWrites();
          const auto events =
              LogFixture::ReadBack(LogFixture::EventFiles(fixture.ContextDirectory()));
          REQUIRE(events.size() == 1);
          // Presence is checked apart from the value, since for UTC an absent offset could read as
          // the expected 0.
          CHECK(events[0]->hasTimezoneOffsetSeconds());
          CHECK(events[0]->timezoneOffsetSeconds() == c.offset);
          return true;
        }));
  }
}

// A host's threads write events while others build date formats. The thread sanitizer judges
// two calls by what orders them, not by whether they overlap in time: here the writer loads the
// process's zone first (its first local time), and the first date format, on another thread,
// sets the zone up again only after it, with nothing of the kit's between them that the
// sanitizer can see (the flag is relaxed). Without TZ, as on most hosts, setting the zone up
// again frees what the first load allocated. Only the first load and the first date format of a
// process meet so, hence a fresh process.
constexpr char kZoneOrderTest[] =
    "the writer's local time and another thread's first date format share the zone without a "
    "race";
TEST_CASE(kZoneOrderTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kZoneOrderTest, 1, {}, [] {
    ::unsetenv("TZ");
    LogFixture fixture;
    auto logger = MakeLogger(42);
    // Created before the thread starts, so that the thread's own work is just the date format.
    const auto german = platform::foundation::Locale::localeWithIdentifier("de_DE");
    // Keep the relaxed order here: a release store with an acquire load would order the two
    // threads and hide from the sanitizer the very race this test looks for.
    std::atomic<bool> logged{false};
    std::string pattern;
    std::thread formats([&] {
      while (!logged.load(std::memory_order_relaxed)) std::this_thread::yield();
      pattern = platform::foundation::DateFormatter::dateFormatFromTemplate("jmm", *german);
    });
    logger->log(logger->newEvent());
    logger->waitForPendingWrites();
    logged.store(true, std::memory_order_relaxed);
    // The join orders the thread's write to `pattern` before the read below, and it comes after
    // both zone uses, so it does not hide a race between them.
    formats.join();
    // In the template "j" stands for the locale's preferred hour form, which for German is the
    // 24-hour "HH".
    CHECK(pattern == "HH:mm");
    CHECK(LogFixture::ReadBack(LogFixture::EventFiles(fixture.ContextDirectory())).size() == 1);
    return true;
  }));
}

}  // namespace kvt_ravelog_logger_test
