// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all: the text goes to a file without a name in the target's
// folder, which is synced and given its name only when complete: linked to a fresh name beside
// the target and renamed over it, or linked as the target where there is none yet. A failure
// midway (a full disk, a crash, the process killed) leaves the previous file as it was, no
// truncated one and no other name. Where the file system makes no files without a name, a
// temporary file beside the target takes its place, removed on every error and when the process
// is ended by SIGINT, SIGTERM or SIGHUP. A regular file is never written in place: when no
// file can be made beside it, the save fails.
#pragma once

#include "StringList.h"

#include <span>
#include <string>
#include <string_view>

class TSafeFileWriter
{
public:
    // Opens `fileName` for writing. A regular file or a new name is written through a file
    // beside it (without a name where the file system allows), which takes the old file's
    // permissions, and its owner and group where the process may set them; a symbolic link is
    // followed, a dangling one to the file it names, which is then created. A character device
    // (/dev/null, a terminal) is written directly. Throws EFileCreateError for a pipe or any
    // other kind of file, a file the user may not write, and a folder that takes no new file.
    explicit TSafeFileWriter(const std::string &fileName);
    TSafeFileWriter(const TSafeFileWriter &) = delete;
    TSafeFileWriter &operator=(const TSafeFileWriter &) = delete;
    // Without Commit, drops the new file: the target stays as it was.
    ~TSafeFileWriter();

    // Appends text. Throws EFileCreateError.
    void Write(std::string_view text);
    // Completes the file without putting it in place yet: synced, and the target still one the
    // user may write; a file without a name stays open until its commit. Throws
    // EFileCreateError.
    void Prepare();
    // Prepares the file where not yet done, then puts it in place over the target. Throws
    // EFileCreateError.
    void Commit();

private:
    // How the text reaches the target.
    enum class TWay {
        Unnamed, // a file without a name, linked at the commit
        Named, // a temporary file beside the target, renamed at the commit
        Device, // the device itself
    };

    void CreateFile(bool replacing);
    void OpenDevice();
    void LinkInPlace();
    void NameTemporary(const std::string &name);
    void RemoveTemporary();
    void ForgetTemporary();
    [[noreturn]] void Fail();

    std::string FFileName; // as the caller named it, for the message
    std::string FTarget; // the file finally written, links resolved
    std::string FTemporary; // the temporary name beside the target while it exists, else empty
    int FCleanupSlot = -1; // where FTemporary waits for removal on a signal; -1 when nowhere
    int FFile = -1; // descriptor of the new file or the device; -1 once closed
    TWay FWay = TWay::Unnamed;
    bool FReplacing = false; // the target existed when the writer was made
    bool FPrepared = false;
    bool FCommitted = false;
};

// Puts every file in place, or none: each is prepared first, and the renames follow only when
// all are complete. Throws EFileCreateError naming the first file that fails.
void CommitAll(std::span<TSafeFileWriter *const> files);

// Appends the lines, each followed by CR LF. Throws EFileCreateError.
void WriteLines(TSafeFileWriter &file, const TStringList &lines);
// Writes the lines, each followed by CR LF, as one safe write. Throws EFileCreateError.
void SaveLinesToFile(const TStringList &lines, const std::string &fileName);
