/*
 * Turns a zone name into an open byte stream over that zone's data, looking in a zone directory,
 * then in single-file databases, then in a set of data directories. An optional "file:" prefix is
 * stripped on each route. The two openers that build paths share one check on the name, while the
 * database opener only compares it with index entries. The sources returned share one stdio reader
 * that owns its FILE and counts down the bytes left, so an entry inside a larger file ends at its
 * indexed length.
 */
#include "corelib/time/internal/zone_info_source.h"

#include "corelib/time/zoneinfo/zone_info_source.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

constexpr std::string_view kFilePrefix = "file:";

// A name shorter than the prefix is handled too: substr from 0 clamps to the name's length and the
// comparison fails.
std::string_view StripFilePrefix(std::string_view name) {
  if (name.substr(0, kFilePrefix.size()) == kFilePrefix) name.remove_prefix(kFilePrefix.size());
  return name;
}

// The path to open for `name` below `dir` (with its trailing "/"), or empty when the name may
// not be opened there. An absolute path is honoured only in the explicit "file:" form.
std::string PathFor(const std::string& name, std::string_view dir) {
  const bool explicit_file = std::string_view(name).substr(0, kFilePrefix.size()) == kFilePrefix;
  const std::string_view rest = StripFilePrefix(name);
  // fopen takes a C string, so a NUL would cut the path short and open something other than the
  // name that was checked.
  if (rest.find('\0') != std::string_view::npos) return std::string();
  if (!rest.empty() && rest.front() == '/') {
    if (!explicit_file) return std::string();
    return std::string(rest);
  }
  if (!IsContainedZoneName(std::string(rest))) return std::string();
  std::string path(dir);
  path.append(rest);
  return path;
}

// Reads four bytes, highest first: 00 00 01 02 gives 258. The cast to uint8_t keeps a byte of 0x80
// or more from being sign-extended over the bits already gathered. A set top bit gives a negative
// result, which callers must test for.
int32_t Decode32(const char* cp) {
  uint32_t v = 0;
  for (int i = 0; i != 4; ++i) v = (v << 8) | static_cast<uint8_t>(*cp++);
  return static_cast<int32_t>(v);
}

}  // namespace

bool IsContainedZoneName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // Walks the components between slashes. The bound includes name.size() so that the last
  // component is compared as well; the step past it then ends the loop. Only a whole component
  // equal to ".." is refused, so "..x" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

ZoneInfoSource::~ZoneInfoSource() = default;

FileZoneInfoSource::~FileZoneInfoSource() {
  if (fp_ != nullptr) fclose(fp_);
}

size_t FileZoneInfoSource::Read(void* ptr, size_t len) {
  // len_ is what is left of this source, not of the file. Without the clamp a database entry would
  // run on into the data of the next one.
  if (len > len_) len = len_;
  const size_t nread = fread(ptr, 1, len, fp_);
  len_ -= nread;
  return nread;
}

int FileZoneInfoSource::Skip(size_t offset) {
  // A skip past the end stops at the end and still succeeds.
  if (offset > len_) offset = len_;
  // fseek takes a long, so an offset that does not fit is refused before the cast could change it.
  if (offset > static_cast<size_t>(LONG_MAX)) return -1;
  const int rc = fseek(fp_, static_cast<long>(offset), SEEK_CUR);
  // The budget shrinks only once the position has moved, which keeps the two in step after a
  // failed seek.
  if (rc == 0) len_ -= offset;
  return rc;
}

std::unique_ptr<ZoneInfoSource> FileZoneInfoSource::Open(const std::string& name) {
  std::string dir = "/usr/share/zoneinfo";
  // An empty TZDIR counts as unset; otherwise the directory would become "/".
  if (const char* tzdir = std::getenv("TZDIR"); tzdir != nullptr && *tzdir != '\0') dir = tzdir;
  dir.push_back('/');
  const std::string path = PathFor(name, dir);
  if (path.empty()) return nullptr;
  FILE* fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) return nullptr;
  return std::unique_ptr<ZoneInfoSource>(new FileZoneInfoSource(fp));
}

std::unique_ptr<ZoneInfoSource> MobixZoneInfoSource::Open(const std::string& name) {
  static constexpr const char* kDatabases[] = {
      "/apex/com.mobix.tzdata/etc/tz/tzdata",
      "/data/misc/zoneinfo/current/tzdata",
      "/system/usr/share/zoneinfo/tzdata",
  };
  return OpenFromDatabases(name, kDatabases);
}

std::unique_ptr<ZoneInfoSource>
MobixZoneInfoSource::OpenFromDatabases(const std::string& name,
                                       std::span<const char* const> paths) {
  const std::string_view zone = StripFilePrefix(name);
  for (const char* tzdata : paths) {
    // Owns the file until a match is found, so each continue below closes it before the next
    // database is tried.
    std::unique_ptr<FILE, int (*)(FILE*)> fp(fopen(tzdata, "rb"), fclose);
    if (fp == nullptr) continue;

    char hbuf[24];  // covers the header fields that are read
    if (fread(hbuf, 1, sizeof(hbuf), fp.get()) != sizeof(hbuf)) continue;
    if (std::strncmp(hbuf, "tzdata", 6) != 0) continue;
    // The version sits in bytes 6 to 10 and is read as a C string, so it is taken only when byte
    // 11 is the NUL that bounds it. Otherwise the version stays empty and the database is still
    // used.
    const std::string version = hbuf[11] == '\0' ? std::string(hbuf + 6) : std::string();
    const int32_t index_offset = Decode32(hbuf + 12);
    const int32_t data_offset = Decode32(hbuf + 16);
    // Ordered offsets keep the index size computed below from being negative.
    if (index_offset < 0 || data_offset < index_offset) continue;
    if (fseek(fp.get(), static_cast<long>(index_offset), SEEK_SET) != 0) continue;

    char ebuf[52];  // the entry: name, start, length, unused
    const size_t index_size = static_cast<size_t>(data_offset - index_offset);
    if (index_size % sizeof(ebuf) != 0) continue;
    const size_t zonecnt = index_size / sizeof(ebuf);
    for (size_t i = 0; i != zonecnt; ++i) {
      if (fread(ebuf, 1, sizeof(ebuf), fp.get()) != sizeof(ebuf)) break;
      // Entry starts count from the data section. The sum is made in 64 bits because two large
      // 32-bit offsets could overflow an int32_t.
      const int64_t start = int64_t{data_offset} + Decode32(ebuf + 40);
      const int32_t length = Decode32(ebuf + 44);
      // A bad entry ends the search of this database only; the outer loop goes on to the next
      // path.
      if (start < 0 || length < 0) break;
      // A name may fill all 40 bytes without a terminating NUL.
      const std::string_view entry(ebuf, strnlen(ebuf, 40));
      if (entry == zone) {
        // The seek comes before the hand-over because the source reads from the file's current
        // position. After release() the new source is the one that closes the file.
        if (fseek(fp.get(), static_cast<long>(start), SEEK_SET) != 0) break;
        return std::unique_ptr<ZoneInfoSource>(
            new MobixZoneInfoSource(fp.release(), static_cast<size_t>(length), version));
      }
    }
  }
  return nullptr;
}

std::unique_ptr<ZoneInfoSource> LilacorZoneInfoSource::Open(const std::string& name) {
  static constexpr const char* kTzdataPrefixes[] = {
      "/config/data/tzdata/",
      "/pkg/data/tzdata/",
      "/data/tzdata/",
      "/config/tzdata/",
  };
  return OpenWithPrefixes(name, kTzdataPrefixes);
}

std::unique_ptr<ZoneInfoSource>
LilacorZoneInfoSource::OpenWithPrefixes(const std::string& name,
                                        std::span<const char* const> tzdata_prefixes) {
  // An absolute name needs one pass with nothing put before it, which this single empty prefix
  // gives. PathFor still demands the "file:" form for it.
  static constexpr const char* kEmptyPrefix[] = {""};
  const std::string_view zone = StripFilePrefix(name);
  const bool absolute = !zone.empty() && zone.front() == '/';
  const std::span<const char* const> prefixes =
      absolute ? std::span<const char* const>(kEmptyPrefix) : tzdata_prefixes;

  for (const char* prefix : prefixes) {
    std::string dir(prefix);
    // The prefix "/data/tzdata/" becomes "/data/tzdata/zoneinfo/tzif2/", while the revision file
    // is looked up directly under the prefix.
    if (!dir.empty()) dir.append("zoneinfo/tzif2/");
    const std::string path = PathFor(name, dir);
    if (path.empty()) return nullptr;  // the same name is refused under every prefix
    FILE* fp = fopen(path.c_str(), "rb");
    if (fp == nullptr) continue;

    std::string version;
    // An absolute path belongs to no data directory, so its version stays empty, as it does when
    // the revision file cannot be opened.
    if (*prefix != '\0') {
      const std::string revision = std::string(prefix) + "revision.txt";
      if (FILE* rfp = fopen(revision.c_str(), "r"); rfp != nullptr) {
        // The first line; a revision is short, so a runaway file is cut off.
        for (int c; version.size() < 256 && (c = getc(rfp)) != EOF && c != '\n';) {
          version.push_back(static_cast<char>(c));
        }
        fclose(rfp);
      }
    }
    return std::unique_ptr<ZoneInfoSource>(new LilacorZoneInfoSource(fp, std::move(version)));
  }
  return nullptr;
}

std::unique_ptr<ZoneInfoSource> DefaultZoneInfoSource(const std::string& name) {
  // The order matters: the first opener that finds the name wins, even if a later place holds
  // other data for it.
  if (auto zip = FileZoneInfoSource::Open(name)) return zip;
  if (auto zip = MobixZoneInfoSource::Open(name)) return zip;
  return LilacorZoneInfoSource::Open(name);
}

}  // namespace ktz

namespace ktz_extension {

std::unique_ptr<ktz::ZoneInfoSource>
DefaultFactory(const std::string& name,
               const std::function<std::unique_ptr<ktz::ZoneInfoSource>(const std::string& name)>&
                   default_factory) {
  return default_factory(name);
}

// The kit serves its embedded zones first and falls back on the system's files through it.
ZoneInfoSourceFactory zone_info_source_factory = KVTx_base::CustomFactory;

}  // namespace ktz_extension
}  // namespace time_internal
}  // namespace KVTx_corex
