// Frames that repeat the one before them, written without an encoder: the
// video holds a frame for every tick of its rate (so that players, editors
// and seeks find the picture that is on screen at any time), while a
// picture that holds still costs a few bytes a frame and next to no time.
// The encoder stores each new picture as a key frame (once: a picture that
// comes back is its key frame again); the frames after it are these
// packets, until the next picture.
//   H.264: a P slice whose every macroblock is skipped (a copy of the frame
//          before), a reference frame of its own; for a CAVLC stream of
//          frames whose order comes from frame_num (picture order type 2).
//   VP9:   a frame header that shows the key frame again (show_existing_frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a skipped H.264 frame must agree on with the stream's parameter sets.
struct H264Repeats {
    uint32_t pictureParameterSet = 0;
    int32_t frameNumberBits = 0; // log2_max_frame_num, 4..16
    uint32_t macroblocks = 0;    // in a frame
    bool redundantCount = false; // redundant_pic_cnt_present_flag
    bool deblockingControl = false;
};

// Reads the SPS and PPS from a codec's extradata (Annex B or avcC). False
// when the stream is one these packets cannot extend (CABAC, field coding,
// another picture order, slice groups, weighted prediction, no reference).
bool readH264Repeats(const uint8_t* extradata, size_t size, H264Repeats* repeats);

// The NAL unit of a frame that repeats the one before it, `frameNumber`
// frames after the IDR frame that began the picture (1 for the first),
// framed as the stream's packets are: a start code (Annex B) or a 4-byte
// length.
std::vector<uint8_t> h264RepeatFrame(const H264Repeats& repeats, uint32_t frameNumber, bool annexB);

// Whether an H.264 packet is framed with start codes.
bool h264IsAnnexB(const uint8_t* packet, size_t size);

// A picture's IDR frame is encoded once and written again each time the
// picture comes back. Two IDR frames one straight after the other must
// differ in idr_pic_id: the first slice's (-1 for a packet with no IDR
// slice), and the packet with every IDR slice's set to `id`.
int64_t h264IdrId(const H264Repeats& repeats, const uint8_t* packet, size_t size, bool annexB);
std::vector<uint8_t> h264WithIdrId(const H264Repeats& repeats, const uint8_t* packet, size_t size,
                                   bool annexB, uint32_t id);

// The one-byte VP9 frame that shows the key frame `keyFrame` begins again
// (from reference slot 0, which a key frame fills). False for profile 3,
// whose header differs.
bool vp9RepeatFrame(const uint8_t* keyFrame, size_t size, std::vector<uint8_t>* repeat);
