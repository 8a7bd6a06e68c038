// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCalls.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace SystemCalls {

namespace {

// Per kind of call: how many were made, and which one fails with which error (0: none).
// Atomic, so that writers on several threads count correctly while no test arms a failure.
struct TCallState
{
    std::atomic<int> count { 0 };
    std::atomic<int> failAt { 0 };
    std::atomic<int> error { 0 };
};

std::array<TCallState, static_cast<std::size_t>(TCall::Count)> gCalls;

TCallState &State(TCall call)
{
    return gCalls[static_cast<std::size_t>(call)];
}

// Counts the call; true, with errno set, when a test asked this one to fail.
bool Injected(TCall call)
{
    TCallState &state = State(call);
    const int number = state.count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (state.failAt.load(std::memory_order_relaxed) != number)
        return false;
    state.failAt.store(0, std::memory_order_relaxed);
    errno = state.error.load(std::memory_order_relaxed);
    return true;
}

} // namespace

int CreateNewFile(const char *path, mode_t mode)
{
    if (Injected(TCall::CreateNew))
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
}

int OpenFileForWriting(const char *path)
{
    if (Injected(TCall::OpenForWriting))
        return -1;
    return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

ssize_t WriteFile(int fd, const void *data, std::size_t size)
{
    if (Injected(TCall::Write))
        return -1;
    return write(fd, data, size);
}

int SyncFile(int fd)
{
    if (Injected(TCall::Sync))
        return -1;
    return fsync(fd);
}

int CloseFile(int fd)
{
    // The descriptor is gone even when the close reports an error, so close it in any case.
    const int closed = close(fd);
    if (Injected(TCall::Close))
        return -1;
    return closed;
}

int SetFileMode(int fd, mode_t mode)
{
    if (Injected(TCall::SetMode))
        return -1;
    return fchmod(fd, mode);
}

int SetFileOwner(int fd, uid_t owner, gid_t group)
{
    if (Injected(TCall::SetOwner))
        return -1;
    return fchown(fd, owner, group);
}

int RenameFile(const char *from, const char *to)
{
    if (Injected(TCall::Rename))
        return -1;
    return rename(from, to);
}

int FileStatus(const char *path, struct stat &status)
{
    if (Injected(TCall::Status))
        return -1;
    return stat(path, &status);
}

int LinkStatus(const char *path, struct stat &status)
{
    if (Injected(TCall::LinkStatus))
        return -1;
    return lstat(path, &status);
}

int OpenFileStatus(int fd, struct stat &status)
{
    if (Injected(TCall::OpenStatus))
        return -1;
    return fstat(fd, &status);
}

int ReadLink(const char *path, std::string &target)
{
    if (Injected(TCall::ReadLink))
        return -1;
    // A link's text may be longer than any buffer guessed first: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(path, buffer.data(), buffer.size());
        if (length < 0)
            return -1;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return 0;
        }
        if (buffer.size() >= PATH_MAX * 16u) {
            errno = ENAMETOOLONG;
            return -1;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int RealUserMayWrite(const char *path)
{
    if (Injected(TCall::RealUserMayWrite))
        return -1;
    return access(path, W_OK);
}

int RemoveFile(const char *path)
{
    if (Injected(TCall::Remove))
        return -1;
    return unlink(path);
}

std::uintmax_t AvailableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uintmax_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return 0;
}

void FailCall(TCall call, int nth, int error)
{
    TCallState &state = State(call);
    state.error.store(error, std::memory_order_relaxed);
    state.failAt.store(
        state.count.load(std::memory_order_relaxed) + nth, std::memory_order_relaxed);
}

void ResetCalls()
{
    for (TCallState &state : gCalls) {
        state.failAt.store(0, std::memory_order_relaxed);
        state.count.store(0, std::memory_order_relaxed);
    }
}

int CallCount(TCall call)
{
    return State(call).count.load(std::memory_order_relaxed);
}

} // namespace SystemCalls
