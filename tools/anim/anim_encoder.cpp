/*
 * Builds an animation file whose frames store a mask of changed pixels and the colours of just
 * those pixels. `encode` checks the input, makes the first frame of each section a key frame with
 * every pixel stored, and compares the other frames with their predecessor as displayed.
 * `encode_frame` tries the mask and pixel encodings and keeps the smallest pair that fits. The
 * file is put together last, because the section table and header need the sizes of all encoded
 * frames.
 */
#include "anim_encoder.h"

#include <algorithm>
#include <cstring>

namespace anim_tool {

namespace {

constexpr uint32_t kMaxField = 0xFFFF; // mask_length and pixel_length are 16-bit

// Low byte first: 0x1234 is written as 34 12. Higher bits are dropped, so callers keep values
// within 16 bits.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Packs bits from the top of each byte down and leaves the unused low bits of the last byte zero.
// Putting 5 in three bits and then 1 in one bit gives 1011 0000, or 0xB0.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; i--) {
            if (count % 8 == 0) {
                bytes.push_back(0);
            }
            if (value >> i & 1u) {
                bytes.back() |= uint8_t(0x80u >> (count % 8));
            }
            count++;
        }
    }
};

// Lengths 0 to 6 take three bits. The value 7 is an escape followed by eight bits, so 7 itself
// costs eleven bits and the longest run is 255.
void put_run_length(BitWriter& w, uint32_t length) {
    if (length < 7) {
        w.put(length, 3);
    } else {
        w.put(7, 3);
        w.put(length, 8);
    }
}

uint8_t gray4_level(const uint8_t* rgba) {
    // The weights add up to 256, so the shift by 8 divides by their sum, and 128 makes it round.
    const uint32_t grey = (77u * rgba[0] + 150u * rgba[1] + 29u * rgba[2] + 128u) >> 8;
    // Rounds to the nearest multiple of 16: grey 100 gives 108 >> 4 = 6. From 248 upwards the
    // result would be 16, which the minimum brings back to 15.
    return uint8_t(std::min(15u, (grey + 8) >> 4));
}

// The stored colours of the changed pixels, in mask order.
std::vector<uint8_t> raw_pixels(const Picture& p, const std::vector<bool>& changed,
                                AnimFileColorFormat format) {
    std::vector<uint8_t> out;
    size_t nibbles = 0;
    for (size_t i = 0; i < changed.size(); i++) {
        if (!changed[i]) {
            continue;
        }
        const uint8_t* c = &p.rgba[i * 4];
        switch (format) {
        case AnimFileColorFormatBgr888:
            out.insert(out.end(), {c[2], c[1], c[0]});
            break;
        case AnimFileColorFormatBgra8888:
            out.insert(out.end(), {c[2], c[1], c[0], c[3]});
            break;
        default:
            // Two pixels share a byte, the first in the high half: levels 6 and 15 give 0x6F. An
            // odd count leaves the last low half zero.
            if (nibbles % 2 == 0) {
                out.push_back(uint8_t(gray4_level(c) << 4));
            } else {
                out.back() |= gray4_level(c);
            }
            nibbles++;
            break;
        }
    }
    return out;
}

// Input for the QOI encoder: four bytes per changed pixel whatever the file's format, with the
// colours already reduced to what that format can show.
std::vector<uint8_t> changed_bgra(const std::vector<uint8_t>& shown,
                                  const std::vector<bool>& changed) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < changed.size(); i++) {
        if (changed[i]) {
            out.insert(out.end(), shown.begin() + i * 4, shown.begin() + i * 4 + 4);
        }
    }
    return out;
}

struct Candidate {
    AnimFileMaskEncoding encoding;
    std::vector<uint8_t> bytes;
    // The exact length that goes into the frame header; `bytes` is rounded up to whole bytes.
    uint32_t bits;
};

struct EncodedFrame {
    FrameChoice choice;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> pixels;
};

// Returns false, with `out` untouched, if no pair fits the 16-bit length fields. A bitmap needs at
// most 255 * 255 = 65025 bits and so fits for the sizes `encode` admits; only the pixel data can
// be too long.
bool encode_frame(const Picture& p, const std::vector<uint8_t>& shown,
                  const std::vector<bool>& changed, AnimFileColorFormat format, EncodedFrame* out) {
    const size_t total = changed.size();
    const size_t count = size_t(std::count(changed.begin(), changed.end(), true));
    std::vector<Candidate> masks;
    // With no changed pixel the pixel options are empty too, and raw wins the tie as the first one
    // tried.
    if (count == 0) {
        masks.push_back({AnimFileMaskEncodingFullyBlack, {}, 0});
    } else {
        if (count == total) {
            masks.push_back({AnimFileMaskEncodingFullyWhite, {}, 0});
        }
        for (bool first_white : {false, true}) {
            Candidate c{first_white ? AnimFileMaskEncodingRleFirstWhite
                                    : AnimFileMaskEncodingRleFirstBlack,
                        {},
                        0};
            c.bytes = encode_mask_rle(changed, first_white, &c.bits);
            masks.push_back(c);
        }
        Candidate bitmap{AnimFileMaskEncodingBitmap, {}, 0};
        bitmap.bytes = encode_mask_bitmap(changed, &bitmap.bits);
        masks.push_back(bitmap);
    }
    const std::vector<uint8_t> raw = raw_pixels(p, changed, format);
    // The unit that the run-length encoder repeats: one pixel, except for Gray4, where it is a
    // byte holding two pixels.
    const size_t block = format == AnimFileColorFormatBgr888  ? 3
                         : format == AnimFileColorFormatGray4 ? 1
                                                              : 4;
    // Indexed by the encoding's enum value below, so the order here must follow
    // `AnimFilePixelEncoding`.
    const std::vector<uint8_t> pixel_options[] = {raw, encode_pixels_rle(raw, block),
                                                  encode_pixels_qoi(changed_bgra(shown, changed))};
    bool found = false;
    size_t best = 0;
    for (const Candidate& m : masks) {
        // The mask limit counts bits, while the pixel limit below counts bytes.
        if (m.bits > kMaxField) {
            continue;
        }
        for (int e = 0; e < AnimFilePixelEncodingMAX; e++) {
            const std::vector<uint8_t>& px = pixel_options[e];
            if (px.size() > kMaxField) {
                continue;
            }
            const size_t size = m.bytes.size() + px.size();
            // On equal size the earlier pair stays, so the order of the two lists settles ties.
            if (!found || size < best) {
                found = true;
                best = size;
                out->choice = {m.encoding, AnimFilePixelEncoding(e), uint32_t(count),
                               uint16_t(m.bits), uint16_t(px.size())};
                out->mask = m.bytes;
                out->pixels = px;
            }
        }
    }
    return found;
}

} // namespace

// The colours as they appear after storage in `format`, used to find changes and to feed the QOI
// encoder. Differences that the format cannot hold therefore vanish before frames are compared.
std::vector<uint8_t> shown_bgra(const Picture& picture, AnimFileColorFormat format) {
    std::vector<uint8_t> out(picture.rgba.size());
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const uint8_t* c = &picture.rgba[i];
        uint8_t* o = &out[i];
        if (format == AnimFileColorFormatGray4) {
            // The level goes into the high half of each channel, so level 6 shows as 96 and level
            // 15 as 240, not 255.
            o[0] = o[1] = o[2] = uint8_t(gray4_level(c) << 4);
            o[3] = 255;
        } else {
            o[0] = c[2];
            o[1] = c[1];
            o[2] = c[0];
            o[3] = format == AnimFileColorFormatBgra8888 ? c[3] : 255;
        }
    }
    return out;
}

// Writes runs of alternating colour, beginning with the one `first_white` names. For the pixels 0
// 0 1 1 1 0 and a black start the runs are 2 and 3, the bits 010 011, stored as 0x4C. A white
// start needs a run of 0 first and takes nine bits.
std::vector<uint8_t> encode_mask_rle(const std::vector<bool>& changed, bool first_white,
                                     uint32_t* bits) {
    // Trailing unchanged pixels need no run: the mask simply ends.
    size_t end = changed.size();
    while (end > 0 && !changed[end - 1]) {
        end--;
    }
    BitWriter w;
    bool white = first_white;
    size_t i = 0;
    while (i < end) {
        size_t n = 0;
        while (i + n < end && changed[i + n] == white) {
            n++;
        }
        // A run longer than 255 goes on after a run of 0 of the other colour.
        while (n > 255) {
            // A run of 300 becomes 255, 0 and 45. The two extra runs flip the colour twice, so
            // `white` stays as it is.
            put_run_length(w, 255);
            put_run_length(w, 0);
            n -= 255;
            i += 255;
        }
        // Can be 0 only for the very first run, when the first pixel is not of the starting
        // colour.
        put_run_length(w, uint32_t(n));
        i += n;
        white = !white;
    }
    *bits = w.count;
    return w.bytes;
}

// One bit per pixel up to the last changed one: 0 1 0 0 takes two bits and is stored as 0x40.
std::vector<uint8_t> encode_mask_bitmap(const std::vector<bool>& changed, uint32_t* bits) {
    size_t end = changed.size();
    while (end > 0 && !changed[end - 1]) {
        end--;
    }
    BitWriter w;
    for (size_t i = 0; i < end; i++) {
        w.put(changed[i] ? 1 : 0, 1);
    }
    *bits = w.count;
    return w.bytes;
}

// Packs blocks into packets, each led by a count byte. With the top bit clear, one block follows
// and is repeated; with it set, that many different blocks follow. For single bytes, 5 5 5 9
// becomes 03 05 81 09. The size of `raw` must be a multiple of `block`, as a remainder is not
// written.
std::vector<uint8_t> encode_pixels_rle(const std::vector<uint8_t>& raw, size_t block) {
    std::vector<uint8_t> out;
    const size_t blocks = raw.size() / block;
    auto same = [&](size_t a, size_t b) {
        return memcmp(&raw[a * block], &raw[b * block], block) == 0;
    };
    // A repeat packet pays off from two equal blocks of several bytes, from three single bytes.
    const size_t min_run = block > 1 ? 2 : 3;
    size_t i = 0;
    std::vector<uint8_t> literal;
    size_t literal_blocks = 0;
    auto flush = [&] {
        if (literal_blocks > 0) {
            out.push_back(uint8_t(0x80 | literal_blocks));
            out.insert(out.end(), literal.begin(), literal.end());
            literal.clear();
            literal_blocks = 0;
        }
    };
    while (i < blocks) {
        size_t run = 1;
        // The count has seven bits, so a run stops at 127: 200 equal blocks make packets of 127
        // and 73.
        while (i + run < blocks && run < 127 && same(i, i + run)) {
            run++;
        }
        if (run >= min_run) {
            // Waiting literal blocks come before this run in the picture, so they must be written
            // first.
            flush();
            out.push_back(uint8_t(run));
            out.insert(out.end(), raw.begin() + i * block, raw.begin() + (i + 1) * block);
            i += run;
            continue;
        }
        literal.insert(literal.end(), raw.begin() + i * block, raw.begin() + (i + 1) * block);
        literal_blocks++;
        i++;
        // The literal count shares the seven-bit limit.
        if (literal_blocks == 127) {
            flush();
        }
    }
    flush();
    return out;
}

// Writes bare QOI chunks with no header or end marker. The starting state, opaque black as the
// previous pixel and a zeroed index, must be the same in the decoder, as must each update after a
// pixel.
std::vector<uint8_t> encode_pixels_qoi(const std::vector<uint8_t>& bgra) {
    struct Rgba {
        uint8_t r, g, b, a;
        bool operator==(const Rgba&) const = default;
    };
    auto hash = [](Rgba c) { return (c.r * 3u + c.g * 5u + c.b * 7u + c.a * 11u) % 64u; };
    Rgba index[64] = {};
    Rgba prev = {0, 0, 0, 255};
    std::vector<uint8_t> out;
    uint32_t run = 0;
    auto flush_run = [&] {
        if (run > 0) {
            // The length is stored less one. Runs stop at 62, which gives 0xFD, because 63 and 64
            // would give 0xFE and 0xFF, the tags of the full-colour chunks below.
            out.push_back(uint8_t(0xC0 | (run - 1)));
            run = 0;
        }
    };
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const Rgba px = {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
        if (px == prev) {
            if (++run == 62) {
                flush_run();
            }
        } else {
            flush_run();
            const uint32_t h = hash(px);
            // Different colours can share a slot, so the whole colour is compared before the slot
            // number is written.
            if (index[h] == px) {
                out.push_back(uint8_t(h));
            } else if (px.a == prev.a) {
                // Differences wrap at 256: from 255 to 1 is +2, which lets the short forms reach
                // across the end of the range.
                const int dr = int8_t(px.r - prev.r);
                const int dg = int8_t(px.g - prev.g);
                const int db = int8_t(px.b - prev.b);
                const int dr_dg = dr - dg;
                const int db_dg = db - dg;
                if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                    // Each difference takes two bits with 2 added: +1, 0 and -1 give 0x79.
                    out.push_back(uint8_t(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 &&
                           db_dg <= 7) {
                    // Green's difference has 32 added; red and blue are stored relative to it with
                    // 8 added. Differences of 12, 10 and 7 for red, green and blue give 0xAA 0xA5.
                    out.push_back(uint8_t(0x80 | (dg + 32)));
                    out.push_back(uint8_t((dr_dg + 8) << 4 | (db_dg + 8)));
                } else {
                    out.insert(out.end(), {0xFE, px.r, px.g, px.b});
                }
            } else {
                // The short difference forms carry no alpha, so a pixel whose alpha changed and
                // which is not in the index needs all five bytes.
                out.insert(out.end(), {0xFF, px.r, px.g, px.b, px.a});
            }
        }
        // As the decoder does after every pixel.
        index[hash(px)] = px;
        prev = px;
    }
    // A run that reaches the last pixel has not been written yet.
    flush_run();
    return out;
}

// Returns false with a message in `error` on bad input. `out` is first touched after every frame
// has been encoded, so a failure leaves it as it was.
bool encode(const std::vector<Picture>& frames, const EncodeOptions& options, EncodeResult* out,
            std::string* error) {
    if (frames.empty()) {
        *error = "no frames";
        return false;
    }
    const uint32_t w = frames[0].width, h = frames[0].height;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
        *error = "frames must be 1 to 255 pixels wide and high, not " + std::to_string(w) + "x" +
                 std::to_string(h);
        return false;
    }
    for (size_t i = 0; i < frames.size(); i++) {
        if (frames[i].width != w || frames[i].height != h ||
            frames[i].rgba.size() != size_t(w) * h * 4) {
            *error = "frame " + std::to_string(i) + " is " + std::to_string(frames[i].width) + "x" +
                     std::to_string(frames[i].height) + ", not " + std::to_string(w) + "x" +
                     std::to_string(h) + " as the first";
            return false;
        }
    }
    if (options.fps == 0) {
        *error = "the frame rate must be 1 to 255";
        return false;
    }
    if (options.format >= AnimFileColorFormatMAX) {
        *error = "unknown colour format";
        return false;
    }
    // This section starts at frame 0, which makes that frame a key frame; the comparison below
    // relies on it, as `previous` is still empty then.
    std::vector<SectionSpec> sections = {
        {ANIM_FILE_DEFAULT_SECTION, 0, uint32_t(frames.size() - 1)}};
    for (const SectionSpec& s : options.sections) {
        // Names are stored with a terminating zero, so a zero inside one would cut it short.
        if (s.name.empty() || s.name.size() > 255 || s.name.find('\0') != std::string::npos) {
            *error = "a section name must have 1 to 255 characters";
            return false;
        }
        if (s.name == ANIM_FILE_DEFAULT_SECTION) {
            *error = "the section \"default\" is always there, over every frame";
            return false;
        }
        if (s.start > s.end || s.end >= frames.size()) {
            *error = "section \"" + s.name + "\": frames " + std::to_string(s.start) + "-" +
                     std::to_string(s.end) + " are not within 0-" +
                     std::to_string(frames.size() - 1);
            return false;
        }
        sections.push_back(s);
    }
    std::vector<bool> key(frames.size(), false);
    for (const SectionSpec& s : sections) {
        key[s.start] = true;
    }

    std::vector<EncodedFrame> encoded(frames.size());
    std::vector<uint8_t> previous;
    for (size_t i = 0; i < frames.size(); i++) {
        const std::vector<uint8_t> shown = shown_bgra(frames[i], options.format);
        std::vector<bool> changed(size_t(w) * h, true);
        // A key frame keeps its all-true mask, so a section can start there without any earlier
        // frame.
        if (!key[i]) {
            for (size_t p = 0; p < changed.size(); p++) {
                changed[p] = memcmp(&shown[p * 4], &previous[p * 4], 4) != 0;
            }
        }
        if (!encode_frame(frames[i], shown, changed, options.format, &encoded[i])) {
            *error = "frame " + std::to_string(i) +
                     ": its changed pixels do not fit into 65535 bytes with any encoding";
            return false;
        }
        previous = shown;
    }

    uint32_t sections_length = 0;
    for (const SectionSpec& s : sections) {
        // The fixed size has to cover the three 32-bit fields and the terminating zero written per
        // section below.
        sections_length += ANIM_FILE_SECTION_FIXED_SIZE + uint32_t(s.name.size());
    }
    std::vector<uint32_t> offsets;
    uint32_t frames_length = 0;
    uint32_t max_mask = 0, max_pixel = 0;
    for (const EncodedFrame& f : encoded) {
        // Counted from the start of the file, so the header, section and frame sizes used here
        // must match the bytes written below.
        offsets.push_back(ANIM_FILE_HEADER_SIZE + sections_length + frames_length);
        frames_length += ANIM_FILE_FRAME_HEADER_SIZE + uint32_t(f.mask.size() + f.pixels.size());
        max_mask = std::max<uint32_t>(max_mask, f.choice.mask_bits);
        // The pixel maximum in the header leaves raw frames out, whereas the mask maximum, in
        // bits, takes in every frame.
        if (f.choice.pixels != AnimFilePixelEncodingRaw) {
            max_pixel = std::max<uint32_t>(max_pixel, f.choice.pixel_bytes);
        }
    }

    std::vector<uint8_t>& file = out->file;
    file.clear();
    file.insert(file.end(), ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE + ANIM_FILE_SIGNATURE_LENGTH);
    file.insert(file.end(), {0, uint8_t(w), uint8_t(h), uint8_t(options.format)});
    put16(file, max_mask);
    put16(file, max_pixel);
    file.insert(file.end(), {options.fps, 0});
    put32(file, sections_length);
    put32(file, frames_length);
    put32(file, uint32_t(sections.size()));
    put32(file, uint32_t(frames.size()));
    for (const SectionSpec& s : sections) {
        put32(file, s.start);
        put32(file, s.end);
        put32(file, offsets[s.start]);
        file.insert(file.end(), s.name.begin(), s.name.end());
        file.push_back(0);
    }
    out->frames.clear();
    for (const EncodedFrame& f : encoded) {
        // The mask encoding fills the high half and the pixel encoding the low half: values 4 and
        // 2 give 0x42.
        file.push_back(uint8_t(f.choice.mask << 4 | f.choice.pixels));
        put16(file, f.choice.mask_bits);
        put16(file, f.choice.pixel_bytes);
        file.insert(file.end(), f.mask.begin(), f.mask.end());
        file.insert(file.end(), f.pixels.begin(), f.pixels.end());
        out->frames.push_back(f.choice);
    }
    return true;
}

// Ignores case and compares with the names from `format_name`, so both directions share one table.
// `format` is left alone when nothing matches.
bool parse_format(const std::string& name, AnimFileColorFormat* format) {
    for (int f = 0; f < AnimFileColorFormatMAX; f++) {
        std::string lower = format_name(AnimFileColorFormat(f));
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string given = name;
        std::transform(given.begin(), given.end(), given.begin(), ::tolower);
        if (given == lower) {
            *format = AnimFileColorFormat(f);
            return true;
        }
    }
    return false;
}

const char* format_name(AnimFileColorFormat format) {
    // Indexed by the enum value, so names must keep the enum's order; values from the maximum
    // upwards give "?".
    static const char* const names[] = {"Bgr888", "Gray4", "Bgra8888"};
    return format < AnimFileColorFormatMAX ? names[format] : "?";
}

const char* mask_name(AnimFileMaskEncoding mask) {
    static const char* const names[] = {"fully-black", "fully-white", "rle-first-black",
                                        "rle-first-white", "bitmap"};
    return mask < AnimFileMaskEncodingMAX ? names[mask] : "?";
}

const char* pixel_name(AnimFilePixelEncoding pixels) {
    // This order must also agree with `pixel_options` in `encode_frame`, or the reported name
    // would not match the stored data.
    static const char* const names[] = {"raw", "rle", "qoi"};
    return pixels < AnimFilePixelEncodingMAX ? names[pixels] : "?";
}

} // namespace anim_tool
