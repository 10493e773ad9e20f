// Writing a video file from still pictures and 16-bit stereo sound: the
// container and codecs follow the file's extension. The file is written
// beside its name and takes that name only when complete, so a failed or
// interrupted run leaves an earlier file as it was and nothing half-written.
//
// The file has a frame for every tick of its rate, as players, editors and
// seeks expect. Pictures hold still for many frames: the encoder stores
// each new picture once, as a key frame, and every frame after it until the
// next picture is a repeat of a few bytes, written without the encoder
// (video_repeat.h), so that it costs next to nothing.
#pragma once

#include <cstdint>
#include <string>

struct VideoEncoder;

enum class VideoContainer {
    mp4,  // H.264 (yuv420p, plays everywhere) with AAC
    webm, // VP9 with Opus (48,000 Hz only)
    mkv,  // lossless: H.264 in RGB at QP 0 with FLAC, the sound exactly as given
};

// The container a path's extension names (.mp4, .webm, .mkv; any case);
// false for any other.
bool videoContainerOf(const std::string& path, VideoContainer* container);

struct VideoSettings {
    std::string path;      // the file to write, its extension naming the container
    int32_t width, height; // even, 16..8192
    int32_t framesPerSecond;
    int32_t soundRate; // frames a second of the sound (48,000 for webm)
    std::string title; // the file's title tag; may be empty
};

// Opens the encoders and a temporary file beside `settings.path`. Null, with
// the reason in `error`, when a codec is missing or the file cannot be made.
VideoEncoder* videoOpen(const VideoSettings& settings, std::string* error);

// A picture of `width` x `height` RGB pixels (3 bytes each, rows top first),
// stretched to the video's size with a Lanczos filter and converted for its
// codec once, ready to be sent as many frames as it stays on screen.
struct VideoPicture;
VideoPicture* videoPreparePicture(VideoEncoder* encoder, const uint8_t* rgb, int32_t width, int32_t height,
                                  std::string* error);
void videoFreePicture(VideoPicture* picture);

// From frame `frame` on (counted from 0 at the video's frame rate; the
// first call 0, each later one past every frame written), `picture` is on
// screen. The picture must stay until videoFinish.
bool videoShowFrom(VideoEncoder* encoder, const VideoPicture* picture, int64_t frame, std::string* error);

// Writes the frames before `frames` that repeat the picture on screen, so
// that the video keeps pace with the sound added.
bool videoHoldUntil(VideoEncoder* encoder, int64_t frames, std::string* error);

// Appends `frames` stereo frames of sound (left, right).
bool videoAddSound(VideoEncoder* encoder, const int16_t* pcm, int32_t frames, std::string* error);

// Ends the video after `frames` frames (the last picture holds until then),
// flushes the encoders, completes the file and gives it its name. The
// encoder is released whatever the result.
bool videoFinish(VideoEncoder* encoder, int64_t frames, std::string* error);

// Releases the encoder and removes the temporary file.
void videoAbandon(VideoEncoder* encoder);
