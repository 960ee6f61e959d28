// The recorder: a bounded queue of frames between the frame loop and a writer thread, which
// pipes them to ffmpeg. Frames are kept as GL reads them, bottom row first; ffmpeg turns them
// upright, and the writer itself does for PNGs. It pipes them to ffmpeg (the file is written under a
// partial name and renamed when ffmpeg has finished well) or writes them as numbered PNGs where ffmpeg is
// not on the PATH. The frame loop never waits for the writer: a frame that finds the queue full
// is dropped and counted, and an encoder that takes nothing (stopped, hung) for a while once the
// recording ends is killed, so that stopping and quitting always end.
#include "app/VideoRecorder.h"

#include "app/OutputFile.h"

#include <GL/gl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Frames waiting for the writer, at most this many bytes of them: about 90 frames at
// 1280 x 720, a second and a half of slack for the encoder, which on a loaded machine takes
// about a second to start reading; frames beyond are dropped.
constexpr size_t k_queueBytes = size_t(256) << 20;
// The numbered PNGs' writer starts at once, and its queue is all a stopping recording waits for
// (some 0.1 s a frame at 1280 x 720): about 16 frames there.
constexpr size_t k_pngQueueBytes = size_t(48) << 20;
// Storage kept for the frames to come, of what the writer is done with.
constexpr size_t k_freeFrames = 4;
// How long an ending recording waits for an encoder that takes no more of its frames, or that
// has not finished once it has them all, before it kills it.
constexpr std::chrono::seconds k_encoderPatience{5};
// How often a writer that waits for the encoder looks at whether it should give up.
constexpr int k_writerWakeMs = 50;

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// "clip.mp4" -> "clip-000001.png"
std::string NumberedPng(const std::string& path, long number)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "-%06ld.png", number);
    return stem + suffix;
}

std::string DescribeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

class VideoRecorder::Recorder
{
  public:
    explicit Recorder(Messages* messages) : m_messages(messages) {}
    // A process that ends by another way than Exit (the window closed) still finishes the file.
    ~Recorder()
    {
        if (m_recording)
            Stop();
    }

    bool Start(const std::string& path, int width, int height)
    {
        m_path = path;
        m_width = width & ~1; // the encoder's colour format needs even sizes
        m_height = height & ~1;
        m_frames = 0;
        m_written = 0;
        m_dropped = 0;
        m_failed = false;
        m_error.clear();
        if (m_width <= 0 || m_height <= 0)
            return Refuse("the window has no area to record");
        std::string error;
        if (!CheckOutputTarget(path, &error))
            return RefuseFile(error);
        m_toPngs = !OnPath("ffmpeg");
        if (m_toPngs)
            Tell(m_messages, stderr,
                 "harness: ffmpeg is not installed; writing the video as numbered PNGs " +
                     NumberedPng(path, 1) + ", ...");
        else if (!StartEncoder())
            return false;
        m_queueLimit = std::max<size_t>(2, (m_toPngs ? k_pngQueueBytes : k_queueBytes) / FrameBytes());
        m_done = false;
        m_givingUp = false;
        m_writer = std::thread([this] { WriteFrames(); });
        m_recording = true;
        if (m_messages)
            m_messages->BeginLasting(k_lastingKey, "recording video to " + path);
        return true;
    }

    bool Recording() const { return m_recording; }

    bool Failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }

    void Add(const FramePixels& frame)
    {
        if (!RoomForAFrame())
            return;
        std::vector<unsigned char> buffer = TakeBuffer(frame.width >= m_width && frame.height >= m_height);
        const int rows = std::min(frame.height, m_height);
        const size_t rowBytes = size_t(std::min(frame.width, m_width)) * 3;
        for (int y = 0; y < rows; ++y)
            std::memcpy(&buffer[size_t(m_height - 1 - y) * Stride()],
                        &frame.rgb[size_t(y) * size_t(frame.width) * 3], rowBytes);
        Queue(std::move(buffer));
    }

    void AddFromBackBuffer(int width, int height)
    {
        if (!RoomForAFrame())
            return;
        std::vector<unsigned char> buffer = TakeBuffer(width >= m_width && height >= m_height);
        // The window's top rows go to the frame's top rows, whatever the two heights.
        const int rows = std::min(height, m_height);
        const int columns = std::min(width, m_width);
        if (rows > 0 && columns > 0)
        {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, m_width);
            glReadBuffer(GL_BACK);
            glReadPixels(0, height - rows, columns, rows, GL_RGB, GL_UNSIGNED_BYTE,
                         &buffer[size_t(m_height - rows) * Stride()]);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        }
        Queue(std::move(buffer));
    }

    bool Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_stoppedAt = Clock::now();
        }
        m_ready.notify_one();
        m_writer.join();
        m_recording = false;
        if (m_messages)
            m_messages->EndLasting(k_lastingKey);
        m_free.clear();
        if (!m_toPngs)
            return FinishEncoder();
        if (m_failed)
        {
            Tell(m_messages, stderr, "harness: video stopped: " + m_error + DroppedNote());
            return false;
        }
        Tell(m_messages, stdout,
             "Video written as " + std::to_string(m_written) + " numbered PNGs, " + NumberedPng(m_path, 1) +
                 " to " + NumberedPng(m_path, m_written) + DroppedNote());
        return true;
    }

    // `error` names the file itself.
    bool RefuseFile(const std::string& error)
    {
        Tell(m_messages, stderr, "harness: cannot record the video: " + error);
        return false;
    }

  private:
    using Clock = std::chrono::steady_clock;

    size_t Stride() const { return size_t(m_width) * 3; }
    size_t FrameBytes() const { return Stride() * size_t(m_height); }

    // Whether the frame about to be read has a place in the queue; counted as dropped when the
    // writer is a whole queue behind. Only the frame loop adds, so the room stays until Queue.
    bool RoomForAFrame()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed)
            return false;
        if (m_queue.size() < m_queueLimit)
            return true;
        ++m_dropped;
        return false;
    }

    void Queue(std::vector<unsigned char> buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed)
            return;
        m_queue.push_back(std::move(buffer));
        ++m_frames;
        m_ready.notify_one();
    }

    // Said once, where the recording's end is told.
    std::string DroppedNote() const
    {
        if (m_dropped == 0)
            return {};
        return "; " + std::to_string(m_dropped) + " frame" + (m_dropped == 1 ? "" : "s") +
               " dropped while the encoder fell behind";
    }

    bool Refuse(const std::string& why)
    {
        Tell(m_messages, stderr, "harness: cannot record " + m_path + ": " + why);
        return false;
    }

    // A frame's storage; black all over when the picture will not cover it.
    std::vector<unsigned char> TakeBuffer(bool covered)
    {
        std::vector<unsigned char> buffer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty())
            {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!covered || buffer.size() != FrameBytes())
            buffer.assign(FrameBytes(), 0);
        return buffer;
    }

    bool StartEncoder()
    {
        // The folder must take the file before ffmpeg is asked to write it, by its name.
        std::string error;
        if (!m_output.Create(m_path, &error))
            return RefuseFile(error);
        close(m_output.TakeDescriptor());

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
        {
            m_output.Abandon();
            return Refuse(std::string("no pipe: ") + std::strerror(errno));
        }
        // A write to an encoder that has ended fails with EPIPE instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        // The writer waits for room in the pipe where it can also see that it should give up.
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);

        const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height);
        const char* args[] = {"ffmpeg",     "-hide_banner",
                              "-loglevel",  "error",
                              "-y",         "-f",
                              "rawvideo",   "-pixel_format",
                              "rgb24",      "-video_size",
                              size.c_str(), "-framerate",
                              "60",         "-i",
                              "pipe:0",     "-vf",
                              "vflip",      "-c:v",
                              "libx264",    "-preset",
                              "ultrafast",  "-pix_fmt",
                              "yuv420p",    "-f",
                              "mp4",        m_output.PartialPath().c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        const int spawned =
            posix_spawnp(&m_encoder, "ffmpeg", &actions, nullptr, const_cast<char* const*>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (spawned != 0)
        {
            close(fds[1]);
            m_output.Abandon();
            return Refuse(std::string("cannot start ffmpeg: ") + std::strerror(spawned));
        }
        m_output.SetWriter(m_encoder);
        m_pipe = fds[1];
        return true;
    }

    // Waits for the encoder to end, at most k_encoderPatience; false when it has not.
    bool AwaitEncoder(int* status)
    {
        const Clock::time_point deadline = Clock::now() + k_encoderPatience;
        for (;;)
        {
            const pid_t ended = waitpid(m_encoder, status, WNOHANG);
            if (ended == m_encoder || (ended < 0 && errno != EINTR))
                return ended == m_encoder;
            if (Clock::now() >= deadline)
                return false;
            poll(nullptr, 0, 10);
        }
    }

    bool FinishEncoder()
    {
        close(m_pipe);
        m_pipe = -1;
        int status = 0;
        // A recording that failed is abandoned, so its encoder need not be waited for.
        const bool ended = !m_failed && AwaitEncoder(&status);
        if (!ended)
        {
            kill(m_encoder, SIGKILL);
            while (waitpid(m_encoder, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        m_output.SetWriter(0);
        const bool encoded = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (m_failed || !encoded)
        {
            m_output.Abandon();
            std::string why = m_failed ? m_error : "ffmpeg failed (" + DescribeStatus(status) + ")";
            if (!m_failed && !ended)
                why = "ffmpeg had not finished " + std::to_string(k_encoderPatience.count()) +
                      " s after the last frame and was ended";
            Tell(m_messages, stderr, "harness: no video written to " + m_path + ": " + why + DroppedNote());
            return false;
        }
        std::string error;
        if (!m_output.Commit(&error))
        {
            Tell(m_messages, stderr, "harness: no video written to " + m_path + ": " + error);
            return false;
        }
        Tell(m_messages, stdout,
             "Video written to " + m_path + ": " + std::to_string(m_written) + " frames of " +
                 std::to_string(m_width) + "x" + std::to_string(m_height) + " at 60 per second" +
                 DroppedNote());
        return true;
    }

    void Fail(const std::string& why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failed)
            m_error = why;
        m_failed = true;
        m_queue.clear();
    }

    // Once the recording is ending, an encoder that has taken nothing for k_encoderPatience
    // (since the last bytes it took, or since the end, whichever came later) is given up on.
    bool EncoderGivenUp(Clock::time_point lastTaken)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_done)
            return false;
        return Clock::now() - std::max(lastTaken, m_stoppedAt) >= k_encoderPatience;
    }

    bool WriteAll(const std::vector<unsigned char>& frame)
    {
        size_t done = 0;
        Clock::time_point lastTaken = Clock::now();
        while (done < frame.size())
        {
            const ssize_t n = write(m_pipe, frame.data() + done, frame.size() - done);
            if (n > 0)
            {
                done += size_t(n);
                lastTaken = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                return false;
            if (EncoderGivenUp(lastTaken))
            {
                m_givingUp = true;
                return false;
            }
            pollfd pipe{m_pipe, POLLOUT, 0};
            poll(&pipe, 1, k_writerWakeMs);
        }
        return true;
    }

    bool WriteFrame(const std::vector<unsigned char>& frame)
    {
        if (!m_toPngs)
        {
            if (WriteAll(frame))
                return true;
            if (m_givingUp)
                Fail("ffmpeg took nothing for " + std::to_string(k_encoderPatience.count()) +
                     " s and was ended");
            else
                Fail(errno == EPIPE ? "ffmpeg ended early"
                                    : std::string("writing to ffmpeg: ") + std::strerror(errno));
            return false;
        }
        FramePixels pixels;
        pixels.width = m_width;
        pixels.height = m_height;
        pixels.rgb.resize(frame.size());
        for (int y = 0; y < m_height; ++y)
            std::memcpy(&pixels.rgb[size_t(y) * Stride()], &frame[size_t(m_height - 1 - y) * Stride()],
                        Stride());
        std::string error;
        if (WritePngFile(NumberedPng(m_path, m_written + 1), pixels, &error))
            return true;
        Fail(error);
        return false;
    }

    // The writer thread: frames in the order they came, until Stop and the queue is empty.
    void WriteFrames()
    {
        for (;;)
        {
            std::vector<unsigned char> frame;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                frame = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!WriteFrame(frame))
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_written;
            // A long queue's storage goes back once the encoder has caught up.
            if (m_free.size() < k_freeFrames)
                m_free.push_back(std::move(frame));
        }
    }

    static constexpr const char* k_lastingKey = "video";

    Messages* m_messages;
    std::string m_path;
    PartialFile m_output; // what ffmpeg writes
    int m_width = 0;
    int m_height = 0;
    bool m_toPngs = false;
    bool m_recording = false;
    pid_t m_encoder = -1;
    int m_pipe = -1;
    std::thread m_writer;
    bool m_givingUp = false; // the writer's own: it gave up on the encoder

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_ready;
    std::deque<std::vector<unsigned char>> m_queue;
    std::vector<std::vector<unsigned char>> m_free;
    size_t m_queueLimit = 2;
    bool m_done = false;
    Clock::time_point m_stoppedAt; // when m_done was set
    bool m_failed = false;
    std::string m_error;
    long m_frames = 0;
    long m_written = 0;
    long m_dropped = 0; // frames that found the queue full
};

VideoRecorder::VideoRecorder(Messages* messages) : m_recorder(std::make_unique<Recorder>(messages)) {}

VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::VideoRecording() const
{
    return m_recorder->Recording();
}

bool VideoRecorder::StartVideo(const std::string& path, int width, int height)
{
    if (m_recorder->Recording())
        return false;
    return m_recorder->Start(path, width, height);
}

void VideoRecorder::AddVideoFrame(const FramePixels& frame)
{
    if (m_recorder->Recording())
        m_recorder->Add(frame);
}

void VideoRecorder::AddVideoFrameFromBackBuffer(int width, int height)
{
    if (m_recorder->Recording())
        m_recorder->AddFromBackBuffer(width, height);
}

bool VideoRecorder::StopVideo()
{
    return m_recorder->Recording() && m_recorder->Stop();
}

bool VideoRecorder::VideoFailed()
{
    return m_recorder->Recording() && m_recorder->Failed();
}

void VideoRecorder::RefuseVideo(const std::string& error)
{
    m_recorder->RefuseFile(error);
}
