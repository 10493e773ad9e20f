#include "tools/make-show/video_repeat.h"

namespace {

// Bits of an RBSP (the emulation prevention bytes taken out), most
// significant first; reads past the end give zeros and set `overrun`.
struct BitReader {
    std::vector<uint8_t> data;
    size_t at = 0; // in bits
    bool overrun = false;

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++at) {
            const bool inside = at / 8 < data.size();
            overrun |= !inside;
            value = value << 1 | (inside ? (data[at / 8] >> (7 - at % 8)) & 1u : 0u);
        }
        return value;
    }
    // Exp-Golomb; more than 31 leading zeros is no value of these streams.
    uint32_t ue() {
        int zeros = 0;
        while (bits(1) == 0 && !overrun)
            if (++zeros > 31) return overrun = true, 0;
        return (1u << zeros) - 1 + bits(zeros);
    }
    int32_t se() {
        const uint32_t code = ue();
        return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    }
};

struct BitWriter {
    std::vector<uint8_t> data;
    int used = 8; // bits of the last byte filled

    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) data.push_back(0), used = 0;
            data.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (7 - used++));
        }
    }
    void ue(uint32_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0)
            ++length;
        bits(0, length);
        bits(value + 1, length + 1);
    }
    // rbsp_trailing_bits: a stop bit, then zeros to the byte.
    void finish() {
        bits(1, 1);
        used = 8;
    }
};

// A NAL unit's payload without its emulation prevention bytes.
std::vector<uint8_t> unescape(const uint8_t* nal, size_t size) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size; ++i) {
        if (i >= 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
        out.push_back(nal[i]);
    }
    return out;
}

// The NAL units (header byte first) of Annex B data, of avcC extradata, or
// of a packet of units each after a 4-byte length.
std::vector<std::vector<uint8_t>> nalUnits(const uint8_t* data, size_t size, bool lengths = false) {
    std::vector<std::vector<uint8_t>> units;
    if (lengths) {
        for (size_t at = 0; at + 4 <= size;) {
            const size_t length = size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 |
                                  size_t(data[at + 2]) << 8 | data[at + 3];
            if (length > size - at - 4) break;
            units.push_back(unescape(data + at + 4, length));
            at += 4 + length;
        }
        return units;
    }
    if (size >= 7 && data[0] == 1) {
        // avcC: version, profile, compatibility, level, length size, then
        // the SPSs and the PPSs, each with a 2-byte length.
        size_t at = 5;
        for (int list = 0; list < 2 && at < size; ++list) {
            const int count = list == 0 ? data[at] & 0x1f : data[at];
            ++at;
            for (int i = 0; i < count && at + 2 <= size; ++i) {
                const size_t length = size_t(data[at]) << 8 | data[at + 1];
                if (at + 2 + length > size) return units;
                units.push_back(unescape(data + at + 2, length));
                at += 2 + length;
            }
        }
        return units;
    }
    size_t start = size;
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        if (start < size) units.push_back(unescape(data + start, i - start - (i > 0 && data[i - 1] == 0)));
        start = i + 3;
        i += 2;
    }
    if (start < size) units.push_back(unescape(data + start, size - start));
    return units;
}

// A NAL unit (its header byte, then its RBSP) appended to a packet: with
// its emulation prevention bytes, after a start code or its 4-byte length.
void appendUnit(std::vector<uint8_t>& packet, uint8_t header, const std::vector<uint8_t>& rbsp, bool annexB) {
    const size_t start = packet.size();
    packet.resize(start + 4, 0);
    packet.push_back(header);
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) packet.push_back(3), zeros = 0;
        packet.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    const auto length = static_cast<uint32_t>(packet.size() - start - 4);
    for (int i = 0; i < 4; ++i)
        packet[start + size_t(i)] = annexB ? uint8_t(i == 3) : uint8_t(length >> (24 - 8 * i));
}

// Reads an IDR slice's header up to idr_pic_id (the frames are whole
// frames, in one colour plane), which it returns.
uint32_t readToIdrId(BitReader& in, const H264Repeats& repeats) {
    in.ue(); // first macroblock
    in.ue(); // slice type
    in.ue(); // picture parameter set
    in.bits(repeats.frameNumberBits);
    return in.ue();
}

void skipScalingList(BitReader& in, int size) {
    int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = (last + in.se() + 256) % 256;
        if (next != 0) last = next;
    }
}

struct Sps {
    uint32_t id = 0;
    int32_t frameNumberBits = 0;
    uint32_t macroblocks = 0;
    bool usable = false;
};

Sps readSps(BitReader in) {
    Sps sps;
    const uint32_t profile = in.bits(8);
    in.bits(16); // constraint flags, level
    sps.id = in.ue();
    bool separatePlanes = false;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
        profile == 139 || profile == 134 || profile == 135) {
        const uint32_t chroma = in.ue();
        if (chroma == 3) separatePlanes = in.bits(1) != 0;
        in.ue(); // luma bit depth
        in.ue(); // chroma bit depth
        in.bits(1);
        if (in.bits(1) != 0)
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (in.bits(1) != 0) skipScalingList(in, i < 6 ? 16 : 64);
    }
    sps.frameNumberBits = static_cast<int32_t>(in.ue()) + 4;
    const uint32_t pictureOrder = in.ue();
    const uint32_t references = in.ue();
    in.bits(1); // gaps in frame_num allowed
    const uint32_t width = in.ue() + 1, height = in.ue() + 1;
    const bool framesOnly = in.bits(1) != 0;
    sps.macroblocks = width * height;
    sps.usable = !in.overrun && !separatePlanes && pictureOrder == 2 && references >= 1 && framesOnly &&
                 sps.frameNumberBits <= 16;
    return sps;
}

} // namespace

bool readH264Repeats(const uint8_t* extradata, size_t size, H264Repeats* repeats) {
    Sps sps;
    bool havePps = false;
    for (const std::vector<uint8_t>& unit : nalUnits(extradata, size)) {
        if (unit.empty()) continue;
        BitReader in{{unit.begin() + 1, unit.end()}};
        if ((unit[0] & 0x1f) == 7) sps = readSps(in);
        if ((unit[0] & 0x1f) != 8) continue;
        repeats->pictureParameterSet = in.ue();
        const uint32_t spsId = in.ue();
        const bool cabac = in.bits(1) != 0;
        in.bits(1); // bottom field picture order present
        const uint32_t sliceGroups = in.ue();
        in.ue(); // default references, list 0
        in.ue(); // list 1
        const bool weighted = in.bits(1) != 0;
        in.bits(2); // weighted bipred
        in.se();    // initial QP
        in.se();    // initial QS
        in.se();    // chroma QP offset
        repeats->deblockingControl = in.bits(1) != 0;
        in.bits(1); // constrained intra prediction
        repeats->redundantCount = in.bits(1) != 0;
        havePps = !in.overrun && !cabac && sliceGroups == 0 && !weighted && spsId == sps.id;
    }
    repeats->frameNumberBits = sps.frameNumberBits;
    repeats->macroblocks = sps.macroblocks;
    return sps.usable && havePps;
}

std::vector<uint8_t> h264RepeatFrame(const H264Repeats& repeats, uint32_t frameNumber, bool annexB) {
    BitWriter slice;
    slice.ue(0); // first macroblock
    slice.ue(5); // P, as every slice of the picture
    slice.ue(repeats.pictureParameterSet);
    slice.bits(frameNumber & ((1u << repeats.frameNumberBits) - 1), repeats.frameNumberBits);
    if (repeats.redundantCount) slice.ue(0);
    slice.bits(1, 1); // one reference: the frame before
    slice.ue(0);
    slice.bits(0, 1);                           // reference list as it is
    slice.bits(0, 1);                           // sliding window marking
    slice.ue(0);                                // QP delta (se 0)
    if (repeats.deblockingControl) slice.ue(1); // no deblocking: nothing differs
    slice.ue(repeats.macroblocks);              // every macroblock skipped
    slice.finish();

    std::vector<uint8_t> packet;
    appendUnit(packet, 0x41, slice.data, annexB); // a reference slice, not IDR
    return packet;
}

int64_t h264IdrId(const H264Repeats& repeats, const uint8_t* packet, size_t size, bool annexB) {
    for (const std::vector<uint8_t>& unit : nalUnits(packet, size, !annexB)) {
        if (unit.empty() || (unit[0] & 0x1f) != 5) continue;
        BitReader in{{unit.begin() + 1, unit.end()}};
        const uint32_t id = readToIdrId(in, repeats);
        return in.overrun ? -1 : id;
    }
    return -1;
}

std::vector<uint8_t> h264WithIdrId(const H264Repeats& repeats, const uint8_t* packet, size_t size,
                                   bool annexB, uint32_t id) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& unit : nalUnits(packet, size, !annexB)) {
        if (unit.empty() || (unit[0] & 0x1f) != 5) {
            if (!unit.empty()) appendUnit(out, unit[0], {unit.begin() + 1, unit.end()}, annexB);
            continue;
        }
        BitReader in{{unit.begin() + 1, unit.end()}};
        BitWriter slice;
        slice.ue(in.ue());
        slice.ue(in.ue());
        slice.ue(in.ue());
        slice.bits(in.bits(repeats.frameNumberBits), repeats.frameNumberBits);
        in.ue();
        slice.ue(id);
        // The rest as it is, up to the stop bit that ends the slice.
        size_t stop = in.data.size() * 8;
        while (stop > in.at && (in.data[(stop - 1) / 8] >> (7 - (stop - 1) % 8) & 1u) == 0)
            --stop;
        while (in.at + 1 < stop)
            slice.bits(in.bits(1), 1);
        slice.finish();
        appendUnit(out, unit[0], slice.data, annexB);
    }
    return out;
}

bool h264IsAnnexB(const uint8_t* packet, size_t size) {
    return size >= 4 && packet[0] == 0 && packet[1] == 0 &&
           (packet[2] == 1 || (packet[2] == 0 && packet[3] == 1));
}

bool vp9RepeatFrame(const uint8_t* keyFrame, size_t size, std::vector<uint8_t>* repeat) {
    // frame_marker (2 bits), profile_low_bit, profile_high_bit, then
    // show_existing_frame and the 3-bit slot.
    if (size == 0 || (keyFrame[0] >> 6) != 2 || (keyFrame[0] & 0x30) == 0x30) return false;
    repeat->assign(1, static_cast<uint8_t>((keyFrame[0] & 0xf0) | 0x08));
    return true;
}
