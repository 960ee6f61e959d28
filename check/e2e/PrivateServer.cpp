// Xvfb started with -displayfd, which writes the number of the display it chose once it takes
// connections, and openbox, asked through wmctrl until it answers.
#include "check/e2e/PrivateServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace e2e
{
namespace
{
// Brings up a private X server and, if asked, a window manager, each as a child process, and waits
// until they answer. Start has to come first: it sets DISPLAY, which openbox and each wmctrl call
// inherit to reach the server. Readiness of the server is read from a pipe, that of the manager by
// polling wmctrl. Stop ends both and restores DISPLAY.
constexpr std::chrono::milliseconds k_startTimeout{15000};
constexpr std::chrono::milliseconds k_pollPeriod{50};

// Runs until `done` holds or the timeout passes, asking every poll period.
template <typename Condition> bool WaitUntil(const Condition& done)
{
    const auto deadline = std::chrono::steady_clock::now() + k_startTimeout;
    for (;;)
    {
        // Asked before the clock is read, so the condition is tried at least once and once more
        // after the last sleep.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(k_pollPeriod);
    }
}
} // namespace

bool StartOutsideProgram(HarnessProcess& process, const std::string& program,
                         const std::vector<std::string>& args)
{
    // env drops the variable and then runs the program in its own place, so the process handle
    // stands for the program itself.
    std::vector<std::string> command{"-u", "LD_PRELOAD", program};
    command.insert(command.end(), args.begin(), args.end());
    return process.Start(command, "env");
}

bool PrivateServer::Start()
{
    const std::string number = StartServer();
    if (number.empty())
        return false;
    // Without a DISPLAY the member stays empty, which tells Stop to unset the variable.
    if (const char* display = getenv("DISPLAY"))
        m_previousDisplay = display;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    m_displaySet = true;
    return true;
}

std::string PrivateServer::StartServer()
{
    int fds[2];
    // Both ends are made close-on-exec, then the flag is cleared on the write end alone, so that
    // Xvfb inherits just that one.
    if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, 0) != 0)
    {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return {};
    }
    const bool started = StartOutsideProgram(
        m_server, "Xvfb",
        {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    // Our copy of the write end must go, or read would never see the end of the pipe if Xvfb died
    // without writing.
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    // Reads byte by byte up to the newline: "12" and a newline give "12", hence DISPLAY ":12". The
    // timeout applies to each byte anew.
    while (started && poll(&ready, 1, int(k_startTimeout.count())) == 1 && read(fds[0], &c, 1) == 1 &&
           c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        m_error = started ? "Xvfb named no display" : m_server.Error();
    return number;
}

bool PrivateServer::Wmctrl(const std::vector<std::string>& args, std::string* output)
{
    std::string command = "env -u LD_PRELOAD wmctrl";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    // Reads to the end even when no output is wanted, so wmctrl can finish writing. Text is
    // appended to what the caller's string holds.
    while (std::fgets(line, sizeof(line), pipe))
    {
        if (output)
            *output += line;
    }
    return pclose(pipe) == 0;
}

bool PrivateServer::StartWindowManager()
{
    if (!StartOutsideProgram(m_manager, "openbox"))
    {
        m_error = m_manager.Error();
        return false;
    }
    // A manager that has ended also stops the wait, rather than using up the timeout; the second
    // Running check tells the two outcomes apart.
    if (WaitUntil([this] { return !m_manager.Running() || Wmctrl({"-m"}); }) && m_manager.Running())
        return true;
    m_error = "openbox did not start";
    return false;
}

bool PrivateServer::WaitUntilManaged(const std::string& title)
{
    const bool managed = WaitUntil(
        [this, &title]
        {
            // A new string for each attempt, because Wmctrl appends and an old listing would
            // linger.
            std::string listed;
            return !m_manager.Running() ||
                   (Wmctrl({"-l"}, &listed) && listed.find(title) != std::string::npos);
        });
    if (managed && m_manager.Running())
        return true;
    m_error = "openbox did not take on the window \"" + title + "\"";
    return false;
}

void PrivateServer::Stop()
{
    // The manager is a client of the server, so it goes first.
    m_manager.Kill();
    m_server.Kill();
    if (!m_displaySet)
        return;
    // Cleared so that a second call, such as the destructor's after an explicit Stop, leaves
    // DISPLAY alone.
    m_displaySet = false;
    if (m_previousDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", m_previousDisplay.c_str(), 1);
}
} // namespace e2e
