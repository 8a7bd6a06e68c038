// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all: the text goes to a temporary file beside the target, which
// is synced and renamed over the target only when complete. A failure midway (a full disk, a
// crash) leaves the previous file as it was and no truncated one. A regular file is never
// written in place: when no temporary file can be made beside it, the save fails.
#pragma once

#include "StringList.h"

#include <span>
#include <string>
#include <string_view>

class TSafeFileWriter
{
public:
    // Opens `fileName` for writing. A regular file or a new name is written through a temporary
    // file beside it, which takes the old file's permissions, and its owner and group where the
    // process may set them; a symbolic link is followed, a dangling one to the file it names,
    // which is then created. A character device (/dev/null, a terminal) is written directly.
    // Throws EFileCreateError for a pipe or any other kind of file, a file the user may not
    // write, and a folder that takes no temporary file.
    explicit TSafeFileWriter(const std::string &fileName);
    TSafeFileWriter(const TSafeFileWriter &) = delete;
    TSafeFileWriter &operator=(const TSafeFileWriter &) = delete;
    // Without Commit, removes the temporary file: the target stays as it was.
    ~TSafeFileWriter();

    // Appends text. Throws EFileCreateError.
    void Write(std::string_view text);
    // Completes the file without putting it in place yet: synced, closed, and the target
    // still one the user may write. Throws EFileCreateError.
    void Prepare();
    // Prepares the file where not yet done, then renames it over the target. Throws
    // EFileCreateError.
    void Commit();

private:
    void CreateTemporary(bool replacing);
    void OpenDevice();
    [[noreturn]] void Fail();

    std::string FFileName; // as the caller named it, for the message
    std::string FTarget; // the file finally written, links resolved
    std::string FTemporary; // empty when writing a device directly
    int FFile = -1; // descriptor of the temporary file or the device; -1 once closed
    bool FPrepared = false;
};

// Puts every file in place, or none: each is prepared first, and the renames follow only when
// all are complete. Throws EFileCreateError naming the first file that fails.
void CommitAll(std::span<TSafeFileWriter *const> files);

// Appends the lines, each followed by CR LF. Throws EFileCreateError.
void WriteLines(TSafeFileWriter &file, const TStringList &lines);
// Writes the lines, each followed by CR LF, as one safe write. Throws EFileCreateError.
void SaveLinesToFile(const TStringList &lines, const std::string &fileName);
