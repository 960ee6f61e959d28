// What the modules below the frame loop ask of it. The panel, the keys and the mouse leave
// requests here instead of calling up; the frame loop carries them out at one point of the frame,
// in the order they were made. Input for the test or its world goes through the same queue, so
// that a restart and the keys after it reach the test in the order they were pressed.
#pragma once

#include "app/session/InputRecord.h"

#include <vector>

enum class RequestKind
{
    Quit,        // code: the exit status
    Pause,       // pause or resume
    SingleStep,  // pause after exactly one more step
    Restart,     // a new test of the current entry; the view stays
    Screenshot,  // the next frame to a file under screenshots/
    ToggleVideo, // start a video under videos/, or stop the one being recorded
    SaveSession, // the journal so far to a new file under sessions/
    WorldInput,  // record: for the test or its world, journalled when carried out
    RandomBomb,  // the keyboard's bomb, picked from the generator when carried out
    ReleaseKeys, // code: a key (KeyOfCharacter), or k_everyKey; the test is handed the release of
                 // every character of it that it holds once the requests before are carried out
    Timeline,    // code: a TimelineMove
};

// The timeline's keys: along the journal or the replay, and its playback speed.
enum TimelineMove
{
    k_stepBack,
    k_stepForward,
    k_previousInput,
    k_nextInput,
    k_slower,
    k_faster,
    k_reverse,
};

constexpr int k_everyKey = -1;

struct Request
{
    RequestKind kind = RequestKind::Pause;
    int code = 0;
    InputRecord record;
};

class Requests
{
  public:
    void Ask(RequestKind kind, int code = 0) { m_queue.push_back({kind, code, {}}); }
    void AskWorldInput(const InputRecord& record) { m_queue.push_back({RequestKind::WorldInput, 0, record}); }

    // Every request made so far, oldest first; the queue is empty afterwards.
    std::vector<Request> TakeAll()
    {
        std::vector<Request> taken;
        taken.swap(m_queue);
        return taken;
    }
    bool Empty() const { return m_queue.empty(); }

  private:
    std::vector<Request> m_queue;
};
