#pragma once

// Resume data of downloads: a small text record (our own format) naming the request, the
// partial file and the version of the resource, from which a download task continues with a
// range request. The record may come back from outside the process (a host may store it), so
// it is checked when read: the partial file must be one of this machine's download files (a
// plain name in the downloads directory), never any other path.
//
// Thread safety: pure functions.

#include "platform/foundation/urlsession/session_core.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation::urlsession_internal {

struct ResumeRecord {
  URLRequest request;
  ResumePoint point;
};

// Where download tasks keep their files: "<temporary directory>/URLSessionDownloads".
std::filesystem::path DownloadDirectory();
// A fresh file path in the download directory (the directory is created when missing).
std::filesystem::path NewDownloadFilePath();

std::string MakeResumeData(const ResumeRecord& record);
// Nullopt when the text is not a record this code wrote or its partial file is gone.
std::optional<ResumeRecord> ParseResumeData(std::string_view text);

}  // namespace platform::foundation::urlsession_internal
