// Starting, waiting for and killing the child process of an end-to-end check.
#include "check/xcapture/HarnessProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xcapture
{
namespace
{
constexpr std::chrono::milliseconds k_pollPeriod{10};

// An exit and a signal death set separate flags; if the status is neither, both stay false and
// Describe() says "not ended".
ExitStatus FromWaitStatus(int status)
{
    ExitStatus s;
    if (WIFEXITED(status))
    {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        s.signalled = true;
        s.signal = WTERMSIG(status);
    }
    return s;
}
} // namespace

std::string ExitStatus::Describe() const
{
    if (exited)
        return "exit status " + std::to_string(code);
    if (signalled)
        return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "not ended";
}

std::string HarnessBinary()
{
    // Lets the same checks run against another build of the application.
    if (const char* other = getenv("HARNESS_BINARY"); other && *other)
        return other;
#ifdef HARNESS_BINARY
    return HARNESS_BINARY;
#else
    return "harness";
#endif
}

HarnessProcess::~HarnessProcess()
{
    // A stored status means the child was already reaped and the system may have given its pid to
    // another process, so only an unreaped child is signalled.
    if (m_pid > 0 && !m_status)
        Kill();
}

bool HarnessProcess::Start(const std::vector<std::string>& args, const std::string& executable)
{
    // Running() also reaps a child that has ended, so the same object can be started again without
    // a wait in between.
    if (m_pid > 0 && Running())
    {
        m_error = "already running";
        return false;
    }
    m_pid = -1;
    m_status.reset();
    m_error.clear();

    // argv points into these strings, so the list must be complete before the pointers are taken
    // and must live until execvp. Building it before the fork spares the child any allocation.
    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child writes errno here if exec fails; a successful exec closes the pipe empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
    {
        m_error = std::string("pipe: ") + strerror(errno);
        return false;
    }

    const pid_t pid = fork();
    if (pid < 0)
    {
        m_error = std::string("fork: ") + strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0)
    {
        close(report[0]);
        // Never outlives the check, not even one that a timeout kills.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[0], argv.data());
        // Saved at once, because write() may change errno.
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof(err));
        (void)ignored;
        // _exit() skips the exit handlers and stdio buffers that the child copied from the test
        // process.
        _exit(127);
    }

    // While the parent holds its own write end, read() would never see the end of the pipe after a
    // successful exec.
    close(report[1]);
    int childErrno = 0;
    ssize_t n;
    do
        n = read(report[0], &childErrno, sizeof(childErrno));
    while (n < 0 && errno == EINTR);
    close(report[0]);

    m_pid = pid;
    // A whole int means exec failed, and no bytes mean it succeeded. The failed child exits right
    // after writing, so the blocking Reap(0) is short; it needs m_pid, set just above.
    if (n == static_cast<ssize_t>(sizeof(childErrno)))
    {
        Reap(0);
        m_error = "cannot execute " + executable + ": " + strerror(childErrno);
        return false;
    }
    return true;
}

// With WNOHANG, waitpid() returns 0 for a live child and m_status stays empty; with 0 it blocks
// until the end. Once a status is stored, the pid is not waited for again.
bool HarnessProcess::Reap(int flags)
{
    if (m_pid <= 0 || m_status)
        return m_status.has_value();
    int status = 0;
    pid_t r;
    do
        r = waitpid(m_pid, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == m_pid)
        m_status = FromWaitStatus(status);
    return m_status.has_value();
}

bool HarnessProcess::Running()
{
    if (m_pid <= 0)
        return false;
    return !Reap(WNOHANG);
}

std::optional<ExitStatus> HarnessProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is polled before the clock is read, so a zero timeout still notices one that has
    // ended. If nothing was started, the result is empty too, just as after a timeout.
    while (Running())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(k_pollPeriod);
    }
    return m_status;
}

std::optional<ExitStatus> HarnessProcess::Kill(std::chrono::milliseconds grace)
{
    if (!Running())
        return m_status;
    kill(m_pid, SIGTERM);
    if (!WaitForExit(grace))
    {
        kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no timeout.
        Reap(0);
    }
    return m_status;
}
} // namespace xcapture
