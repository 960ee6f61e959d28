// What the modules below the frame loop ask of it. The panel, the keys and the mouse leave
// requests here instead of calling up; the frame loop carries them out at one point of the frame,
// in the order they were made. Everything that changes the run or the timeline goes through here:
// input for the test or its world, a restart, a test's switch (its key), a setting of the world, a
// tuning value, pause and single step, a seek, a step along the journal, the jumps to input, the
// playback speed, and play and pause of a replay; so a restart and the keys after it reach the
// test in the order they were pressed.
//
// What changes only the picture stays immediate where the panel or the input sets it, because
// no step reads it: the view (zoom, pan; a replay's view is the watcher's, and live the session
// journals the view the frame ends with), the "Draw" switches (SettingChangesOnlyThePicture),
// the world-alone switch of captures, the key help (F1), the tools window (F2) and a section
// folded or opened. A test picked in the list or with [ and ] is only selected; the frame loop
// switches to it at the frame's end, its own stated point.
#pragma once

#include "app/session/InputRecord.h"

#include <cstdint>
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
    Seek,        // frame: the window's seek (SessionControl::SeekWhenQuick)
    Speed,       // code: the speed's exponent; backwards
    Setting,     // code: a row of k_settingRows; value
    Tuning,      // code: a tuning row of the running test; value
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
    k_holdBack, // a step control held, asked in every frame it is held
    k_holdForward,
};

constexpr int k_everyKey = -1;

struct Request
{
    RequestKind kind = RequestKind::Pause;
    int code = 0;
    InputRecord record;
    int64_t frame = 0;
    double value = 0.0;
    bool backwards = false;
};

class Requests
{
  public:
    void Ask(RequestKind kind, int code = 0) { m_queue.push_back({kind, code, {}}); }
    void AskWorldInput(const InputRecord& record) { m_queue.push_back({RequestKind::WorldInput, 0, record}); }
    void AskSeek(int64_t frame) { m_queue.push_back({RequestKind::Seek, 0, {}, frame}); }
    void AskSpeed(int exponent, bool backwards)
    {
        m_queue.push_back({RequestKind::Speed, exponent, {}, 0, 0.0, backwards});
    }
    void AskSetting(int row, double value) { m_queue.push_back({RequestKind::Setting, row, {}, 0, value}); }
    void AskTuning(int row, double value) { m_queue.push_back({RequestKind::Tuning, row, {}, 0, value}); }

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
