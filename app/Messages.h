// Short messages shown over the world for a few seconds (a screenshot's path, a video started or
// written, a session saved, a value clamped), and lasting lines for what goes on until it ends
// (a video or a session being written), with the time since it started. Any module may post;
// the panel draws what is showing. Posting is safe from any thread (screenshots are written
// beside the frame loop).
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class Messages
{
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr double k_defaultSeconds = 5.0;
    // At most this many timed messages show at once; a new one pushes out the oldest.
    static constexpr size_t k_mostShown = 6;

    // Shows `text` for `seconds` from now.
    void Post(const std::string& text, double seconds = k_defaultSeconds);
    // Shows `text` from now until EndLasting(key), followed by the time since it began; a second
    // BeginLasting of the same key replaces the text and starts the time again.
    void BeginLasting(const std::string& key, const std::string& text);
    void EndLasting(const std::string& key);

    // The lines showing at `now`: the lasting ones first, then the timed ones, oldest first.
    std::vector<std::string> Lines(Clock::time_point now = Clock::now());

  private:
    struct Timed
    {
        std::string text;
        Clock::time_point until;
    };
    struct Lasting
    {
        std::string key;
        std::string text;
        Clock::time_point since;
    };

    std::mutex m_mutex; // guards everything below
    std::vector<Timed> m_timed;
    std::vector<Lasting> m_lasting;
};

// Prints `line` and a newline on `stream` (flushed), and posts it to `messages` when there are
// any, without the "harness: " that starts the lines of standard error: what the application
// tells on its terminal, it also shows in the window.
void Tell(Messages* messages, FILE* stream, const std::string& line);

// "1:05" for 65 seconds; "1:02:03" from an hour on.
std::string ElapsedText(double seconds);
