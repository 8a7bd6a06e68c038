// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one door to the operating system: every call the engine, the chart, the
// windows and the batch tool make beyond the C++ library goes through the functions below,
// named for what they do. Each returns what the system call returns and leaves the reason in
// errno, so the callers read as the system's own manuals.
//
// A test can make the Nth call of one kind fail with an error of its choice (a full disk at
// the second write, a refused rename), so every failure on a path can be tried without
// special file systems or privileges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace SystemCalls {

// The calls a test can make fail: one kind per function below, up to those not counted.
enum class TCall {
    CreateNew,
    OpenForWriting,
    Write,
    Sync,
    Close,
    SetMode,
    SetOwner,
    Rename,
    LinkStatus,
    OpenStatus,
    ReadLink,
    RealUserMayWrite,
    Remove,
    CreateUnnamed,
    Link,
    CreateTemporary,
    Empty,
    ReadAt,
    Count // the number of kinds, not a kind
};

// Creates `path`, which must not exist yet, for writing with the permissions `mode` (less the
// process's umask); returns its descriptor, or -1.
int CreateNewFile(const char *path, mode_t mode);
// Opens the existing `path` for writing without truncating or creating it; returns its
// descriptor, or -1.
int OpenFileForWriting(const char *path);
// Writes up to `size` bytes; returns the number written, or -1.
ssize_t WriteFile(int fd, const void *data, std::size_t size);
// Writes the file's data and size to the disk; 0 or -1.
int SyncFile(int fd);
// Closes the descriptor, whatever the result; 0 or -1 (a write error the disk reports late).
int CloseFile(int fd);
// Sets the permission bits of an open file; 0 or -1.
int SetFileMode(int fd, mode_t mode);
// Sets the owner and group of an open file; (uid_t)-1 or (gid_t)-1 keeps one; 0 or -1.
int SetFileOwner(int fd, uid_t owner, gid_t group);
// Renames `from` to `to` in one step, replacing `to`; 0 or -1.
int RenameFile(const char *from, const char *to);
// The status of `path` itself, a symbolic link not followed; 0 or -1.
int LinkStatus(const char *path, struct stat &status);
// The status of an open file; 0 or -1.
int OpenFileStatus(int fd, struct stat &status);
// The text of the symbolic link `path` into `target`; 0 or -1.
int ReadLink(const char *path, std::string &target);
// Whether the real user (not the effective one) may write `path`: 0 when so, else -1.
int RealUserMayWrite(const char *path);
// Removes the name `path`; 0 or -1.
int RemoveFile(const char *path);
// Creates a file without a name in the folder `folder`, for reading and writing, with the
// permissions `mode` (less the process's umask); it disappears with its last descriptor unless
// LinkOpenFile gives it a name. Returns its descriptor, or -1; errno is EOPNOTSUPP, EISDIR or
// EINVAL where the file system or the system makes no such files.
int CreateUnnamedFile(const char *folder, mode_t mode);
// Gives the open file `fd` the name `path`, which must not exist yet; 0 or -1.
int LinkOpenFile(int fd, const char *path);
// Creates a file from `pathTemplate`, whose last six characters "XXXXXX" are replaced to make
// a name no file has yet, for reading and writing by its owner alone; returns its descriptor,
// or -1.
int CreateTemporaryFile(std::string &pathTemplate);
// Empties an open file and sets its offset to the start; 0 or -1.
int EmptyFile(int fd);
// Reads up to `size` bytes from `offset` of an open file; returns the number read (0 at its
// end), or -1.
ssize_t ReadFileAt(int fd, void *data, std::size_t size, off_t offset);

// The calls below are not counted and never fail for a test.

// Whether descriptor `fd` is open.
bool DescriptorIsOpen(int fd);
// Opens `path` on the lowest free descriptor with `flags` (O_RDONLY or O_WRONLY), kept open
// across exec, as a standard stream is; returns the descriptor, or -1.
int OpenInheritedFile(const char *path, int flags);
// Ignores `signal` from now on; 0 or -1.
int IgnoreSignal(int signal);
// Where `signal` still has its default action, `handler` runs on it instead, with every other
// signal held back meanwhile; the action is the default again as the handler starts. 0 (also
// when the action was left alone) or -1.
int CatchSignal(int signal, void (*handler)(int));
// Removes the name `path`; safe in a signal handler. 0 or -1.
int RemoveFileInSignalHandler(const char *path);
// From the handler of `signal`: ends the process by `signal` with its default action.
void EndBySignal(int signal);

// Asks the system to let the pipe `fd` hold `bytes`; returns the size it now holds, or -1
// (not a pipe, or more than an unprivileged process may ask).
int SetPipeSize(int fd, int bytes);

// The value of the environment variable `name`, or nullptr where it is not set.
const char *EnvironmentVariable(const char *name);
// Sets the environment variable `name` to `value`, replacing a value it had; 0 or -1.
int SetEnvironmentVariable(const char *name, const char *value);

// Physical memory still to be had, from the kernel's account in /proc/meminfo; 0 when it
// cannot be read.
std::uintmax_t AvailableMemory();
// Whether the system grants `bytes` of fresh memory at this moment: as much is mapped and
// given back at once. 0 when so, else -1.
int SystemGrantsMemory(std::size_t bytes);
// Gives the memory the C library keeps for reuse, freed blocks inside the heap and at its top,
// back to the system; 1 when some went back, else 0 (also where the C library keeps none).
int ReturnFreedMemory();

// For tests: the next calls of `call` go through, then call number `nth` (1 = the next one)
// fails with `error`, once. Another FailCall for the same kind replaces the former.
void FailCall(TCall call, int nth, int error);
// For tests: no call fails any more, and the counts start again from 0.
void ResetCalls();
// For tests: how many calls of `call` were made since the last ResetCalls.
int CallCount(TCall call);

} // namespace SystemCalls
