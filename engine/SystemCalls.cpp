// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCalls.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

int CreateUnnamedFile(const char *folder, mode_t mode)
{
    if (Injected(TCall::CreateUnnamed))
        return -1;
    return open(folder, O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, mode);
}

int LinkOpenFile(int fd, const char *path)
{
    if (Injected(TCall::Link))
        return -1;
    // The file's entry under /proc names it for any process that holds it open; without /proc
    // the descriptor itself does, where the system grants that.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

int CreateTemporaryFile(std::string &pathTemplate)
{
    if (Injected(TCall::CreateTemporary))
        return -1;
    return mkostemp(pathTemplate.data(), O_CLOEXEC);
}

int EmptyFile(int fd)
{
    if (Injected(TCall::Empty))
        return -1;
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1;
}

ssize_t ReadFileAt(int fd, void *data, std::size_t size, off_t offset)
{
    if (Injected(TCall::ReadAt))
        return -1;
    return pread(fd, data, size, offset);
}

bool DescriptorIsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int OpenInheritedFile(const char *path, int flags)
{
    return open(path, flags | O_NOCTTY);
}

int IgnoreSignal(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr);
}

int CatchSignal(int signal, void (*handler)(int))
{
    struct sigaction old
    {
    };
    if (sigaction(signal, nullptr, &old) != 0)
        return -1;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
        return 0;
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    return sigaction(signal, &action, nullptr);
}

int RemoveFileInSignalHandler(const char *path)
{
    return unlink(path);
}

void EndBySignal(int signal)
{
    // The signal is held back while its handler runs: raised again, now with its default
    // action, it waits until it is let through, and then ends the process.
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int SetPipeSize(int fd, int bytes)
{
    return fcntl(fd, F_SETPIPE_SZ, bytes);
}

const char *EnvironmentVariable(const char *name)
{
    return std::getenv(name);
}

int SetEnvironmentVariable(const char *name, const char *value)
{
    return setenv(name, value, 1);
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

int SystemGrantsMemory(std::size_t bytes)
{
    if (bytes == 0)
        return 0;
    void *room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return -1;
    munmap(room, bytes);
    return 0;
}

int ReturnFreedMemory()
{
#if defined(__GLIBC__)
    return malloc_trim(0);
#else
    return 0;
#endif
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
