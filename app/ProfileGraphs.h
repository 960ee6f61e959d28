// Rolling graphs of the last frames' step profile and whole-frame time, drawn in the panel
// while "Profile" is ticked. The history is filled at one point of the frame, its start,
// with what the frame before measured, whether or not the graphs are shown.
#pragma once

#include <box2d/box2d.h>
#include <string>

constexpr int k_profileHistory = 300;

// A duration given in milliseconds as the graphs write it: below a millisecond in whole
// microseconds ("120 µs"), else in milliseconds ("1.25 ms", from 10 on "12.3 ms").
std::string FormatMilliseconds(double ms);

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
    // that frame took) and starts timing this one. End of the frame: stops the timing. The frame
    // is timed with Box2D's timer, as the world's step is, so every graph reads one clock.
    void BeginFrameProfile(const b2World* world);
    void EndFrameProfile();

    // The graphs, each under a line with its latest and its largest value and with its top a
    // little above the largest, so that the line stays clear of the frame's edge; pointed at,
    // a graph tells which frames the point under the pointer stands for and their largest
    // value. At the panel's scale; to be called inside a panel window while it is being built.
    void BuildProfileGraphs(float scale);

    // Whether "Profile" brings the graphs (on unless turned off); the benchmark weighs them by
    // frames without.
    void SetProfileGraphsShown(bool shown) { m_shown = shown; }

  private:
    int GraphPoints(int channel, float* points) const;
    void Graph(int channel, float scale, bool stillFirst);
    // The frames a graph's point stands for, as "frames ago" from the latest, [newest, oldest].
    void PointFrames(int point, int* newest, int* oldest) const;
    void HoverReadOut(int channel, const float* points, int n) const;

    ProfileHistory m_history;
    b2Timer m_frameTimer;
    bool m_frameTimed = false; // a frame has been timed since the last recording
    float m_lastFrameMs = 0.0f;
    bool m_shown = true;
};
