// The keyframe child: fork, a pipe of messages (a kind, a length, the bytes), and the keyframe's
// fields laid out one after another as they lie in memory.
#include "app/session/KeyframeChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace
{
constexpr char k_keyframe = 'K';
constexpr char k_done = 'D';
constexpr char k_stuck = 'S';
// Room for a few keyframes in the pipe, so the child seldom waits for the parent's next tick.
constexpr int k_pipeBytes = 1 << 20;

// The raw layout will do as a format because the child is a fork of the reader, so both ends share
// type sizes, padding and byte order.
class Writer
{
  public:
    template <typename T> void Put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "copied as bytes");
        const char* bytes = reinterpret_cast<const char*>(&value);
        m_bytes.append(bytes, sizeof(T));
    }
    template <typename T> void PutVector(const std::vector<T>& values)
    {
        static_assert(std::is_trivially_copyable_v<T>, "copied as bytes");
        // The count goes ahead of the elements so that GetVector can find where the next field
        // begins.
        Put(uint64_t(values.size()));
        m_bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    std::string& Bytes() { return m_bytes; }

  private:
    std::string m_bytes;
};

// Walks over bytes it does not own, so they must outlive it. A Get that fails leaves its position
// and the value untouched.
class Reader
{
  public:
    Reader(const char* bytes, size_t size) : m_at(bytes), m_end(bytes + size) {}
    template <typename T> bool Get(T* value)
    {
        if (size_t(m_end - m_at) < sizeof(T))
            return false;
        // Fields are packed without alignment, so a value is copied out rather than read through a
        // cast pointer.
        std::memcpy(value, m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    template <typename T> bool GetVector(std::vector<T>* values)
    {
        uint64_t count = 0;
        // Dividing the bytes left, instead of multiplying the count, cannot overflow: with 20
        // bytes left and 8-byte elements at most 2 fit, so a count of 3 is refused before the
        // resize.
        if (!Get(&count) || count > size_t(m_end - m_at) / sizeof(T))
            return false;
        values->resize(size_t(count));
        std::memcpy(values->data(), m_at, size_t(count) * sizeof(T));
        m_at += count * sizeof(T);
        return true;
    }
    bool AtEnd() const { return m_at == m_end; }

  private:
    const char* m_at;
    const char* m_end;
};

// No field names or tags are written, so the order here is the format: a field added or moved here
// must change in Decode in the same place.
std::string Encode(const SessionKeyframe& k)
{
    Writer w;
    w.Put(k.frame);
    w.PutVector(k.test.memory.bytes);
    w.Put(k.test.memory.extent);
    w.Put(k.test.memory.kind);
    w.Put(k.test.random);
    w.PutVector(k.test.globals);
    w.Put(k.test.test);
    w.Put(k.held.settings);
    w.Put(k.held.zoom);
    w.Put(k.held.center);
    w.PutVector(k.held.tuning);
    w.Put(k.testIndex);
    w.Put(k.entry);
    w.Put(k.keysHeld);
    w.Put(k.hash);
    w.Put(k.epoch);
    return std::move(w.Bytes());
}

// False when the bytes run out early or some are left over. The keyframe may then be half filled
// and must not be used.
bool Decode(const char* bytes, size_t size, SessionKeyframe* k)
{
    Reader r(bytes, size);
    return r.Get(&k->frame) && r.GetVector(&k->test.memory.bytes) && r.Get(&k->test.memory.extent) &&
           r.Get(&k->test.memory.kind) && r.Get(&k->test.random) && r.GetVector(&k->test.globals) &&
           r.Get(&k->test.test) && r.Get(&k->held.settings) && r.Get(&k->held.zoom) &&
           r.Get(&k->held.center) && r.GetVector(&k->held.tuning) && r.Get(&k->testIndex) &&
           r.Get(&k->entry) && r.Get(&k->keysHeld) && r.Get(&k->hash) && r.Get(&k->epoch) && r.AtEnd();
}

// Goes ahead of each payload with a fixed size, so the reader knows how many bytes to wait for.
// The done and stuck messages have length 0.
struct Header
{
    char kind;
    uint64_t length;
};
} // namespace

bool KeyframeSender::Write(char kind, const std::string& payload)
{
    Header header;
    // Clears the padding between the two fields too, since the whole struct is sent as bytes.
    std::memset(&header, 0, sizeof(header));
    header.kind = kind;
    header.length = payload.size();
    std::string message(reinterpret_cast<const char*>(&header), sizeof(header));
    message += payload;
    const char* at = message.data();
    size_t left = message.size();
    while (left > 0)
    {
        // The child's end is blocking: with the pipe full this waits until the parent reads, and
        // it may take only part of the message, hence the loop.
        const ssize_t written = write(m_fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= size_t(written);
    }
    return true;
}

bool KeyframeSender::Send(const SessionKeyframe& keyframe)
{
    return Write(k_keyframe, Encode(keyframe));
}

bool KeyframeSender::SayDone()
{
    return Write(k_done, {});
}

bool KeyframeSender::SayStuck()
{
    return Write(k_stuck, {});
}

bool KeyframeChild::Start(const std::function<void(KeyframeSender&)>& work)
{
    Stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Taken before the fork, so that the child can tell whether its parent ended before the death
    // signal was set up.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0)
    {
        // The child: it ends with its parent, and never returns into the parent's code.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        signal(SIGPIPE, SIG_IGN);
        // Only the pipe: a copy of, say, the encoder's pipe would keep it from its end of file.
        constexpr int k_childFd = 3;
        if (fds[1] != k_childFd && dup2(fds[1], k_childFd) != k_childFd)
            _exit(1);
        close_range(k_childFd + 1, ~0U, 0);
        KeyframeSender sender(k_childFd);
        work(sender);
        // Skips the exit handlers and the flushing of stdio buffers, which are copies of the
        // parent's.
        _exit(0);
    }
    // While the parent held a write end itself, its reads would never see the end of file that
    // tells it the child is gone.
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[0], F_SETPIPE_SZ, k_pipeBytes);
    m_pid = pid;
    m_fd = fds[0];
    m_received.clear();
    m_done = false;
    m_stuck = false;
    return true;
}

void KeyframeChild::Collect(const std::function<void(SessionKeyframe&&)>& take)
{
    if (m_fd < 0)
        return;
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t got = read(m_fd, buffer, sizeof(buffer));
        if (got > 0)
        {
            m_received.insert(m_received.end(), buffer, buffer + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Worked out before the messages are taken, as calls made there may change errno. An empty
        // pipe with the child alive is not an end.
        const bool ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        TakeMessages(take);
        if (ended)
        {
            // A child that ended without a word of its own got no further.
            if (!m_done)
                m_stuck = true;
            Reap();
        }
        return;
    }
}

void KeyframeChild::TakeMessages(const std::function<void(SessionKeyframe&&)>& take)
{
    size_t at = 0;
    while (m_received.size() - at >= sizeof(Header))
    {
        Header header;
        std::memcpy(&header, m_received.data() + at, sizeof(header));
        // A payload still on its way stays in the buffer with its header until a later Collect
        // brings the rest.
        if (m_received.size() - at - sizeof(header) < header.length)
            break;
        const char* payload = m_received.data() + at + sizeof(header);
        at += sizeof(header) + size_t(header.length);
        if (header.kind == k_done)
            m_done = true;
        else if (header.kind == k_stuck)
            m_stuck = true;
        SessionKeyframe k;
        if (header.kind == k_keyframe && Decode(payload, size_t(header.length), &k))
            take(std::move(k));
    }
    m_received.erase(m_received.begin(), m_received.begin() + long(at));
}

// The read end is closed before the wait: a child blocked in a write then gets an error and can
// finish, instead of both waiting for each other.
void KeyframeChild::Reap()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_pid > 0)
    {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    m_pid = -1;
}

void KeyframeChild::Stop()
{
    // The check matters: kill with a pid of -1 would signal every process it may reach.
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
    Reap();
    m_received.clear();
}
