// A child process started for an end-to-end check: the application (or any program) in the
// current DISPLAY, waited for with a timeout and never left running behind the test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xcapture
{
// How a child ended.
struct ExitStatus
{
    bool exited = false; // normal exit; `code` is valid
    int code = 0;
    bool signalled = false; // killed by a signal; `signal` is valid
    int signal = 0;

    bool Succeeded() const { return exited && code == 0; }
    // "exit status 3", "killed by signal 11 (Segmentation fault)".
    std::string Describe() const;
};

// The application to check: $HARNESS_BINARY if set, else the one this build made.
std::string HarnessBinary();

class HarnessProcess
{
  public:
    HarnessProcess() = default;
    // Kills and reaps the child if it is still running.
    ~HarnessProcess();

    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;

    // Starts `executable` with `args` (argv[1..]); stdout and stderr are shared with the test.
    // False, with the reason in Error(), if it could not be started (exec failure included).
    bool Start(const std::vector<std::string>& args = {}, const std::string& executable = HarnessBinary());

    pid_t Pid() const { return m_pid; }
    const std::string& Error() const { return m_error; }

    // True while the child has not ended; reaps it when it has.
    bool Running();

    // The exit status once the child has ended, or nothing if it still runs after `timeout`.
    std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout);

    // The status, if the child has ended and been reaped.
    const std::optional<ExitStatus>& Status() const { return m_status; }

    // SIGTERM, then SIGKILL if it has not ended within `grace`; returns the final status.
    std::optional<ExitStatus> Kill(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

  private:
    bool Reap(int flags);

    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
    std::string m_error;
};
} // namespace xcapture
