// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all: the text goes to a temporary file beside the target, which
// is flushed, synced and renamed over the target only when complete. A failure midway (a full
// disk, a crash) leaves the previous file as it was and no truncated one.
#pragma once

#include "StringList.h"

#include <cstdio>
#include <string>
#include <string_view>

class TSafeFileWriter
{
public:
    // Opens `fileName` for writing. A regular file or a new name is written through a temporary
    // file (a symbolic link is followed, its target replaced, keeping its permissions); a device,
    // or a file in a folder that refuses a new file, is written in place; a pipe is refused.
    // Throws EFileCreateError.
    explicit TSafeFileWriter(const std::string &fileName);
    TSafeFileWriter(const TSafeFileWriter &) = delete;
    TSafeFileWriter &operator=(const TSafeFileWriter &) = delete;
    // Without Commit, removes the temporary file: the target stays as it was.
    ~TSafeFileWriter();

    // Appends text. Throws EFileCreateError.
    void Write(std::string_view text);
    // Flushes, syncs and puts the file in place. Throws EFileCreateError.
    void Commit();

private:
    [[noreturn]] void Fail();

    std::string FFileName; // as the caller named it, for the message
    std::string FTarget; // the file finally written, links resolved
    std::string FTemporary; // empty when writing in place
    std::FILE *FFile = nullptr;
};

// Writes the lines, each followed by CR LF, as one safe write. Throws EFileCreateError.
void SaveLinesToFile(const TStringList &lines, const std::string &fileName);
