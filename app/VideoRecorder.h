// Video of the window: frames piped as raw RGB to ffmpeg, which writes an MP4 at 60 frames a
// second; where ffmpeg is missing, numbered PNGs instead. Writing runs on a thread of its
// own that the frame never waits for: frames that come while the encoder is far behind are
// dropped, and counted where the end of the recording is told.
#pragma once

#include "app/Messages.h"
#include "app/Picture.h"

#include <memory>
#include <string>

class VideoRecorder
{
  public:
    // What the recorder prints it also shows through `messages`, when given, and a recording
    // shows there as a lasting line for as long as it goes on.
    explicit VideoRecorder(Messages* messages = nullptr);
    // A recording still going is finished and put under its name.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    bool VideoRecording() const;
    // Starts recording the window's frames to `path`; prints a message and records nothing when
    // that is not possible. Returns whether recording started.
    bool StartVideo(const std::string& path, int width, int height);
    // Says, as a video that could not start does, why none is recorded.
    void RefuseVideo(const std::string& error);
    // One frame of the video; a frame of another size is cut or padded to the first's, kept to
    // its top left.
    void AddVideoFrame(const FramePixels& frame);
    // The same for the frame in the back buffer of a window this size, read straight into the
    // recorder's own storage: the frame loop's whole share of a video frame.
    void AddVideoFrameFromBackBuffer(int width, int height);
    // Ends the recording, waits for the encoder and puts the file under its final name; prints
    // where it went or why it failed. An encoder that takes no frame, or does not finish, for
    // a few seconds is killed and the video is not written. Returns whether a complete video
    // was written.
    bool StopVideo();
    // Whether the encoder has failed since recording started (it ended early, a write failed).
    bool VideoFailed();

  private:
    class Recorder;
    std::unique_ptr<Recorder> m_recorder;
};
