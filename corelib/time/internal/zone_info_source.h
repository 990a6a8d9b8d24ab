#pragma once

// Where zone files come from. A ZoneInfoSource is a sequential byte source over one zone file;
// which source serves a zone name is decided by a replaceable factory, which is handed the
// library's default opener to fall back on.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

class ZoneInfoSource {
 public:
  virtual ~ZoneInfoSource();

  // Reads up to `len` bytes into `ptr`; returns the count, short at the end of the data.
  virtual size_t Read(void* ptr, size_t len) = 0;
  // Moves forward by `offset` bytes; 0 on success.
  virtual int Skip(size_t offset) = 0;
  // The version of the zone data, when the source knows it.
  virtual std::string Version() const { return std::string(); }
};

// A zone file, or an entry inside a zone database file, read with stdio.
class FileZoneInfoSource : public ZoneInfoSource {
 public:
  // Opens a zone by name under the zone directory ("TZDIR", else "/usr/share/zoneinfo"), or a
  // file path given as "file:/path". Names that could leave the zone directory are refused.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);

  ~FileZoneInfoSource() override;

  size_t Read(void* ptr, size_t len) override;
  int Skip(size_t offset) override;

 protected:
  // Takes ownership of `fp`; at most `len` bytes are read from its current position.
  explicit FileZoneInfoSource(FILE* fp, size_t len = SIZE_MAX) : fp_(fp), len_(len) {}

 private:
  FILE* fp_;
  size_t len_;
};

// An entry of the single-file zone database of the Mobix layout.
class MobixZoneInfoSource : public FileZoneInfoSource {
 public:
  // Looks in the layout's databases in turn.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);
  // Looks in the given database files in turn; malformed ones are passed over.
  static std::unique_ptr<ZoneInfoSource> OpenFromDatabases(const std::string& name,
                                                           std::span<const char* const> paths);
  std::string Version() const override { return version_; }

 private:
  MobixZoneInfoSource(FILE* fp, size_t len, std::string version)
      : FileZoneInfoSource(fp, len), version_(std::move(version)) {}
  std::string version_;
};

// A zone file under the zone-data directories of the Lilacor layout.
class LilacorZoneInfoSource : public FileZoneInfoSource {
 public:
  // Looks under the layout's data directories in turn.
  static std::unique_ptr<ZoneInfoSource> Open(const std::string& name);
  // Looks under the given data directories (each ending in "/") in turn; an absolute name is
  // opened as it is.
  static std::unique_ptr<ZoneInfoSource> OpenWithPrefixes(const std::string& name,
                                                          std::span<const char* const> prefixes);
  std::string Version() const override { return version_; }

 private:
  LilacorZoneInfoSource(FILE* fp, std::string version)
      : FileZoneInfoSource(fp), version_(std::move(version)) {}
  std::string version_;
};

// The library's opener: the zone directory, then the Mobix database, then the Lilacor
// directories; the first source found, or null.
std::unique_ptr<ZoneInfoSource> DefaultZoneInfoSource(const std::string& name);

// True when `name`, appended to a directory, stays inside it: not empty, not absolute, without
// ".." components and without NUL bytes.
bool IsContainedZoneName(const std::string& name);

}  // namespace ktz
}  // namespace time_internal

namespace time_internal {
namespace ktz_extension {

using ZoneInfoSourceFactory = std::unique_ptr<ktz::ZoneInfoSource> (*)(
    const std::string& name,
    const std::function<std::unique_ptr<ktz::ZoneInfoSource>(const std::string& name)>&
        default_factory);

// Read at every zone load. Set before any zone loads and not changed afterwards.
extern ZoneInfoSourceFactory zone_info_source_factory;

// The library's own factory: the default opener's answer.
std::unique_ptr<ktz::ZoneInfoSource>
DefaultFactory(const std::string& name,
               const std::function<std::unique_ptr<ktz::ZoneInfoSource>(const std::string& name)>&
                   default_factory);

}  // namespace ktz_extension
}  // namespace time_internal
}  // namespace KVTx_corex
