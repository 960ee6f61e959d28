// The messages' queue: timed ones dropped once their time is up, lasting ones until ended.
#include "app/Messages.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps timed messages and lasting lines in two lists under one mutex and turns them into text
// when Lines is called. Expired messages are removed during that call, so no timer is needed. Tell
// writes a line to a stream and then posts it without this prefix, while ElapsedText formats how
// long a lasting line has been up.
constexpr const char* k_errorPrefix = "harness: ";
} // namespace

void Messages::Post(const std::string& text, double seconds)
{
    // A sum with a duration in double seconds would not convert to Timed::until, hence the cast to
    // the clock's own ticks.
    const auto shown = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timed.push_back({text, Clock::now() + shown});
    // Trims from the front, where the earliest post sits, whatever time it has left.
    if (m_timed.size() > k_mostShown)
        m_timed.erase(m_timed.begin(), m_timed.end() - k_mostShown);
}

void Messages::BeginLasting(const std::string& key, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Lasting& line : m_lasting)
    {
        if (line.key == key)
        {
            // Replaced in place, so the line keeps its position among the lasting ones.
            line = {key, text, Clock::now()};
            return;
        }
    }
    m_lasting.push_back({key, text, Clock::now()});
}

void Messages::EndLasting(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lasting.erase(std::remove_if(m_lasting.begin(), m_lasting.end(),
                                   [&key](const Lasting& line) { return line.key == key; }),
                    m_lasting.end());
}

std::vector<std::string> Messages::Lines(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timed.erase(
        std::remove_if(m_timed.begin(), m_timed.end(), [now](const Timed& m) { return m.until <= now; }),
        m_timed.end());
    std::vector<std::string> lines;
    for (const Lasting& line : m_lasting)
    {
        const double seconds = std::chrono::duration<double>(now - line.since).count();
        lines.push_back(line.text + " " + ElapsedText(seconds));
    }
    for (const Timed& m : m_timed)
        lines.push_back(m.text);
    return lines;
}

void Tell(Messages* messages, FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    if (messages == nullptr)
        return;
    const size_t prefix = std::char_traits<char>::length(k_errorPrefix);
    const bool error = line.compare(0, prefix, k_errorPrefix) == 0;
    messages->Post(error ? line.substr(prefix) : line);
}

std::string ElapsedText(double seconds)
{
    // Rounds down, so 65.9 seconds gives 1:05. A `now` earlier than the start gives 0:00 instead
    // of negative fields.
    const long whole = seconds > 0.0 ? long(std::floor(seconds)) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
