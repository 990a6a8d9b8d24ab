/*
 * Writes a download's state as short lines of tab-separated text and reads it back, and names the
 * files that downloads go to. MakeResumeData puts the magic line first and an escaped field on
 * each line after it; ParseResumeData undoes this and gives up at the first thing it does not
 * recognise. The two must change together, since a key that is written but not read makes the
 * whole record fail.
 */
#include "platform/foundation/urlsession/resume_data.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/uuid.h"

#include <sys/stat.h>

#include <vector>

namespace platform::foundation::urlsession_internal {

namespace {

constexpr std::string_view kResumeMagic = "KVTDownloadResume/1";
constexpr std::string_view kFilePrefix = "download-";
constexpr std::string_view kFileSuffix = ".part";
// Records are small; anything larger is not one of ours.
constexpr size_t kMaxResumeRecord = 64 * 1024;

// Tab and newline separate fields and lines, so neither may stand raw in a value; the backslash is
// doubled so that the way back is unambiguous. A value of a, tab, b becomes the four characters
// a\tb.
std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The increment steps to the escaped letter; a backslash at the very end has none, so the
    // field is malformed.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
    case '\\':
      out += '\\';
      break;
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    default:
      return std::nullopt;
    }
  }
  return out;
}

// The result has at least one part, even for an empty line, so a caller may read parts[0]
// unchecked. A tab at the end yields a last, empty part. The views point into the caller's text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// The size is tested first because the cuts below rely on it: 9 characters of prefix, 36 of UUID
// text and 5 of suffix make exactly 50. As the middle must parse as a UUID, no slash gets through.
bool IsDownloadFileName(std::string_view name) {
  if (name.size() != kFilePrefix.size() + 36 + kFileSuffix.size()) return false;
  if (name.substr(0, kFilePrefix.size()) != kFilePrefix) return false;
  if (name.substr(name.size() - kFileSuffix.size()) != kFileSuffix) return false;
  return UUID::fromString(name.substr(kFilePrefix.size(), 36)).has_value();
}

}  // namespace

std::filesystem::path DownloadDirectory() {
  std::optional<Error> error;
  auto temporary =
      FileManager::defaultManager()->URLForDirectory(SearchPathDirectory::kTemporary, true, &error);
  std::filesystem::path base =
      temporary.has_value() ? *temporary : std::filesystem::temp_directory_path();
  return base / "URLSessionDownloads";
}

std::filesystem::path NewDownloadFilePath() {
  const std::filesystem::path directory = DownloadDirectory();
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  return directory /
         (std::string(kFilePrefix) + UUID::random().uuidString() + std::string(kFileSuffix));
}

std::string MakeResumeData(const ResumeRecord& record) {
  std::string text(kResumeMagic);
  text += '\n';
  auto field = [&](std::string_view key, std::string_view value) {
    text += key;
    text += '\t';
    text += EscapeField(value);
    text += '\n';
  };
  if (record.request.url().has_value()) field("url", record.request.url()->absoluteString());
  field("method", record.request.httpMethod());
  for (const auto& [name, value] : record.request.allHTTPHeaderFields().fields()) {
    text += "header\t" + EscapeField(name) + "\t" + EscapeField(value) + "\n";
  }
  // Just the last component is written; ParseResumeData puts the current download directory in
  // front again. The offset is left out because the file's size gives it.
  field("file", record.point.partialFile.filename().native());
  field("etag", record.point.entityTag);
  field("modified", record.point.lastModified);
  return text;
}

std::optional<ResumeRecord> ParseResumeData(std::string_view text) {
  if (text.size() > kMaxResumeRecord) return std::nullopt;
  const size_t firstLine = text.find('\n');
  if (firstLine == std::string_view::npos || text.substr(0, firstLine) != kResumeMagic) {
    return std::nullopt;
  }
  text.remove_prefix(firstLine + 1);
  ResumeRecord record;
  std::optional<std::string> fileName;
  bool haveURL = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> parts = SplitTabs(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (parts[0] == "header" && parts.size() == 3) {
      auto name = UnescapeField(parts[1]);
      auto value = UnescapeField(parts[2]);
      if (!name.has_value() || !value.has_value()) return std::nullopt;
      record.request.setValueForHTTPHeaderField(*value, *name);
      continue;
    }
    if (parts.size() != 2) return std::nullopt;
    auto value = UnescapeField(parts[1]);
    if (!value.has_value()) return std::nullopt;
    if (parts[0] == "url") {
      auto url = URL::create(*value);
      if (!url.has_value()) return std::nullopt;
      record.request.setURL(std::move(url));
      haveURL = true;
    } else if (parts[0] == "method") {
      record.request.setHTTPMethod(std::move(*value));
    } else if (parts[0] == "file") {
      fileName = std::move(*value);
    } else if (parts[0] == "etag") {
      record.point.entityTag = std::move(*value);
    } else if (parts[0] == "modified") {
      record.point.lastModified = std::move(*value);
    } else {
      return std::nullopt;
    }
  }
  // The url and file lines are required, the others optional.
  if (!haveURL || !fileName.has_value() || !IsDownloadFileName(*fileName)) return std::nullopt;
  record.point.partialFile = DownloadDirectory() / *fileName;
  struct stat info;
  // lstat does not follow a symbolic link, so a link with a fitting name is refused, as are a
  // directory and a missing file.
  if (::lstat(record.point.partialFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  // The file itself says how far the download got: 5000 bytes on disk continue at byte 5000.
  record.point.offset = info.st_size;
  return record;
}

}  // namespace platform::foundation::urlsession_internal
