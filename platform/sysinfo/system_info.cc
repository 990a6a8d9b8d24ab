/*
 * Answers each query by taking a snapshot from procfs or a system call and turning it into plain
 * values. A query first checks its injected failure, then reads its source, parses the text and
 * converts units; a failed step sets the error and returns an empty optional, so no partly filled
 * result gets out. The state kept between calls is the table of injected errno values, which is
 * atomic, and the procfs root, which a mutex guards. The scoped classes at the end change that
 * state for the whole process, not just for their own thread.
 */
#include "platform/sysinfo/system_info.h"

#include "platform/foundation/file_io.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string_view>

namespace platform::sysinfo {
namespace {

using platform::foundation::POSIXError;
using platform::foundation::SetError;

// procfs files here are a few kilobytes; anything larger is not what we expect.
constexpr size_t kMaxProcFile = 1 << 20;

// One slot per Query value, indexed by the enumerator's number; 0 means no injected failure. A new
// enumerator needs a larger array.
std::array<std::atomic<int>, 5> failures{};

std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}
// Hold RootMutex() while using the returned reference, since a ScopedProcRoot on another thread
// may assign to it.
std::filesystem::path& ProcRoot() {
  static std::filesystem::path root = "/proc";
  return root;
}

bool Injected(Query query, std::optional<Error>* error) {
  const int err = failures[static_cast<size_t>(query)].load(std::memory_order_acquire);
  if (err == 0) return false;
  SetError(error, POSIXError(err, "injected failure"));
  return true;
}

// Copies the path under the lock and reads the file after releasing it, so slow I/O doesn't hold
// up other threads. `name` must be relative: an absolute path would replace the root when joined.
std::optional<std::string> ReadProc(std::string_view name, std::optional<Error>* error) {
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(RootMutex());
    path = ProcRoot() / name;
  }
  return platform::foundation::ReadFileAtMost(path, kMaxProcFile, error);
}

// Returns nullopt_t so that a caller can fail in one return statement, whatever optional type it
// yields.
std::nullopt_t Malformed(std::optional<Error>* error, std::string_view what) {
  SetError(error, POSIXError(EINVAL, "malformed", what));
  return std::nullopt;
}

// Accepts only digits that fill the whole text: "12x", "-1", an empty text and values above
// UINT64_MAX all fail.
bool ParseU64(std::string_view text, uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The value of "<key> <value>" or "<key>: <value> kB" lines.
std::optional<uint64_t> Field(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t eol = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, eol);
    // The last line may lack a newline; eol + 1 would then pass the end, which remove_prefix
    // doesn't allow.
    text.remove_prefix(std::min(eol + 1, text.size()));
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // The key must end here, so a longer name that merely starts with it is skipped.
    if (line.empty() || (line[0] != ' ' && line[0] != ':')) continue;
    const size_t start = line.find_first_not_of(": \t");
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    uint64_t value;
    // For "MemTotal:   16384 kB" the text left is "16384 kB", and cutting at the space parses
    // 16384.
    if (!ParseU64(line.substr(0, line.find(' ')), value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The first `max` fields separated by spaces or line ends.
std::vector<std::string_view> Split(std::string_view text, size_t max) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> fields;
  while (fields.size() < max) {
    const size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const size_t end = std::min(text.find_first_of(" \n"), text.size());
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return fields;
}

}  // namespace

std::optional<int64_t> BootTime(std::optional<Error>* error) {
  if (Injected(Query::kBootTime, error)) return std::nullopt;
  const auto text = ReadProc("stat", error);
  if (!text) return std::nullopt;
  const auto btime = Field(*text, "btime");
  // Checked before the cast, so a huge value is an error rather than a negative time.
  if (!btime || *btime > static_cast<uint64_t>(INT64_MAX)) return Malformed(error, "/proc/stat");
  return static_cast<int64_t>(*btime);
}

std::optional<ProcessTimes> GetProcessTimes(std::optional<Error>* error) {
  if (Injected(Query::kProcessTimes, error)) return std::nullopt;
  const auto text = ReadProc("self/stat", error);
  if (!text) return std::nullopt;
  // The command name (field 2) may hold spaces and parentheses: fields resume after the last
  // ')'. utime, stime and starttime are fields 14, 15 and 22, in clock ticks.
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return Malformed(error, "/proc/self/stat");
  // Going through string_view matters: substr on the string itself would make a temporary, and the
  // fields would dangle.
  const auto fields = Split(std::string_view(*text).substr(close + 1), 20);
  // Field 3 is fields[0] here.
  uint64_t utime, stime, start;
  // Field n is fields[n - 3], so 14, 15 and 22 are at 11, 12 and 19, and 20 entries are needed.
  if (fields.size() < 20 || !ParseU64(fields[11], utime) || !ParseU64(fields[12], stime) ||
      !ParseU64(fields[19], start)) {
    return Malformed(error, "/proc/self/stat");
  }
  // A double keeps fractions of a second: 250 ticks at 100 per second give 2.5.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return ProcessTimes{utime / ticks, stime / ticks, start / ticks};
}

std::optional<MemoryInfo> GetMemoryInfo(std::optional<Error>* error) {
  if (Injected(Query::kMemory, error)) return std::nullopt;
  const auto meminfo = ReadProc("meminfo", error);
  if (!meminfo) return std::nullopt;
  const auto statm = ReadProc("self/statm", error);
  if (!statm) return std::nullopt;
  const auto total = Field(*meminfo, "MemTotal");
  const auto available = Field(*meminfo, "MemAvailable");
  // statm: size, resident, ... in pages.
  const auto pages = Split(*statm, 2);
  uint64_t resident_pages;
  if (!total || !available || pages.size() < 2 || !ParseU64(pages[1], resident_pages)) {
    return Malformed(error, "memory information");
  }
  constexpr uint64_t kKiB = 1024;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // Tested by division before multiplying, because unsigned overflow would wrap silently to a
  // small size.
  if (*total > UINT64_MAX / kKiB || *available > UINT64_MAX / kKiB ||
      resident_pages > UINT64_MAX / page) {
    return Malformed(error, "memory information");
  }
  return MemoryInfo{*total * kKiB, *available * kKiB, resident_pages * page};
}

std::optional<UnameInfo> GetUname(std::optional<Error>* error) {
  if (Injected(Query::kUname, error)) return std::nullopt;
  struct utsname u;
  if (::uname(&u) != 0) {
    SetError(error, POSIXError(errno, "uname failed"));
    return std::nullopt;
  }
  return UnameInfo{u.sysname, u.nodename, u.release, u.version, u.machine};
}

std::optional<std::vector<NetworkInterface>> GetNetworkInterfaces(std::optional<Error>* error) {
  if (Injected(Query::kInterfaces, error)) return std::nullopt;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    SetError(error, POSIXError(errno, "getifaddrs failed"));
    return std::nullopt;
  }
  std::vector<NetworkInterface> out;
  // The list has an entry per address, so an interface with both IPv4 and IPv6 appears more than
  // once.
  for (const struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    NetworkInterface item;
    item.name = a->ifa_name != nullptr ? a->ifa_name : "";
    item.up = (a->ifa_flags & IFF_UP) != 0;
    item.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // Zeroed so that an entry with no address or of another family ends up with an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
      item.family = NetworkInterface::Family::kIPv4;
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
    } else if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET6) {
      item.family = NetworkInterface::Family::kIPv6;
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                  sizeof text);
    }
    item.address = text;
    out.push_back(std::move(item));
  }
  ::freeifaddrs(list);
  return out;
}

ScopedFailure::ScopedFailure(Query query, int errno_value) : query_(query) {
  failures[static_cast<size_t>(query)].store(errno_value, std::memory_order_release);
}

ScopedFailure::~ScopedFailure() {
  failures[static_cast<size_t>(query_)].store(0, std::memory_order_release);
}

ScopedProcRoot::ScopedProcRoot(std::filesystem::path root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  ProcRoot() = std::move(root);
}

// Goes back to "/proc", not to the root set before, so lifetimes must not overlap.
ScopedProcRoot::~ScopedProcRoot() {
  std::lock_guard<std::mutex> lock(RootMutex());
  ProcRoot() = "/proc";
}

}  // namespace platform::sysinfo
