#include "tools/make-show/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/cli/output_file.h"

struct VideoPicture {
    AVFrame* frame; // in the video codec's pixel format and size
};

struct VideoEncoder {
    VideoContainer container;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* soundFrame = nullptr;
    int32_t soundFrameSize = 0;          // sound frames per codec frame
    std::vector<int16_t> pending;        // interleaved stereo not yet a whole codec frame
    const VideoPicture* shown = nullptr; // the picture of the last frame stored
    int64_t shownFrame = -1;             // that frame
    int64_t audioPts = 0;                // in frames of the sound
    bool fileOpen = false;
    OutputFile file; // beside finalPath until complete; FFmpeg writes it by its own name for it
    std::string finalPath;
};

namespace {

std::string lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool failWith(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

// Codecs and settings per container. H.264 and VP9 are set for pictures that
// hold still: fast presets, quality-based rates that spend next to nothing
// on a frame that repeats the one before.
struct CodecChoice {
    const char* formatName;
    const char* videoCodec;
    AVPixelFormat pixelFormat;
    const char* audioCodec;
    AVSampleFormat sampleFormat;
    int64_t audioBitRate; // 0: lossless
};

CodecChoice choiceFor(VideoContainer container) {
    switch (container) {
    case VideoContainer::mp4:
        return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, 192000};
    case VideoContainer::webm:
        return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_S16, 160000};
    case VideoContainer::mkv: return {"matroska", "ffv1", AV_PIX_FMT_0RGB32, "flac", AV_SAMPLE_FMT_S16, 0};
    }
    return {};
}

void setVideoOptions(VideoContainer container, AVCodecContext* video, AVDictionary** options) {
    switch (container) {
    case VideoContainer::mp4:
        av_dict_set(options, "preset", "superfast", 0);
        av_dict_set(options, "crf", "18", 0);
        // A picture comes back many times: with the last eight stored frames
        // as references, a frame that repeats one of them costs next to
        // nothing, where a scene cut would make each one a key frame. With a
        // frame stored only where the picture changes there is nothing for
        // a look-ahead to learn.
        av_dict_set(options, "x264-params", "scenecut=0:ref=8:rc-lookahead=0:mbtree=0", 0);
        video->max_b_frames = 0;
        break;
    case VideoContainer::webm:
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
        av_dict_set(options, "row-mt", "1", 0);
        av_dict_set(options, "crf", "24", 0);
        video->bit_rate = 0;
        break;
    case VideoContainer::mkv:
        av_dict_set(options, "level", "3", 0);
        av_dict_set(options, "slicecrc", "1", 0);
        break;
    }
    // The pictures are sRGB turned into BT.601 by the scaler; say so.
    if (choiceFor(container).pixelFormat == AV_PIX_FMT_YUV420P) {
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_primaries = AVCOL_PRI_SMPTE170M;
        video->color_trc = AVCOL_TRC_SMPTE170M;
        video->color_range = AVCOL_RANGE_MPEG;
    }
}

bool openVideo(VideoEncoder& encoder, const VideoSettings& settings, std::string* error) {
    const CodecChoice choice = choiceFor(encoder.container);
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.videoCodec);
    if (codec == nullptr)
        return failWith(error, std::string("no ") + choice.videoCodec + " encoder in this FFmpeg");
    encoder.video = avcodec_alloc_context3(codec);
    if (encoder.video == nullptr) return failWith(error, "out of memory");
    AVCodecContext* video = encoder.video;
    video->width = settings.width;
    video->height = settings.height;
    video->time_base = AVRational{1, settings.framesPerSecond};
    video->framerate = AVRational{settings.framesPerSecond, 1};
    video->pix_fmt = choice.pixelFormat;
    // A key frame at least every 20 stored frames, for seeking.
    video->gop_size = 20;
    video->thread_count = 0; // as many as there are cores
    if (encoder.format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    setVideoOptions(encoder.container, video, &options);
    const int opened = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return failWith(error, std::string("cannot start the video encoder: ") + ffmpegError(opened));
    encoder.videoStream = avformat_new_stream(encoder.format, nullptr);
    if (encoder.videoStream == nullptr) return failWith(error, "out of memory");
    encoder.videoStream->time_base = video->time_base;
    encoder.videoStream->avg_frame_rate = video->framerate;
    avcodec_parameters_from_context(encoder.videoStream->codecpar, video);
    return true;
}

bool openAudio(VideoEncoder& encoder, const VideoSettings& settings, std::string* error) {
    const CodecChoice choice = choiceFor(encoder.container);
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.audioCodec);
    if (codec == nullptr)
        return failWith(error, std::string("no ") + choice.audioCodec + " encoder in this FFmpeg");
    encoder.audio = avcodec_alloc_context3(codec);
    if (encoder.audio == nullptr) return failWith(error, "out of memory");
    AVCodecContext* audio = encoder.audio;
    audio->sample_fmt = choice.sampleFormat;
    audio->sample_rate = settings.soundRate;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->time_base = AVRational{1, settings.soundRate};
    if (choice.audioBitRate > 0) audio->bit_rate = choice.audioBitRate;
    if (encoder.format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // The native AAC encoder's default search costs more than the rest of
    // the video together; its fast coder sounds the same at this rate.
    if (encoder.container == VideoContainer::mp4) av_dict_set(&options, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(audio, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return failWith(error, std::string("cannot start the sound encoder: ") + ffmpegError(opened));
    // A codec that takes any frame size gets 4,096 frames at a time.
    encoder.soundFrameSize = audio->frame_size > 0 ? audio->frame_size : 4096;
    encoder.audioStream = avformat_new_stream(encoder.format, nullptr);
    if (encoder.audioStream == nullptr) return failWith(error, "out of memory");
    encoder.audioStream->time_base = audio->time_base;
    avcodec_parameters_from_context(encoder.audioStream->codecpar, audio);
    encoder.soundFrame = av_frame_alloc();
    return encoder.soundFrame != nullptr || failWith(error, "out of memory");
}

// Sends everything the codec has ready to the file.
bool drain(VideoEncoder& encoder, AVCodecContext* codec, AVStream* stream, std::string* error) {
    for (;;) {
        const int got = avcodec_receive_packet(codec, encoder.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return failWith(error, "encoding failed: " + ffmpegError(got));
        // A stored video frame lasts until the next; the last one a frame.
        if (codec == encoder.video && encoder.packet->duration == 0) encoder.packet->duration = 1;
        av_packet_rescale_ts(encoder.packet, codec->time_base, stream->time_base);
        encoder.packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(encoder.format, encoder.packet);
        if (written < 0)
            return failWith(error, "cannot write " + encoder.finalPath + ": " + ffmpegError(written));
    }
}

bool send(VideoEncoder& encoder, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
          std::string* error) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) return failWith(error, "encoding failed: " + ffmpegError(sent));
    return drain(encoder, codec, stream, error);
}

// Encodes `frames` sound frames from the front of the pending sound.
bool encodeSound(VideoEncoder& encoder, int32_t frames, std::string* error) {
    AVFrame* frame = encoder.soundFrame;
    av_frame_unref(frame);
    frame->format = encoder.audio->sample_fmt;
    frame->nb_samples = frames;
    frame->sample_rate = encoder.audio->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &encoder.audio->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) return failWith(error, "out of memory");
    const int16_t* from = encoder.pending.data();
    if (encoder.audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        auto* left = reinterpret_cast<float*>(frame->data[0]);
        auto* right = reinterpret_cast<float*>(frame->data[1]);
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(from[2 * i]) / 32768.0f;
            right[i] = static_cast<float>(from[2 * i + 1]) / 32768.0f;
        }
    } else {
        std::copy(from, from + 2 * frames, reinterpret_cast<int16_t*>(frame->data[0]));
    }
    frame->pts = encoder.audioPts;
    encoder.audioPts += frames;
    encoder.pending.erase(encoder.pending.begin(), encoder.pending.begin() + 2 * frames);
    return send(encoder, encoder.audio, encoder.audioStream, frame, error);
}

void release(VideoEncoder* encoder) {
    avcodec_free_context(&encoder->video);
    avcodec_free_context(&encoder->audio);
    av_frame_free(&encoder->soundFrame);
    av_packet_free(&encoder->packet);
    if (encoder->format != nullptr) {
        if (encoder->fileOpen) avio_closep(&encoder->format->pb);
        avformat_free_context(encoder->format);
    }
    delete encoder;
}

// The file beside the target that FFmpeg writes, by the name it may open
// (and, for an MP4 whose index moves to the front, open again to read).
bool makeTemporaryFile(VideoEncoder& encoder, std::string* error) {
    std::string why;
    if (!openOutput(encoder.finalPath.c_str(), &encoder.file, &why, OutputRule::filesOnly))
        return failWith(error, "cannot write " + encoder.finalPath + ": " + why);
    return true;
}

std::string libraryPath(const VideoEncoder& encoder) {
    // "file:" keeps a colon in a folder's name from reading as a protocol.
    return "file:" + outputPathForLibrary(encoder.file);
}

} // namespace

bool videoContainerOf(const std::string& path, VideoContainer* container) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string extension = lowercase(path.substr(dot + 1));
    if (extension == "mp4")
        *container = VideoContainer::mp4;
    else if (extension == "webm")
        *container = VideoContainer::webm;
    else if (extension == "mkv")
        *container = VideoContainer::mkv;
    else
        return false;
    return true;
}

VideoEncoder* videoOpen(const VideoSettings& settings, std::string* error) {
    auto* encoder = new VideoEncoder{};
    encoder->finalPath = settings.path;
    if (!videoContainerOf(settings.path, &encoder->container)) {
        *error = settings.path + ": the name must end in .mp4, .webm or .mkv";
        delete encoder;
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    const CodecChoice choice = choiceFor(encoder->container);
    bool ready = makeTemporaryFile(*encoder, error);
    if (ready) {
        const int made = avformat_alloc_output_context2(&encoder->format, nullptr, choice.formatName,
                                                        libraryPath(*encoder).c_str());
        ready = made >= 0 || failWith(error, "cannot make a " + std::string(choice.formatName) + " file");
    }
    ready = ready && (encoder->packet = av_packet_alloc()) != nullptr;
    ready = ready && openVideo(*encoder, settings, error) && openAudio(*encoder, settings, error);
    if (ready && !settings.title.empty())
        av_dict_set(&encoder->format->metadata, "title", settings.title.c_str(), 0);
    if (ready) {
        const int opened = avio_open(&encoder->format->pb, libraryPath(*encoder).c_str(), AVIO_FLAG_WRITE);
        encoder->fileOpen = opened >= 0;
        ready = encoder->fileOpen ||
                failWith(error, "cannot write " + settings.path + ": " + ffmpegError(opened));
    }
    AVDictionary* options = nullptr;
    // An MP4 whose index comes first plays while it downloads.
    if (encoder->container == VideoContainer::mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    if (ready) {
        const int written = avformat_write_header(encoder->format, &options);
        ready =
            written >= 0 || failWith(error, "cannot write " + settings.path + ": " + ffmpegError(written));
    }
    av_dict_free(&options);
    if (!ready) {
        videoAbandon(encoder);
        return nullptr;
    }
    return encoder;
}

VideoPicture* videoPreparePicture(VideoEncoder* encoder, const uint8_t* rgb, int32_t width, int32_t height,
                                  std::string* error) {
    const AVCodecContext* video = encoder->video;
    // Lanczos for the stretch; the full chroma and accurate rounding keep
    // flat areas flat.
    SwsContext* scaler =
        sws_getContext(width, height, AV_PIX_FMT_RGB24, video->width, video->height, video->pix_fmt,
                       SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    if (scaler == nullptr || frame == nullptr) {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        *error = "cannot scale the pictures to the video's size";
        return nullptr;
    }
    frame->format = video->pix_fmt;
    frame->width = video->width;
    frame->height = video->height;
    const uint8_t* source[1] = {rgb};
    const int sourceStride[1] = {3 * width};
    const bool ready = av_frame_get_buffer(frame, 0) >= 0 &&
                       sws_scale(scaler, source, sourceStride, 0, height, frame->data, frame->linesize) > 0;
    sws_freeContext(scaler);
    if (!ready) {
        av_frame_free(&frame);
        *error = "cannot scale the pictures to the video's size";
        return nullptr;
    }
    return new VideoPicture{frame};
}

void videoFreePicture(VideoPicture* picture) {
    if (picture == nullptr) return;
    av_frame_free(&picture->frame);
    delete picture;
}

bool videoShowFrom(VideoEncoder* encoder, const VideoPicture* picture, int64_t frame, std::string* error) {
    if (frame <= encoder->shownFrame) return failWith(error, "video frames out of order");
    // A new reference to the same pixels: the encoder may hold on to frames.
    AVFrame* stored = av_frame_clone(picture->frame);
    if (stored == nullptr) return failWith(error, "out of memory");
    stored->pts = frame;
    const bool sent = send(*encoder, encoder->video, encoder->videoStream, stored, error);
    av_frame_free(&stored);
    encoder->shown = picture;
    encoder->shownFrame = frame;
    return sent;
}

bool videoAddSound(VideoEncoder* encoder, const int16_t* pcm, int32_t frames, std::string* error) {
    encoder->pending.insert(encoder->pending.end(), pcm, pcm + 2 * static_cast<size_t>(frames));
    while (encoder->pending.size() >= 2 * static_cast<size_t>(encoder->soundFrameSize))
        if (!encodeSound(*encoder, encoder->soundFrameSize, error)) return false;
    return true;
}

bool videoFinish(VideoEncoder* encoder, int64_t frames, std::string* error) {
    const int32_t rest = static_cast<int32_t>(encoder->pending.size() / 2);
    bool done = rest == 0 || encodeSound(*encoder, rest, error);
    // The last picture once more as the video's last frame, so that the video
    // lasts `frames` frames whatever the container makes of a last frame.
    if (done && encoder->shown != nullptr && encoder->shownFrame < frames - 1)
        done = videoShowFrom(encoder, encoder->shown, frames - 1, error);
    done = done && send(*encoder, encoder->audio, encoder->audioStream, nullptr, error);
    done = done && send(*encoder, encoder->video, encoder->videoStream, nullptr, error);
    if (done) {
        const int written = av_write_trailer(encoder->format);
        done = written >= 0 ||
               failWith(error, "cannot write " + encoder->finalPath + ": " + ffmpegError(written));
    }
    if (done) {
        const int closed = avio_closep(&encoder->format->pb);
        encoder->fileOpen = false;
        done =
            closed >= 0 || failWith(error, "cannot write " + encoder->finalPath + ": " + ffmpegError(closed));
    }
    std::string why;
    if (done && !finishOutput(encoder->file, &why))
        done = failWith(error, "cannot write " + encoder->finalPath + ": " + why);
    if (!done) {
        videoAbandon(encoder);
        return false;
    }
    release(encoder);
    return true;
}

void videoAbandon(VideoEncoder* encoder) {
    if (encoder == nullptr) return;
    OutputFile file = encoder->file;
    release(encoder);
    abandonOutput(file);
}
