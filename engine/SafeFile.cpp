// SPDX-License-Identifier: GPL-3.0-or-later
// The one place of the engine that asks the operating system for more than the C++ library
// offers: fsync, so that a renamed file is on the disk before it replaces the old one.
#include "SafeFile.h"

#include "Errors.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh name beside the target; "x" makes the open fail rather than reuse an existing file.
std::FILE *CreateTemporary(const fs::path &target, std::string &name)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string hidden(1, '.');
        hidden += target.filename().string();
        hidden += ".tmp";
        hidden += std::to_string(random() % 1000000000);
        fs::path candidate = target;
        candidate.replace_filename(hidden);
        if (std::FILE *file = std::fopen(candidate.c_str(), "wbx")) {
            name = candidate.string();
            return file;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace

TSafeFileWriter::TSafeFileWriter(const std::string &fileName)
    : FFileName(fileName)
{
    std::error_code error;
    fs::path target = fileName;
    if (fs::is_symlink(fs::symlink_status(target, error)))
        target = fs::weakly_canonical(target, error);
    FTarget = target.string();
    const fs::file_status status = fs::status(target, error);
    const bool exists = fs::exists(status);
    if (!exists || fs::is_regular_file(status)) {
        FFile = CreateTemporary(target, FTemporary);
        if (FFile && exists) {
            fs::permissions(FTemporary, status.permissions(), error);
            if (error) {
                std::fclose(FFile);
                FFile = nullptr;
                fs::remove(FTemporary, error);
                FTemporary.clear();
            }
        }
    }
    // A device, or a folder that takes no new file: the file itself, in place. A pipe is
    // refused: opening it would wait for a reader that may never come.
    if (!FFile && exists && !fs::is_fifo(status))
        FFile = std::fopen(FTarget.c_str(), "wb");
    if (!FFile)
        throw EFileCreateError(fileName);
}

TSafeFileWriter::~TSafeFileWriter()
{
    if (FFile)
        std::fclose(FFile);
    if (!FTemporary.empty()) {
        std::error_code error;
        fs::remove(FTemporary, error);
    }
}

void TSafeFileWriter::Fail()
{
    if (FFile) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FTemporary.empty()) {
        std::error_code error;
        fs::remove(FTemporary, error);
        FTemporary.clear();
    }
    throw EFileCreateError(FFileName);
}

void TSafeFileWriter::Write(std::string_view text)
{
    if (!FFile || std::fwrite(text.data(), 1, text.size(), FFile) != text.size())
        Fail();
}

void TSafeFileWriter::Commit()
{
    if (!FFile || std::fflush(FFile) != 0)
        Fail();
    // A device such as /dev/null cannot be synced, and needs not be.
    if (!FTemporary.empty() && fsync(fileno(FFile)) != 0)
        Fail();
    const int closed = std::fclose(FFile);
    FFile = nullptr;
    if (closed != 0)
        Fail();
    if (!FTemporary.empty()) {
        std::error_code error;
        fs::rename(FTemporary, FTarget, error);
        if (error)
            Fail();
        FTemporary.clear();
    }
}

void SaveLinesToFile(const TStringList &lines, const std::string &fileName)
{
    TSafeFileWriter file(fileName);
    std::string text;
    text.reserve(lines.TextSize() + 2 * static_cast<std::size_t>(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) {
        text.append(lines[i]);
        text += "\r\n";
    }
    file.Write(text);
    file.Commit();
}
