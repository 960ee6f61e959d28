// The scripted drive every timed line replays, and a private random stream per line, so that
// lines stepped side by side see the same keys and the same particle jitter.
#pragma once

#include "framework/Random.h"

#include <functional>
#include <vector>

namespace bench
{
// One stretch of the drive: `key` held (0: none) for `steps` steps.
struct DrivePhase
{
    unsigned char key;
    int steps;
};

// Key held at each step, 0 for none.
using DriveScript = std::vector<unsigned char>;

DriveScript ScriptOf(const std::vector<DrivePhase>& phases);

// a into the left wall on the concrete (smoke, the car body scraping), d across the concrete
// onto the dirt, a again so the wheels spin on the dirt (dirt particles), then d: 1020 steps.
DriveScript StandardDrive();

// Sends the presses and releases a person holding the script's keys would send.
using KeySink = std::function<void(unsigned char key, bool down)>;

class DriveReplay
{
  public:
    explicit DriveReplay(const DriveScript& script) : m_script(script) {}

    // Before step `step` (wrapping round the script): releases a key no longer held and
    // presses the newly held one.
    void Apply(long step, const KeySink& sink);
    // Releases whatever is held and starts again from the top.
    void Reset(const KeySink& sink);

  private:
    const DriveScript& m_script;
    unsigned char m_held = 0;
};

// A sequence of the test generator of its own, so each line can consume exactly the numbers a
// lone run would.
class RandStream
{
  public:
    explicit RandStream(unsigned seed) { Reseed(seed); }
    void Reseed(unsigned seed);

    // The generator draws from this stream while a Use is alive.
    class Use
    {
      public:
        explicit Use(RandStream& stream);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        RandStream& m_stream;
        RandomState m_previous;
    };

  private:
    RandomState m_state;
};
} // namespace bench
