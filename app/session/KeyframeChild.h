// A process forked from this one that steps a journal on another core and sends back the
// keyframes it takes. A fork keeps every address, so the images of the test memory it sends
// are valid here, with the pointers beside them (the test, its registry entry, the generator's
// table). The child touches neither the window nor the GL: it steps, captures and writes, and
// ends without running this process's exit handlers.
#pragma once

#include "app/session/Keyframes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the child's work writes to the parent through the pipe it is handed.
class KeyframeSender
{
  public:
    explicit KeyframeSender(int fd) : m_fd(fd) {}
    // False once the parent has gone or stopped listening: the child then ends.
    bool Send(const SessionKeyframe& keyframe);
    // The journal's end was reached: everything there is to build is built.
    bool SayDone();
    // The work cannot go on (nothing to start from, a state that cannot be captured).
    bool SayStuck();

  private:
    bool Write(char kind, const std::string& payload);
    int m_fd;
};

class KeyframeChild
{
  public:
    KeyframeChild() = default;
    ~KeyframeChild() { Stop(); }
    KeyframeChild(const KeyframeChild&) = delete;
    KeyframeChild& operator=(const KeyframeChild&) = delete;

    // Forks a child that runs `work` and ends; false, with nothing running, when no pipe or
    // process can be had. A child already running is stopped first.
    bool Start(const std::function<void(KeyframeSender&)>& work);
    // Takes what the child has sent so far, without waiting: each keyframe in the order sent.
    void Collect(const std::function<void(SessionKeyframe&&)>& take);
    // Ends the child, if one runs, and waits for it.
    void Stop();

    bool Running() const { return m_pid > 0; }
    // What the child said last: that it built everything, or that it cannot go on.
    bool Done() const { return m_done; }
    bool Stuck() const { return m_stuck; }

  private:
    void TakeMessages(const std::function<void(SessionKeyframe&&)>& take);
    void Reap();

    pid_t m_pid = -1;
    int m_fd = -1;
    std::vector<char> m_received;
    bool m_done = false;
    bool m_stuck = false;
};
