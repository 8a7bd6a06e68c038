// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportSpool.h"

#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// Lines gather in memory up to this size before they go to the file, and are read back in
// pieces of this size.
constexpr std::size_t kPiece = 1 << 20;

// An unnamed file for reading and writing in the temporary folder, or -1. Where the file
// system cannot make a file without a name, a named one is made and its name removed at once.
int CreateSpoolFile()
{
    const char *folder = SystemCalls::EnvironmentVariable("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    int fd = SystemCalls::CreateUnnamedFile(folder, 0600);
    if (fd >= 0)
        return fd;
    std::string name = std::string(folder) + "/kurvalo-report-XXXXXX";
    fd = SystemCalls::CreateTemporaryFile(name);
    if (fd >= 0)
        SystemCalls::RemoveFile(name.c_str());
    return fd;
}

// Hands `text` on with each "\n" replaced by `lineEnd`.
void WithLineEnds(std::string_view text, std::string_view lineEnd,
    const std::function<void(std::string_view)> &write)
{
    if (lineEnd == "\n") {
        write(text);
        return;
    }
    std::string piece;
    piece.reserve(text.size() + text.size() / 8);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            piece.append(text.substr(start));
            break;
        }
        piece.append(text.substr(start, end - start)).append(lineEnd);
        start = end + 1;
    }
    write(piece);
}

} // namespace

TReportSpool::TReportSpool()
    : FFile(CreateSpoolFile())
{ }

TReportSpool::~TReportSpool()
{
    if (FFile >= 0)
        SystemCalls::CloseFile(FFile);
}

void TReportSpool::Begin()
{
    FText.clear();
    FFileSize = 0;
    if (FFile >= 0 && SystemCalls::EmptyFile(FFile) != 0)
        KeepInMemory();
}

void TReportSpool::Write(const TStringList &lines)
{
    for (int i = 0; i < lines.Count(); ++i) {
        FText.append(lines[i]);
        FText.push_back('\n');
    }
    if (FFile >= 0 && FText.size() >= kPiece)
        Flush();
}

// Moves the gathered lines to the file; where the file takes no more, the report stays in
// memory from here on.
void TReportSpool::Flush()
{
    std::string_view text = FText;
    while (!text.empty()) {
        const ssize_t written = SystemCalls::WriteFile(FFile, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The lines written so far come back, before the rest.
            FText.erase(0, FText.size() - text.size());
            KeepInMemory();
            return;
        }
        FFileSize += static_cast<std::size_t>(written);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    FText.clear();
}

// Reads what the file holds back into memory, before the lines not yet written, and gives
// up the file. Throws std::bad_alloc where memory does not hold the report either.
void TReportSpool::KeepInMemory()
{
    std::string text(FFileSize, '\0');
    std::size_t done = 0;
    while (done < FFileSize) {
        const ssize_t got = SystemCalls::ReadFileAt(
            FFile, text.data() + done, FFileSize - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Exception("Cannot read the report back from its temporary file");
        done += static_cast<std::size_t>(got);
    }
    FText.insert(0, text);
    SystemCalls::CloseFile(FFile);
    FFile = -1;
    FFileSize = 0;
}

void TReportSpool::CopyOut(
    std::string_view lineEnd, const std::function<void(std::string_view)> &write)
{
    if (FFile >= 0 && !FText.empty())
        Flush();
    if (FFile < 0) {
        WithLineEnds(FText, lineEnd, write);
        return;
    }
    std::string piece(kPiece, '\0');
    for (std::size_t offset = 0; offset < FFileSize;) {
        const ssize_t got = SystemCalls::ReadFileAt(
            FFile, piece.data(), std::min(kPiece, FFileSize - offset), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw Exception("Cannot read the report back from its temporary file");
        WithLineEnds(std::string_view(piece.data(), static_cast<std::size_t>(got)), lineEnd, write);
        offset += static_cast<std::size_t>(got);
    }
}
