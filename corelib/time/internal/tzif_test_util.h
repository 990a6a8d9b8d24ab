/*
 * Serialises a TzifSpec into the bytes of a zone file and keeps such files in a temporary
 * directory for the life of a TempDir. BuildTzif produces each data block before its header,
 * because the header needs the size of the abbreviation text that DataBlock collects. The
 * resulting string goes to TempDir::Write, whose returned path a test can load.
 */
#pragma once

// Builds zone files for tests, and writes them where "file:" names can load them.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex::time_internal::ktz::testing {

struct TzifType {
  int32_t offset;
  bool is_dst;
  std::string abbr;
};

struct TzifSpec {
  char version = '2';  // '\0' writes a version 1 file: 32-bit times, no footer
  std::vector<std::pair<int64_t, uint8_t>> transitions;  // time, type index
  std::vector<TzifType> types;
  std::string footer;  // the POSIX rule, without its newlines
  uint32_t leapcnt = 0;
};

inline void Put32(std::string* out, uint32_t v) {
  // Most significant byte first, whatever the host's byte order: 0x01020304 is written as 01 02 03
  // 04.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

inline void Put64(std::string* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}

inline std::string Header(char version, uint32_t timecnt, uint32_t typecnt, uint32_t charcnt,
                          uint32_t leapcnt) {
  // The header takes 44 bytes: 4 of magic, 1 of version, 15 unused and six 4-byte counts. The
  // order of the counts is fixed by the format and differs from the parameter order.
  std::string h = "TZif";
  h.push_back(version);
  h.append(15, '\0');
  Put32(&h, typecnt);  // UT/local indicators
  Put32(&h, typecnt);  // standard/wall indicators
  Put32(&h, leapcnt);
  Put32(&h, timecnt);
  Put32(&h, typecnt);
  Put32(&h, charcnt);
  return h;
}

inline std::string DataBlock(const TzifSpec& tzif, int time_len, std::string* abbrs) {
  std::string out;
  for (const auto& [time, type] : tzif.transitions) {
    if (time_len == 4) {
      // Keeps the low 32 bits, so a time outside the 32-bit range appears altered in this block.
      Put32(&out, static_cast<uint32_t>(static_cast<int32_t>(time)));
    } else {
      Put64(&out, static_cast<uint64_t>(time));
    }
  }
  for (const auto& [time, type] : tzif.transitions) out.push_back(static_cast<char>(type));
  abbrs->clear();
  for (const TzifType& t : tzif.types) {
    Put32(&out, static_cast<uint32_t>(t.offset));
    out.push_back(t.is_dst ? 1 : 0);
    // Searching with the terminator included lets a name share the tail of an earlier one: "MT" is
    // found at index 1 of "LMT", while "LM" gets its own entry. The index is stored in one byte,
    // so names must start below 256.
    const size_t at = abbrs->find(t.abbr + '\0');
    if (at != std::string::npos) {
      out.push_back(static_cast<char>(at));
    } else {
      out.push_back(static_cast<char>(abbrs->size()));
      abbrs->append(t.abbr);
      abbrs->push_back('\0');
    }
  }
  out.append(*abbrs);
  // A record is 8 bytes with 32-bit times and 12 with 64-bit ones, as the count after the time
  // stays 4 bytes wide.
  for (uint32_t i = 0; i != tzif.leapcnt; ++i) {
    if (time_len == 4) {
      Put32(&out, 78796800);
    } else {
      Put64(&out, 78796800);
    }
    Put32(&out, i + 1);
  }
  // One zero byte per type in each run, matching the two indicator counts in the header.
  out.append(tzif.types.size(), '\0');  // standard/wall indicators
  out.append(tzif.types.size(), '\0');  // UT/local indicators
  return out;
}

inline std::string BuildTzif(const TzifSpec& tzif) {
  std::string abbrs;
  const auto timecnt = static_cast<uint32_t>(tzif.transitions.size());
  const auto typecnt = static_cast<uint32_t>(tzif.types.size());
  if (tzif.version == '\0') {
    const std::string data = DataBlock(tzif, 4, &abbrs);
    return Header('\0', timecnt, typecnt, static_cast<uint32_t>(abbrs.size()), tzif.leapcnt) + data;
  }
  // The version 1 block a reader must skip: the same data with 32-bit times.
  const std::string v1 = DataBlock(tzif, 4, &abbrs);
  std::string out =
      Header(tzif.version, timecnt, typecnt, static_cast<uint32_t>(abbrs.size()), tzif.leapcnt) +
      v1;
  // DataBlock clears and refills abbrs, so the second header gets the size belonging to its own
  // block.
  const std::string v2 = DataBlock(tzif, 8, &abbrs);
  out += Header(tzif.version, timecnt, typecnt, static_cast<uint32_t>(abbrs.size()), tzif.leapcnt) +
         v2;
  out += "\n" + tzif.footer + "\n";
  return out;
}

// A directory under /tmp removed with its files when the object goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kvt_tz_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // Files go first and directories in reverse order of creation, since rmdir removes only empty
    // ones.
    for (const std::string& f : files_) unlink(f.c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) rmdir(it->c_str());
    rmdir(path_.c_str());
  }
  // A copy would remove the same directory a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes `bytes` to `relative` (creating its directories) and returns the full path.
  std::string Write(const std::string& relative, const std::string& bytes) {
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      const std::string dir = path_ + "/" + relative.substr(0, slash);
      // Only directories created here are recorded. For "a/b/c" these are "a" and then "a/b"; a
      // later "a/d" finds "a" present and adds nothing.
      if (mkdir(dir.c_str(), 0700) == 0) dirs_.push_back(dir);
    }
    const std::string full = path_ + "/" + relative;
    FILE* f = fopen(full.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    files_.push_back(full);
    return full;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
};

}  // namespace KVTx_corex::time_internal::ktz::testing
