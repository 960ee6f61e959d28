// Rolling graphs of the last frames' step profile and whole-frame time, drawn in the panel
// while "Profile" is ticked. The history is filled at one point of the frame, its start,
// with what the frame before measured, whether or not the graphs are shown.
#pragma once

#include <box2d/box2d.h>
#include <chrono>

constexpr int k_profileHistory = 300;

// One frame's figures in milliseconds; the order of the graphs.
struct ProfileSample
{
    float step;
    float collide;
    float solve;
    float solveTOI;
    float frame; // the whole frame as the application measured it
};
constexpr int k_profileChannels = 5;
static_assert(sizeof(ProfileSample) == k_profileChannels * sizeof(float), "a sample is its channels");

// A fixed ring of the latest samples; the oldest is overwritten once it is full.
class ProfileHistory
{
  public:
    void Add(const ProfileSample& sample);
    void Clear();
    int Count() const { return m_count; }
    // Index of the oldest sample in the ring: where a plot walking it starts.
    int Oldest() const { return m_count < k_profileHistory ? 0 : m_next; }
    const ProfileSample& Latest() const;
    float Largest(int channel) const;
    // The channel's values, one every k_profileChannels floats, from ring index 0.
    const float* Values(int channel) const { return &m_samples[0].step + channel; }

  private:
    ProfileSample m_samples[k_profileHistory] = {};
    int m_next = 0;
    int m_count = 0;
};

// The history, the frame's timing and the graphs drawn from them.
class ProfileGraphs
{
  public:
    ProfileHistory& History() { return m_history; }

    // Start of the frame: records the previous frame (the world's last profile and the time
    // that frame took) and starts timing this one. End of the frame: stops the timing.
    void BeginFrameProfile(const b2World* world);
    void EndFrameProfile();

    // The graphs, labelled with the latest and the largest value, at the panel's scale; to be
    // called inside the panel's window while it is being built.
    void BuildProfileGraphs(float scale);

    // Whether "Profile" brings the graphs (on unless turned off); the benchmark weighs them by
    // frames without.
    void SetProfileGraphsShown(bool shown) { m_shown = shown; }
    bool ProfileGraphsShown() const { return m_shown; }

  private:
    using Clock = std::chrono::steady_clock;

    int GraphPoints(int channel, float* points) const;

    ProfileHistory m_history;
    Clock::time_point m_frameStart;
    bool m_frameTimed = false; // a frame has been timed since the last recording
    float m_lastFrameMs = 0.0f;
    bool m_shown = true;
};
