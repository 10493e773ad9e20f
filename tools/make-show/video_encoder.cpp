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
#include <deque>
#include <vector>

#include "tools/cli/output_file.h"
#include "tools/make-show/video_repeat.h"

struct VideoPicture {
    AVFrame* frame; // in the video codec's pixel format and size
};

// The frames from `first` to `end` that show one picture: a key frame of
// it, then repeats.
struct PictureRun {
    const VideoPicture* picture;
    int64_t first;
    int64_t end;
    int64_t nextRepeat;   // the next repeat to write
    bool keyFrameWritten; // the key frame of `first` is in the file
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
    int32_t soundFrameSize = 0;   // sound frames per codec frame
    std::vector<int16_t> pending; // interleaved stereo not yet a whole codec frame
    std::deque<PictureRun> runs;  // the pictures whose frames are not all written, oldest first
    // The repeat packets: a skipped H.264 frame, or VP9's one byte; none
    // known (`repeats` false) and the encoder encodes repeated frames too.
    bool repeats = false;
    H264Repeats h264;
    bool annexB = true;             // H.264 packets framed with start codes
    std::vector<uint8_t> vp9Repeat; // from the first key frame's header
    uint32_t framesSinceKey = 0;    // H.264 frame_num of the last repeat written
    int64_t lastIdrId = -1;         // H.264 idr_pic_id of the last key frame written
    bool lastWasKey = false;        // the last video frame written is a key frame
    // Each picture's key frame as the encoder made it, written again when
    // the picture comes back.
    std::vector<std::pair<const VideoPicture*, std::vector<uint8_t>>> keyFrames;
    // The pictures sent to the encoder whose packets are still to come, with
    // their frames; the encoder may hold a few back.
    std::deque<std::pair<const VideoPicture*, int64_t>> encoding;
    int64_t audioPts = 0; // in frames of the sound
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

// Codecs and settings per container. Every new picture is a key frame that
// stands alone, the frames that repeat it are written here (video_repeat.h),
// and the encoders are set to hand each packet back at once.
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
    case VideoContainer::mkv:
        return {"matroska", "libx264rgb", AV_PIX_FMT_RGB24, "flac", AV_SAMPLE_FMT_S16, 0};
    }
    return {};
}

void setVideoOptions(VideoContainer container, AVCodecContext* video, AVDictionary** options) {
    // x264: a key frame on demand is an IDR frame, after which the skipped
    // frames count; CAVLC, no weighted prediction, one reference, which a
    // skipped frame can be written for; no look-ahead or frame threads,
    // which would hold packets back.
    const char* x264 = "scenecut=0:cabac=0:weightp=0:ref=1:bframes=0:rc-lookahead=0:sync-lookahead=0:"
                       "sliced-threads=1:mbtree=0";
    switch (container) {
    case VideoContainer::mp4:
        // Only a new picture is encoded: a slower preset's smaller key
        // frames cost little.
        av_dict_set(options, "preset", "veryfast", 0);
        av_dict_set(options, "crf", "18", 0);
        av_dict_set(options, "forced-idr", "1", 0);
        av_dict_set(options, "x264-params", x264, 0);
        video->max_b_frames = 0;
        break;
    case VideoContainer::webm:
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
        av_dict_set(options, "row-mt", "1", 0);
        av_dict_set(options, "crf", "24", 0);
        av_dict_set(options, "lag-in-frames", "0", 0);
        av_dict_set(options, "auto-alt-ref", "0", 0);
        video->bit_rate = 0;
        break;
    case VideoContainer::mkv:
        // Lossless: RGB as it is, QP 0.
        av_dict_set(options, "preset", "superfast", 0);
        av_dict_set(options, "qp", "0", 0);
        av_dict_set(options, "forced-idr", "1", 0);
        av_dict_set(options, "x264-params", x264, 0);
        video->max_b_frames = 0;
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
    // Key frames come with the pictures; none of the encoder's own between.
    video->gop_size = 0x7fffffff;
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
    encoder.videoStream->r_frame_rate = video->framerate;
    avcodec_parameters_from_context(encoder.videoStream->codecpar, video);
    // VP9's repeat comes from its first key frame; H.264's from the
    // parameter sets, when the stream is one it can extend.
    encoder.repeats = encoder.container == VideoContainer::webm ||
                      readH264Repeats(video->extradata, size_t(video->extradata_size), &encoder.h264);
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

bool writePacket(VideoEncoder& encoder, AVCodecContext* codec, AVStream* stream, std::string* error) {
    av_packet_rescale_ts(encoder.packet, codec->time_base, stream->time_base);
    encoder.packet->stream_index = stream->index;
    const int written = av_interleaved_write_frame(encoder.format, encoder.packet);
    return written >= 0 || failWith(error, "cannot write " + encoder.finalPath + ": " + ffmpegError(written));
}

const std::vector<uint8_t>* keyFrameOf(const VideoEncoder& encoder, const VideoPicture* picture) {
    for (const auto& [shown, bytes] : encoder.keyFrames)
        if (shown == picture) return &bytes;
    return nullptr;
}

bool writeBytes(VideoEncoder& encoder, const std::vector<uint8_t>& bytes, int64_t frame, bool key,
                std::string* error) {
    if (av_new_packet(encoder.packet, static_cast<int>(bytes.size())) < 0)
        return failWith(error, "out of memory");
    std::copy(bytes.begin(), bytes.end(), encoder.packet->data);
    encoder.packet->pts = encoder.packet->dts = frame;
    encoder.packet->duration = 1;
    if (key) encoder.packet->flags |= AV_PKT_FLAG_KEY;
    encoder.lastWasKey = key;
    return writePacket(encoder, encoder.video, encoder.videoStream, error);
}

// Writes a run's key frame: its picture's, as the encoder made it. An H.264
// one straight after another (no repeat between) takes the other
// idr_pic_id.
bool writeKeyFrame(VideoEncoder& encoder, PictureRun& run, const std::vector<uint8_t>& bytes,
                   std::string* error) {
    encoder.framesSinceKey = 0;
    run.keyFrameWritten = true;
    if (encoder.container == VideoContainer::webm) return writeBytes(encoder, bytes, run.first, true, error);
    const int64_t id = h264IdrId(encoder.h264, bytes.data(), bytes.size(), encoder.annexB);
    if (id < 0) return failWith(error, "the video encoder made a key frame that is no IDR frame");
    if (!encoder.lastWasKey || id != encoder.lastIdrId) {
        encoder.lastIdrId = id;
        return writeBytes(encoder, bytes, run.first, true, error);
    }
    encoder.lastIdrId = id == 0 ? 1 : 0;
    const std::vector<uint8_t> other = h264WithIdrId(encoder.h264, bytes.data(), bytes.size(), encoder.annexB,
                                                     static_cast<uint32_t>(encoder.lastIdrId));
    return writeBytes(encoder, other, run.first, true, error);
}

// Writes what the file can take in order: each run's key frame once it is
// known (a picture that came back has it at once), then its repeats as far
// as its frames are known; a run followed by another is then done.
bool writeRuns(VideoEncoder& encoder, std::string* error) {
    while (encoder.repeats && !encoder.runs.empty()) {
        PictureRun& run = encoder.runs.front();
        if (!run.keyFrameWritten) {
            const std::vector<uint8_t>* bytes = keyFrameOf(encoder, run.picture);
            if (bytes == nullptr) break; // the encoder's packet is still to come
            if (!writeKeyFrame(encoder, run, *bytes, error)) return false;
        }
        for (; run.nextRepeat < run.end; ++run.nextRepeat) {
            const std::vector<uint8_t> bytes =
                encoder.container == VideoContainer::webm
                    ? encoder.vp9Repeat
                    : h264RepeatFrame(encoder.h264, ++encoder.framesSinceKey, encoder.annexB);
            if (!writeBytes(encoder, bytes, run.nextRepeat, false, error)) return false;
        }
        if (encoder.runs.size() == 1) break;
        encoder.runs.pop_front();
    }
    return true;
}

// The encoder's packet of a new picture: kept as that picture's key frame,
// and written with what follows it.
bool takeKeyFrame(VideoEncoder& encoder, std::string* error) {
    const AVPacket* packet = encoder.packet;
    if (encoder.encoding.empty() || encoder.encoding.front().second != packet->pts)
        return failWith(error, "video frames out of order");
    if (encoder.container == VideoContainer::webm && encoder.vp9Repeat.empty() &&
        !vp9RepeatFrame(packet->data, size_t(packet->size), &encoder.vp9Repeat))
        return failWith(error, "this VP9 profile cannot repeat a frame");
    if (encoder.container != VideoContainer::webm && encoder.keyFrames.empty())
        encoder.annexB = h264IsAnnexB(packet->data, size_t(packet->size));
    encoder.keyFrames.emplace_back(encoder.encoding.front().first,
                                   std::vector<uint8_t>(packet->data, packet->data + packet->size));
    encoder.encoding.pop_front();
    av_packet_unref(encoder.packet);
    return writeRuns(encoder, error);
}

// Sends everything the codec has ready to the file.
bool drain(VideoEncoder& encoder, AVCodecContext* codec, AVStream* stream, std::string* error) {
    for (;;) {
        const int got = avcodec_receive_packet(codec, encoder.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return failWith(error, "encoding failed: " + ffmpegError(got));
        const bool written = codec == encoder.video && encoder.repeats
                                 ? takeKeyFrame(encoder, error)
                                 : writePacket(encoder, codec, stream, error);
        if (!written) return false;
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

namespace {

// Sends `picture` to the encoder as frame `frame`; a new picture as a key
// frame, so that a seek finds it.
bool encodeFrame(VideoEncoder& encoder, const VideoPicture* picture, int64_t frame, bool key,
                 std::string* error) {
    // A new reference to the same pixels: the encoder may hold on to frames.
    AVFrame* stored = av_frame_clone(picture->frame);
    if (stored == nullptr) return failWith(error, "out of memory");
    stored->pts = frame;
    stored->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const bool sent = send(encoder, encoder.video, encoder.videoStream, stored, error);
    av_frame_free(&stored);
    return sent;
}

} // namespace

bool videoHoldUntil(VideoEncoder* encoder, int64_t frames, std::string* error) {
    if (encoder->runs.empty() || frames <= encoder->runs.back().end) return true;
    PictureRun& last = encoder->runs.back();
    if (!encoder->repeats) {
        // The encoder encodes the repeats (and spends what it spends).
        for (; last.end < frames; ++last.end)
            if (!encodeFrame(*encoder, last.picture, last.end, false, error)) return false;
        return true;
    }
    last.end = frames;
    return writeRuns(*encoder, error);
}

bool videoShowFrom(VideoEncoder* encoder, const VideoPicture* picture, int64_t frame, std::string* error) {
    if (!encoder->runs.empty() && frame < encoder->runs.back().end)
        return failWith(error, "video frames out of order");
    if (!videoHoldUntil(encoder, frame, error)) return false;
    if (!encoder->repeats) encoder->runs.clear();
    encoder->runs.push_back({picture, frame, frame + 1, frame + 1, false});
    if (encoder->repeats) {
        const bool sent = std::any_of(encoder->encoding.begin(), encoder->encoding.end(),
                                      [&](const auto& entry) { return entry.first == picture; });
        if (keyFrameOf(*encoder, picture) != nullptr || sent) return writeRuns(*encoder, error);
        encoder->encoding.emplace_back(picture, frame);
    }
    return encodeFrame(*encoder, picture, frame, true, error);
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
    done = done && videoHoldUntil(encoder, frames, error);
    done = done && send(*encoder, encoder->audio, encoder->audioStream, nullptr, error);
    done = done && send(*encoder, encoder->video, encoder->videoStream, nullptr, error);
    // What waited for a key frame the encoder held back until the end.
    done = done && writeRuns(*encoder, error);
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
