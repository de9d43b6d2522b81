/*
 * Converts between 8-bit RGBA pixels and the image's byte layout, driven by one table that gives
 * each format its name and bit depth. image_encode checks the picture against the chosen format,
 * builds the palette if the format is indexed, packs the rows into a payload and then fills in a
 * header. image_header_write turns that header into bytes, and the caller puts the payload after
 * them. image_decode reads the joined bytes back, deriving the place of palette and rows from the
 * format byte and stride alone. There is no shared mutable state, and failures come back as false
 * with a message in *error.
 */
#include "image_format.h"

#include <map>

namespace {

struct CfInfo {
    ImageCf cf;
    const char* name;
    uint32_t bpp;
};

// The source for names and depths in the functions below. A format missing here is refused by both
// image_encode and image_decode, while a new one also needs a case in both of their pixel
// switches.
const CfInfo CF_TABLE[] = {
    {ImageCfL8, "L8", 8},
    {ImageCfI1, "I1", 1},
    {ImageCfI2, "I2", 2},
    {ImageCfI4, "I4", 4},
    {ImageCfI8, "I8", 8},
    {ImageCfA1, "A1", 1},
    {ImageCfA2, "A2", 2},
    {ImageCfA4, "A4", 4},
    {ImageCfA8, "A8", 8},
    {ImageCfRGB888, "RGB888", 24},
    {ImageCfARGB8888, "ARGB8888", 32},
    {ImageCfXRGB8888, "XRGB8888", 32},
    {ImageCfRGB565, "RGB565", 16},
};

// Takes a raw byte because image_decode passes in whatever the file holds. The null result is how
// unknown formats are detected.
const CfInfo* cf_info(uint8_t cf) {
    for (const auto& i : CF_TABLE) {
        if (i.cf == cf) {
            return &i;
        }
    }
    return nullptr;
}

// Relies on the indexed enumerators being consecutive, 0x07 to 0x0A.
bool is_indexed(uint8_t cf) {
    return cf >= ImageCfI1 && cf <= ImageCfI8;
}
// The same kind of range test, over 0x0B to 0x0E.
bool is_alpha_only(uint8_t cf) {
    return cf >= ImageCfA1 && cf <= ImageCfA8;
}

// Sub-byte pixels are packed MSB first.
void put_bits(uint8_t* row, uint32_t x, uint32_t bpp, uint32_t v) {
    // Works for depths 1, 2, 4 and 8, where no pixel straddles two bytes. Pixel 5 at 2 bits starts
    // at bit 10, so it goes into byte 1 with shift 8 - 2 - 2 = 4.
    uint32_t bit = x * bpp;
    uint32_t shift = 8 - bpp - bit % 8;
    // ORs into the byte to keep its neighbours, so the row must be zero beforehand and each pixel
    // written once.
    row[bit / 8] |= (uint8_t)(v << shift);
}

uint32_t get_bits(const uint8_t* row, uint32_t x, uint32_t bpp) {
    uint32_t bit = x * bpp;
    uint32_t shift = 8 - bpp - bit % 8;
    // The mask drops the pixels to the left in the same byte. At 8 bits the shift is 0 and the
    // mask 255, giving the whole byte.
    return (row[bit / 8] >> shift) & ((1u << bpp) - 1);
}

// A b-bit level repeated until it fills 8 bits, as the decoder widens alpha.
uint8_t widen(uint32_t v, uint32_t bpp) {
    uint32_t out = 0;
    // Level 2 at 2 bits is binary 10 and becomes 10101010, or 170. The highest level becomes 255
    // at each depth and zero stays 0.
    for (uint32_t filled = 0; filled < 8; filled += bpp) {
        out = out << bpp | v;
    }
    // Drops bits beyond 8 when the depth does not divide 8. For 1, 2, 4 and 8 this shift is 0.
    return (uint8_t)(out >> (((8 + bpp - 1) / bpp) * bpp - 8));
}

} // namespace

// The match is exact and case-sensitive. *cf keeps its old value when nothing matches.
bool image_cf_from_name(const std::string& name, ImageCf* cf) {
    for (const auto& i : CF_TABLE) {
        if (name == i.name) {
            *cf = i.cf;
            return true;
        }
    }
    return false;
}

const char* image_cf_name(uint8_t cf) {
    const CfInfo* i = cf_info(cf);
    return i ? i->name : "";
}

std::string image_cf_enum(uint8_t cf) {
    return std::string("LV_COLOR_FORMAT_") + image_cf_name(cf);
}

// Zero marks an unknown format, so a caller that needs a real depth checks cf_info first.
uint32_t image_cf_bpp(uint8_t cf) {
    const CfInfo* i = cf_info(cf);
    return i ? i->bpp : 0;
}

uint32_t image_cf_palette_entries(uint8_t cf) {
    // One entry per value a pixel can hold: I4 has 1 << 4 = 16.
    return is_indexed(cf) ? 1u << image_cf_bpp(cf) : 0;
}

uint32_t image_min_stride(uint8_t cf, uint32_t w) {
    // Rounds the row up to whole bytes. Nine pixels at 1 bit give (9 + 7) / 8 = 2.
    return (w * image_cf_bpp(cf) + 7) / 8;
}

// Works in stages: check format, size, stride and alpha, collect colours, then write pixels. The
// header is assigned only on success, so callers must not use it after a false return.
bool image_encode(const RgbaImage& img, const ImageEncodeOptions& o, ImageHeader* header,
                  std::vector<uint8_t>* payload, std::string* error) {
    const uint8_t cf = o.cf;
    if (!cf_info(cf)) {
        *error = "unsupported colour format";
        return false;
    }
    // The header stores width and height in 16 bits each, and an empty picture is refused too.
    if (img.w == 0 || img.h == 0 || img.w > 0xFFFF || img.h > 0xFFFF) {
        *error = "image size must be 1..65535 in both directions";
        return false;
    }
    const uint32_t min_stride = image_min_stride(cf, img.w);
    const uint32_t stride = o.stride ? o.stride : min_stride;
    if (stride < min_stride || stride > 0xFFFF) {
        *error = "stride " + std::to_string(stride) + " is below the " +
                 std::to_string(min_stride) + " bytes a row needs";
        return false;
    }
    // What remains without alpha is L8, RGB565, RGB888 and XRGB8888.
    const bool has_alpha = cf == ImageCfARGB8888 || is_indexed(cf) || is_alpha_only(cf);
    if (!has_alpha && !o.ignore_alpha) {
        for (size_t i = 0; i < img.rgba.size(); i += 4) {
            if (img.rgba[i + 3] != 255) {
                *error = std::string("the picture has translucent pixels; ") + image_cf_name(cf) +
                         " keeps no alpha (use --ignore-alpha to make them opaque)";
                return false;
            }
        }
    }
    const uint32_t bpp = image_cf_bpp(cf);
    payload->clear();
    std::map<uint32_t, uint32_t> palette; // RGBA word -> index
    if (is_indexed(cf)) {
        std::vector<uint32_t> order;
        for (uint32_t c : img.palette) {
            // emplace adds a colour only if it is new, and order.size() is then its index. A
            // repeated colour keeps its first index, and a listed colour takes an entry even if no
            // pixel uses it.
            if (palette.emplace(c, (uint32_t)order.size()).second) {
                order.push_back(c);
            }
        }
        // Scans the whole picture before comparing with the limit, so the message can give the
        // full number of colours.
        for (size_t i = 0; i < img.rgba.size(); i += 4) {
            uint32_t c = (uint32_t)img.rgba[i] << 24 | (uint32_t)img.rgba[i + 1] << 16 |
                         (uint32_t)img.rgba[i + 2] << 8 | img.rgba[i + 3];
            if (palette.emplace(c, (uint32_t)order.size()).second) {
                order.push_back(c);
            }
        }
        const uint32_t entries = image_cf_palette_entries(cf);
        if (order.size() > entries) {
            *error = "the picture has " + std::to_string(order.size()) + " colours; " +
                     image_cf_name(cf) + " holds " + std::to_string(entries);
            return false;
        }
        // Entries B, G, R, A in order of first appearance; the rest stay zero.
        for (uint32_t i = 0; i < entries; i++) {
            // The palette is written at full size, 1024 bytes for I8 even with three colours,
            // because image_decode finds the first row from the format's entry count.
            uint32_t c = i < order.size() ? order[i] : 0;
            // The word is 0xRRGGBBAA, so 0x11223344 is stored as 33 22 11 44.
            payload->push_back((uint8_t)(c >> 8));
            payload->push_back((uint8_t)(c >> 16));
            payload->push_back((uint8_t)(c >> 24));
            payload->push_back((uint8_t)c);
        }
    }
    const size_t rows_at = payload->size();
    // The zero fill is what put_bits needs, and it also clears the padding at the end of each row.
    // Nothing grows the payload after this, so the row pointers below stay valid.
    payload->resize(rows_at + (size_t)stride * img.h, 0);
    for (uint32_t y = 0; y < img.h; y++) {
        uint8_t* row = payload->data() + rows_at + (size_t)y * stride;
        for (uint32_t x = 0; x < img.w; x++) {
            const uint8_t* p = &img.rgba[((size_t)y * img.w + x) * 4];
            uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
            switch (cf) {
            case ImageCfI1:
            case ImageCfI2:
            case ImageCfI4:
            case ImageCfI8: {
                uint32_t c = (uint32_t)r << 24 | (uint32_t)g << 16 | (uint32_t)b << 8 | a;
                // The scan above recorded each pixel's colour, so this lookup finds an existing
                // entry.
                put_bits(row, x, bpp, palette[c]);
                break;
            }
            case ImageCfA1:
            case ImageCfA2:
            case ImageCfA4:
            case ImageCfA8: {
                uint32_t max = (1u << bpp) - 1;
                // Rounds to the nearest level. Alpha 128 at 2 bits gives (128 * 3 + 127) / 255 =
                // 2, and 127 gives 1. At 8 bits the value is unchanged.
                put_bits(row, x, bpp, (a * max + 127) / 255);
                break;
            }
            case ImageCfL8:
                // The weights add up to 256, so a grey pixel keeps its exact value and white stays
                // 255.
                row[x] = (uint8_t)((77 * r + 151 * g + 28 * b) >> 8);
                break;
            case ImageCfRGB565: {
                // Drops the low bits without rounding. R, G, B of 0x12, 0x34, 0x56 become 2, 13
                // and 10, or 0x11AA, stored as AA 11.
                uint16_t v = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                row[x * 2] = (uint8_t)v;
                row[x * 2 + 1] = (uint8_t)(v >> 8);
                break;
            }
            case ImageCfRGB888:
                row[x * 3] = b;
                row[x * 3 + 1] = g;
                row[x * 3 + 2] = r;
                break;
            case ImageCfARGB8888:
            case ImageCfXRGB8888:
                row[x * 4] = b;
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = r;
                row[x * 4 + 3] = cf == ImageCfARGB8888 ? a : 0xFF;
                break;
            }
        }
    }
    *header = ImageHeader{};
    // The fresh header already has the magic and zero flags, which marks the payload as
    // uncompressed.
    header->cf = cf;
    header->w = (uint16_t)img.w;
    header->h = (uint16_t)img.h;
    header->stride = (uint16_t)stride;
    return true;
}

void image_header_write(const ImageHeader& h, std::vector<uint8_t>* out) {
    // Multi-byte fields are little-endian, low byte first, and the last two bytes are zero. The
    // result is appended, so *out may already hold data.
    const uint8_t bytes[IMAGE_HEADER_SIZE] = {
        h.magic,
        h.cf,
        (uint8_t)h.flags,
        (uint8_t)(h.flags >> 8),
        (uint8_t)h.w,
        (uint8_t)(h.w >> 8),
        (uint8_t)h.h,
        (uint8_t)(h.h >> 8),
        (uint8_t)h.stride,
        (uint8_t)(h.stride >> 8),
        0,
        0,
    };
    out->insert(out->end(), bytes, bytes + IMAGE_HEADER_SIZE);
}

// The header is filled in before it is checked and may hold rejected values after a failure. The
// image is not touched until every check has passed.
bool image_decode(const std::vector<uint8_t>& file, ImageHeader* header, RgbaImage* img,
                  std::string* error) {
    // Must come first, since the field reads below index into these 12 bytes.
    if (file.size() < IMAGE_HEADER_SIZE) {
        *error = "shorter than the 12-byte image header";
        return false;
    }
    auto u16 = [&](size_t at) { return (uint16_t)(file[at] | file[at + 1] << 8); };
    header->magic = file[0];
    header->cf = file[1];
    header->flags = u16(2);
    header->w = u16(4);
    header->h = u16(6);
    header->stride = u16(8);
    if (header->magic != IMAGE_HEADER_MAGIC) {
        *error = "not a version-9 image (magic is not 0x19)";
        return false;
    }
    const uint8_t cf = header->cf;
    // Has to precede the size arithmetic, which would otherwise work with a depth of 0.
    if (!cf_info(cf)) {
        *error = "unsupported colour format " + std::to_string(cf);
        return false;
    }
    if (header->flags & IMAGE_FLAG_COMPRESSED) {
        *error = "compressed images are not supported";
        return false;
    }
    const uint32_t w = header->w, h = header->h, bpp = image_cf_bpp(cf);
    // A stored stride of 0 means the smallest one. Only the local value is replaced, and
    // header->stride stays as read.
    const uint32_t stride = header->stride ? header->stride : image_min_stride(cf, w);
    if (stride < image_min_stride(cf, w)) {
        *error = "stride is below the row size";
        return false;
    }
    const size_t palette_bytes = (size_t)image_cf_palette_entries(cf) * 4;
    // This bound covers all palette and row reads below. An 8 x 8 I4 image with stride 4 needs 12
    // + 64 + 32 = 108 bytes, and extra bytes at the end are accepted.
    const size_t need = IMAGE_HEADER_SIZE + palette_bytes + (size_t)stride * h;
    if (file.size() < need) {
        *error = "file holds " + std::to_string(file.size()) + " bytes, the header asks for " +
                 std::to_string(need);
        return false;
    }
    const uint8_t* pal = file.data() + IMAGE_HEADER_SIZE;
    const uint8_t* rows = pal + palette_bytes;
    img->w = w;
    img->h = h;
    // A width or height of 0 passes the checks and gives an empty pixel vector.
    img->rgba.assign((size_t)w * h * 4, 0);
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* row = rows + (size_t)y * stride;
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &img->rgba[((size_t)y * w + x) * 4];
            switch (cf) {
            case ImageCfI1:
            case ImageCfI2:
            case ImageCfI4:
            case ImageCfI8: {
                // The index has at most bpp bits and the palette has an entry for each such value,
                // so the entry lies inside it.
                const uint8_t* e = pal + get_bits(row, x, bpp) * 4;
                p[0] = e[2];
                p[1] = e[1];
                p[2] = e[0];
                p[3] = e[3];
                break;
            }
            case ImageCfA1:
            case ImageCfA2:
            case ImageCfA4:
            case ImageCfA8:
                // Alpha-only pixels are coverage of an unspecified colour: white here.
                p[0] = p[1] = p[2] = 0xFF;
                p[3] = widen(get_bits(row, x, bpp), bpp);
                break;
            case ImageCfL8:
                p[0] = p[1] = p[2] = row[x];
                p[3] = 0xFF;
                break;
            case ImageCfRGB565: {
                uint16_t v = (uint16_t)(row[x * 2] | row[x * 2 + 1] << 8);
                uint8_t r5 = v >> 11, g6 = v >> 5 & 0x3F, b5 = v & 0x1F;
                // Repeats the top bits in the low ones so that the full range is reached: 31
                // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
                p[0] = (uint8_t)(r5 << 3 | r5 >> 2);
                p[1] = (uint8_t)(g6 << 2 | g6 >> 4);
                p[2] = (uint8_t)(b5 << 3 | b5 >> 2);
                p[3] = 0xFF;
                break;
            }
            case ImageCfRGB888:
                p[0] = row[x * 3 + 2];
                p[1] = row[x * 3 + 1];
                p[2] = row[x * 3];
                p[3] = 0xFF;
                break;
            case ImageCfARGB8888:
            case ImageCfXRGB8888:
                p[0] = row[x * 4 + 2];
                p[1] = row[x * 4 + 1];
                p[2] = row[x * 4];
                // The fourth byte of XRGB8888 is ignored, whatever the file holds there.
                p[3] = cf == ImageCfARGB8888 ? row[x * 4 + 3] : 0xFF;
                break;
            }
        }
    }
    return true;
}
