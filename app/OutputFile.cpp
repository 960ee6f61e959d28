// What may be written over, partial files renamed into place, and their removal when the process
// is killed. The signal handler reads a fixed table of paths that the writers fill and empty.
#include "app/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A partial file being written, as the signal handler sees it. A slot goes Free -> Filling
// (its writer copies the path) -> Armed, and back to Free when the file is done; the handler
// takes an Armed slot for good, so no one writes a path while it reads one.
enum SlotState : int
{
    Free,
    Filling,
    Armed,
    Taken,
};

struct Slot
{
    std::atomic<int> state{Free};
    std::atomic<pid_t> writer{0};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// More than are ever written at once: a screenshot, a video and its frames, a session.
constexpr int k_slots = 16;
Slot slots[k_slots];

// -1 when the table is full or the path too long: the file is still written, only not
// removed on a signal.
int Arm(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < k_slots; ++i)
    {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling))
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].writer.store(0);
        slots[i].state.store(Armed);
        return i;
    }
    return -1;
}

void Disarm(int slot)
{
    if (slot < 0)
        return;
    int expected = Armed;
    slots[slot].state.compare_exchange_strong(expected, Free);
}

void RemovePartialFiles(int signal)
{
    const int savedErrno = errno;
    for (Slot& slot : slots)
    {
        int expected = Armed;
        if (!slot.state.compare_exchange_strong(expected, Taken))
            continue;
        const pid_t writer = slot.writer.load();
        if (writer > 0)
        {
            kill(writer, SIGKILL);
            while (waitpid(writer, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }
        unlink(slot.path);
    }
    // The signal is blocked while its handler runs: raised again with its usual action, it
    // ends the process as it would have without the handler once the handler returns.
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    raise(signal);
    errno = savedErrno;
}

const char* KindName(mode_t mode)
{
    switch (mode & S_IFMT)
    {
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFREG:
        return "a regular file";
    default:
        return "not a file";
    }
}

std::string Reason(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

// The file to write for `path`: itself, or the regular file a link leads to. False with the
// reason when something else stands there.
bool ResolveTarget(const std::string& path, std::string* target, std::string* error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
        {
            *error = Reason(path, errno);
            return false;
        }
        *target = path;
        return true;
    }
    if (S_ISREG(st.st_mode))
    {
        *target = path;
        return true;
    }
    if (!S_ISLNK(st.st_mode))
    {
        *error = path + ": is " + KindName(st.st_mode) + ", not a regular file";
        return false;
    }
    struct stat pointed;
    if (stat(path.c_str(), &pointed) != 0)
    {
        *error = path + ": is a symbolic link to nothing (" + std::strerror(errno) + "), not a regular file";
        return false;
    }
    if (!S_ISREG(pointed.st_mode))
    {
        *error = path + ": is a symbolic link to " + KindName(pointed.st_mode) + ", not a regular file";
        return false;
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
    {
        *error = Reason(path, errno);
        return false;
    }
    *target = resolved;
    return true;
}

// "a regular file", "a FIFO", "a symbolic link to a socket", "a symbolic link to nothing".
std::string WhatStandsAt(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (!S_ISLNK(st.st_mode))
        return KindName(st.st_mode);
    if (stat(path.c_str(), &st) != 0)
        return "a symbolic link to nothing";
    return std::string("a symbolic link to ") + KindName(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Something other than a regular file at `path` (nothing there is fine).
bool InTheWay(const std::string& path, std::string* error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    *error = path + ": is " + KindName(st.st_mode) + ", not a regular file";
    return true;
}

// A regular file that was opened without blocking on a FIFO, set back to blocking writes.
bool KeepRegular(int fd, const std::string& path, std::string* error)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
        *error = Reason(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        *error = path + ": is " + KindName(st.st_mode) + ", not a regular file";
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool WriteAll(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

bool CheckOutputTarget(const std::string& path, std::string* error)
{
    std::string target;
    return ResolveTarget(path, &target, error);
}

bool CheckOutputPath(const std::string& path, std::string* error)
{
    if (!CheckOutputTarget(path, error))
        return false;
    struct stat st;
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &st) != 0)
    {
        *error = Reason(path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
    {
        *error = Reason(path, ENOTDIR);
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0)
    {
        *error = Reason(path, errno);
        return false;
    }
    return true;
}

std::string WrittenFile(const std::string& path)
{
    char resolved[PATH_MAX];
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && realpath(path.c_str(), resolved))
        return resolved;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!realpath(FolderOf(path).c_str(), resolved))
        return path;
    const std::string folder = resolved;
    return folder == "/" ? folder + name : folder + "/" + name;
}

bool MakeOutputFolder(const std::string& folder, std::string* error)
{
    if (mkdir(folder.c_str(), 0777) == 0)
        return true;
    const int why = errno;
    struct stat st;
    if (why == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    *error = folder + ": cannot make the folder: " +
             (why == EEXIST ? WhatStandsAt(folder) + " stands there" : std::strerror(why));
    return false;
}

int OpenOutputFile(const std::string& path, bool empty, std::string* error)
{
    std::string target;
    if (!ResolveTarget(path, &target, error))
        return -1;
    // Not emptied until it is known to be a regular file.
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        *error = Reason(path, errno);
        return -1;
    }
    if (!KeepRegular(fd, path, error))
    {
        close(fd);
        return -1;
    }
    if ((empty && ftruncate(fd, 0) != 0) || lseek(fd, 0, SEEK_END) < 0)
    {
        *error = Reason(path, errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool PartialFile::Create(const std::string& path, std::string* error)
{
    Abandon();
    std::string target;
    if (!ResolveTarget(path, &target, error))
        return false;
    const std::string partial = target + ".partial";
    // What stands in the partial file's place is no more replaced than the target itself is;
    // a regular file there (an earlier run's, or a hard link to another) is removed, so that
    // the file opened below is new and written through to nothing else.
    if (InTheWay(partial, error))
        return false;
    // Known to the signal handler before the file exists, so that no moment leaves it behind.
    const int slot = Arm(partial);
    if (unlink(partial.c_str()) != 0 && errno != ENOENT)
    {
        *error = Reason(partial, errno);
        Disarm(slot);
        return false;
    }
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        *error = Reason(partial, errno);
        Disarm(slot);
        return false;
    }
    m_target = target;
    m_partial = partial;
    m_descriptor = fd;
    m_slot = slot;
    m_open = true;
    return true;
}

int PartialFile::TakeDescriptor()
{
    const int fd = m_descriptor;
    m_descriptor = -1;
    return fd;
}

void PartialFile::SetWriter(pid_t writer)
{
    if (m_slot >= 0)
        slots[m_slot].writer.store(writer);
}

bool PartialFile::Commit(std::string* error)
{
    if (!m_open)
    {
        *error = "no file is being written";
        return false;
    }
    if (m_descriptor >= 0 && close(TakeDescriptor()) != 0)
    {
        *error = Reason(m_partial, errno);
        Abandon();
        return false;
    }
    // The target may have changed while the file was written.
    if (InTheWay(m_target, error))
    {
        Abandon();
        return false;
    }
    if (rename(m_partial.c_str(), m_target.c_str()) != 0)
    {
        *error = Reason(m_target, errno);
        Abandon();
        return false;
    }
    Disarm(m_slot);
    m_slot = -1;
    m_open = false;
    return true;
}

void PartialFile::Abandon()
{
    if (m_descriptor >= 0)
        close(TakeDescriptor());
    if (m_open)
        unlink(m_partial.c_str());
    Disarm(m_slot);
    m_slot = -1;
    m_open = false;
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t size, std::string* error)
{
    PartialFile file;
    if (!file.Create(path, error))
        return false;
    const int fd = file.TakeDescriptor();
    const bool written = WriteAll(fd, static_cast<const char*>(bytes), size);
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed)
    {
        *error = Reason(file.PartialPath(), written ? errno : writeError);
        return false;
    }
    return file.Commit(error);
}

void RemovePartialFilesOnSignals()
{
    for (int signal : {SIGINT, SIGTERM})
    {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = RemovePartialFiles;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}
