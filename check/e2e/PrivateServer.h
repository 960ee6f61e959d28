// An X server of a check's own, for checks that must not share the one the others use: an Xvfb
// that DISPLAY names while it runs, with openbox managing its windows if asked.
#pragma once

#include "check/xcapture/HarnessProcess.h"

#include <string>
#include <vector>

namespace e2e
{
// The checks drive windows and processes with the tools the benchmark and the screenshot tool share.
using namespace xcapture;

// Starts a program that is not the project's own without the sanitizer build's preloaded
// runtime, whose leak report at exit would fail it (Xvfb's keymap compiler, say).
bool StartOutsideProgram(HarnessProcess& process, const std::string& program,
                         const std::vector<std::string>& args = {});

class PrivateServer
{
  public:
    PrivateServer() = default;
    // Stops what still runs.
    ~PrivateServer() { Stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts the server and points DISPLAY at it; false, with the reason in Error(), if it
    // would not start.
    bool Start();
    // Starts openbox on the server, which takes on the windows already there, and waits until
    // it answers as the window manager; false, with the reason in Error(), if it does not.
    bool StartWindowManager();
    // Waits until the window manager manages a window with this title (`wmctrl -l` lists it).
    bool WaitUntilManaged(const std::string& title);
    // Stops the manager and the server, and points DISPLAY back where it was.
    void Stop();

    const std::string& Error() const { return m_error; }

  private:
    std::string StartServer();
    // Runs wmctrl with `args` on the server; its output, or nothing when it failed.
    bool Wmctrl(const std::vector<std::string>& args, std::string* output = nullptr);

    HarnessProcess m_server;
    HarnessProcess m_manager;
    bool m_displaySet = false;
    std::string m_previousDisplay;
    std::string m_error;
};
} // namespace e2e
