/*
 * Turns firmware, resources and options into the byte formats of an update package: a DfuSe image,
 * a ustar archive with an MD5 index, and JSON texts for the manifest and the session. The CRC, MD5
 * and tar header functions work piece by piece, so a caller can stream large files through them,
 * while dfuse_image and tar_archive build the whole result in memory. An MD5 goes through
 * md5_init, any number of md5_update calls and one md5_final_hex. Refusals come back as text,
 * either as the returned reason or through an error string with false. The one state kept between
 * calls is the CRC table, filled on first use.
 */
#include "package_builder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <cjson/cJSON.h>

namespace package {

namespace {

void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// Low half first, so 0x08000000 is stored as 00 00 00 08.
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

} // namespace

// Start with 0 and pass each result into the next call. The inversion on entry undoes the one on
// exit, so data fed in chunks gives the same CRC as in one piece.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    static uint32_t table[256];
    // Entry 1 is nonzero once the table is filled, so it serves as the "not built yet" mark.
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) {
                // 0 - 1 is a mask of all ones and 0 - 0 is zero, so the polynomial is applied only
                // when the low bit is set, without a branch.
                c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
            }
            table[i] = c;
        }
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
    }
    return ~crc;
}

uint32_t crc32(const std::string& data) {
    return crc32_update(0, data.data(), data.size());
}

// Does not check its elements; check_element is there for that. The sizes are cast to 32 bits.
std::string dfuse_image(const std::vector<Element>& elements) {
    std::string target;
    target.append("Target", 6);
    target.push_back(0); // alternate setting
    target.push_back(0); // not named
    target.append(3, '\0');
    target.append(255, '\0');
    // Counts the element headers and data but not the 274 bytes of target header already in the
    // string.
    uint32_t target_size = 0;
    for (const Element& e : elements) {
        target_size += 8 + uint32_t(e.data.size());
    }
    put32(target, target_size);
    put32(target, uint32_t(elements.size()));
    for (const Element& e : elements) {
        put32(target, e.address);
        put32(target, uint32_t(e.data.size()));
        target += e.data;
    }

    std::string out = "DfuSe";
    out.push_back(1);
    // The target string includes its header here, so 11 bytes of prefix complete the size; the
    // 16-byte suffix stays out of it.
    put32(out, uint32_t(11 + target.size()));
    out.push_back(1); // one target
    out += target;
    put16(out, 0xFFFF); // device
    put16(out, 0xDF11); // product
    put16(out, 0x0483); // vendor
    put16(out, 0x011A); // DFU version
    out += "UFD";
    out.push_back(16);
    // crc32 runs over the string before put32 appends to it, so the CRC covers all bytes but its
    // own four.
    put32(out, ~crc32(out));
    return out;
}

// An empty result means the element is accepted. The first failing test gives the reason, so an
// empty file at a bad address is reported for its address.
std::string check_element_size(uint32_t address, uint64_t size) {
    std::ostringstream why;
    if (address % kPageSize != 0) {
        why << "address 0x" << std::hex << address << " is not on an 8192-byte page boundary";
    } else if (address < kFlashBase || uint64_t(address) + size > kFlashBase + kFlashSize) {
        // std::hex stays in force on the stream, so std::dec is needed before the size.
        why << "0x" << std::hex << address << " + " << std::dec << size
            << " bytes does not lie inside the flash (0x08000000 - 0x08400000)";
    } else if (size == 0) {
        why << "the file is empty";
    }
    return why.str();
}

std::string check_element(const Element& e) {
    return check_element_size(e.address, e.data.size());
}

// ---- MD5 (RFC 1321)
// -------------------------------------------------------------------------------

namespace {

// Needs c between 1 and 31, as a shift by 32 is undefined; the amounts in kMd5R run from 4 to 23.
uint32_t rotl(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

} // namespace

namespace {

const uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Read with the same index as kMd5K, one entry per step; each row of 16 serves one round of
// md5_block.
const int kMd5R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Mixes exactly 64 bytes from p into the state h; splitting and padding are left to the callers.
void md5_block(uint32_t h[4], const uint8_t* p) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) {
        // Words are put together low byte first, which works on hosts of either byte order and for
        // unaligned p.
        w[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the 16 words in another order: here steps 16, 17 and 18 read words
            // 1, 6 and 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d has to be saved first, since the next lines shift the four values along by
        // one.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5K[i] + w[g], kMd5R[i]);
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

} // namespace

void md5_init(Md5* md5) {
    md5->h[0] = 0x67452301;
    md5->h[1] = 0xefcdab89;
    md5->h[2] = 0x98badcfe;
    md5->h[3] = 0x10325476;
    md5->length = 0;
    md5->used = 0;
}

// Between calls, used is 0 to 63, the bytes waiting in block. From a fresh state, 100 bytes hash
// one block directly and leave 36 waiting; the next 28 complete the second block.
void md5_update(Md5* md5, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    md5->length += size;
    while (size > 0) {
        if (md5->used == 0 && size >= 64) {
            md5_block(md5->h, p);
            p += 64;
            size -= 64;
            continue;
        }
        const size_t n = std::min(size, 64 - md5->used);
        memcpy(md5->block + md5->used, p, n);
        md5->used += n;
        p += n;
        size -= n;
        if (md5->used == 64) {
            md5_block(md5->h, md5->block);
            md5->used = 0;
        }
    }
}

std::string md5_final_hex(Md5* md5) {
    // Read before padding, because md5_update adds the padding to length as well.
    const uint64_t bits = md5->length * 8;
    uint8_t pad[72] = {0x80};
    // Pads up to 56 bytes in a block, so that the 8 length bytes finish it: with 55 used it adds 1
    // byte, with 56 used it adds 64 and runs into another block.
    const size_t pad_size = (md5->used < 56 ? 56 : 120) - md5->used;
    uint8_t length[8];
    for (int i = 0; i < 8; i++) {
        length[i] = uint8_t(bits >> (8 * i));
    }
    md5_update(md5, pad, pad_size);
    md5_update(md5, length, 8);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each state word is printed low byte first, as MD5 digests are written. The state has been
    // padded by now, so another digest needs md5_init.
    for (uint32_t v : md5->h) {
        for (int i = 0; i < 4; i++) {
            const uint8_t byte = uint8_t(v >> (8 * i));
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

std::string md5_hex(const std::string& input) {
    Md5 md5;
    md5_init(&md5);
    md5_update(&md5, input.data(), input.size());
    return md5_final_hex(&md5);
}

// ---- Resource set
// ---------------------------------------------------------------------------------

bool scan_folder(const std::string& folder, std::vector<ResourceSource>* entries,
                 std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = folder + ": not a folder";
        return false;
    }
    std::vector<ResourceSource> found;
    // The iterator does not descend into linked folders; every entry is judged by itself, not
    // by what a link points to.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Computed from the path text alone; it gives the name inside the archive, and
        // generic_string writes it with forward slashes.
        const fs::path rel = it->path().lexically_relative(folder);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) {
            break;
        }
        const std::string where = it->path().string();
        switch (status.type()) {
        case fs::file_type::directory:
            found.push_back({rel.generic_string(), true, 0, where});
            break;
        case fs::file_type::regular: {
            // The size holds for the moment of the scan; a later reader has to check that the file
            // still matches.
            const uint64_t size = it->file_size(ec);
            if (ec) {
                *error = where + ": " + ec.message();
                return false;
            }
            found.push_back({rel.generic_string(), false, size, where});
            break;
        }
        case fs::file_type::symlink:
            *error = where + ": a symbolic link (the device installs plain files and folders "
                             "only; copy what it points to)";
            // One unsuitable entry refuses the whole folder, and the caller's list stays untouched
            // because results collect in found.
            return false;
        default:
            *error = where + ": neither a file nor a folder (a device, socket or FIFO)";
            return false;
        }
    }
    // An error ends the loop just as the last entry does, so it must be told apart here; otherwise
    // a partial list would pass as complete.
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    // Sorting the paths puts every folder before what it holds.
    std::sort(found.begin(), found.end(),
              [](const ResourceSource& a, const ResourceSource& b) { return a.path < b.path; });
    *entries = found;
    return true;
}

// Must agree with the lines that resource_index makes. A 5-byte "a.txt" takes 2 + 32 + 1 + 1 + 1 +
// 5 + 1 = 43 bytes.
uint64_t resource_index_line_size(const std::string& path, bool is_directory, uint64_t size) {
    if (is_directory) {
        return 2 + path.size() + 1;
    }
    return 2 + 32 + 1 + std::to_string(size).size() + 1 + path.size() + 1;
}

std::string resource_index(const std::vector<ResourceEntry>& entries, const std::string& version,
                           const std::string& timestamp) {
    std::string out = "V " + version + "\n" + "T " + timestamp + "\n";
    for (const ResourceEntry& e : entries) {
        // The index cannot list itself, as its own digest would change its text.
        if (e.path == "Manifest") {
            continue;
        }
        if (e.is_directory) {
            out += "D " + e.path + "\n";
        } else {
            out +=
                "F " + md5_hex(e.data) + ":" + std::to_string(e.data.size()) + ":" + e.path + "\n";
        }
    }
    return out;
}

namespace {

// Fills the field with width - 1 digits and a NUL: 0644 in 8 bytes is "0000644". The 12-byte size
// field has 11 digits, enough for sizes below 8 GiB.
void octal(char* field, size_t width, uint64_t value) {
    snprintf(field, width, "%0*llo", int(width - 1), (unsigned long long)value);
}

} // namespace

bool tar_header(const std::string& path, bool is_directory, uint64_t size, std::string* out,
                std::string* error) {
    char h[512];
    memset(h, 0, sizeof(h));
    std::string name = path + (is_directory ? "/" : "");
    std::string prefix;
    if (name.size() > 100) {
        // ustar splits long names at a "/" into a prefix of up to 155 bytes.
        size_t cut = name.rfind('/', name.size() - 2);
        // Moves left until both parts fit. A 60-byte folder, a slash and a 70-byte file name make
        // 131 bytes: the cut at 60 leaves 70 for the name. At cut 0 the search ends, since cut - 1
        // would wrap around.
        while (cut != std::string::npos && (cut > 155 || name.size() - cut - 1 > 100)) {
            cut = cut == 0 ? std::string::npos : name.rfind('/', cut - 1);
        }
        if (cut == std::string::npos || cut > 155 || name.size() - cut - 1 > 100) {
            *error = path + ": name too long for a ustar archive";
            return false;
        }
        // The slash at the cut is stored in neither part; tar readers put it back when they join
        // them.
        prefix = name.substr(0, cut);
        name = name.substr(cut + 1);
    }
    memcpy(h, name.data(), name.size());
    octal(h + 100, 8, is_directory ? 0755 : 0644);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    octal(h + 124, 12, is_directory ? 0 : size);
    // A fixed time of zero, so equal inputs give equal headers.
    octal(h + 136, 12, 0);
    // The checksum is defined with its own field read as spaces, so they must be in place before
    // the sum.
    memset(h + 148, ' ', 8);
    h[156] = is_directory ? '5' : '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    memcpy(h + 345, prefix.data(), prefix.size());
    unsigned sum = 0;
    // Unsigned, so that bytes above 127 in a name add their positive value.
    for (unsigned char c : h) {
        sum += c;
    }
    // Six digits and a NUL take 7 of the 8 bytes, and the last keeps its space. The largest sum,
    // 512 * 255 = 130560, fits in six octal digits.
    snprintf(h + 148, 8, "%06o", sum);
    // Appends to the string, which lets tar_archive collect headers and data in one.
    out->append(h, sizeof(h));
    return true;
}

bool tar_archive(const std::vector<ResourceEntry>& entries, std::string* archive,
                 std::string* error) {
    std::string out;
    for (const ResourceEntry& e : entries) {
        if (!tar_header(e.path, e.is_directory, e.data.size(), &out, error)) {
            return false;
        }
        if (!e.is_directory) {
            out += e.data;
            // Fills the data up to a whole 512-byte block, adding nothing when it already ends on
            // one.
            out.append((512 - e.data.size() % 512) % 512, '\0');
        }
    }
    out.append(1024, '\0');
    *archive = out;
    return true;
}

// ---- Manifest and session
// -------------------------------------------------------------------------

std::string manifest_json(const ManifestFields& f) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "version", 1);
    cJSON_AddNumberToObject(root, "target", f.target);
    cJSON_AddStringToObject(root, "update_name", f.name.c_str());
    cJSON_AddStringToObject(root, "updater_stage", f.stage.c_str());
    // cJSON keeps numbers as doubles, which hold any 32-bit value exactly.
    cJSON_AddNumberToObject(root, "updater_stage_crc32", f.stage_crc32);
    // A part that the package lacks still gets its key, with an empty string as the value.
    cJSON_AddStringToObject(root, "updater_dfu", f.dfu.c_str());
    cJSON_AddStringToObject(root, "updater_sil_radio_fw", f.nwp.c_str());
    cJSON_AddStringToObject(root, "updater_sil_fw", f.m4.c_str());
    cJSON_AddStringToObject(root, "updater_resources", f.resources.c_str());
    cJSON_AddNumberToObject(root, "security_flags", 0);
    char* text = cJSON_Print(root);
    // Copied before cJSON_free releases the printed text.
    std::string out = text;
    cJSON_free(text);
    cJSON_Delete(root);
    return out + "\n";
}

// Empty items are skipped, so "u5,,res" works and an empty text selects nothing yet succeeds.
// Spaces are not trimmed: "u5, res" fails on " res". On failure groups keeps its old value.
bool parse_groups(const std::string& text, SessionGroups* groups, std::string* error) {
    SessionGroups g;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item == "u5") {
            g.u5 = true;
        } else if (item == "917") {
            g.m4 = true;
        } else if (item == "nwp") {
            g.nwp = true;
        } else if (item == "res") {
            g.res = true;
        } else if (!item.empty()) {
            *error = "unknown group '" + item + "' (groups are u5, 917, nwp, res)";
            return false;
        }
    }
    *groups = g;
    return true;
}

// Put together by hand, which needs no escaping because the values are just true or false. The m4
// flag, set by "917", goes out as the 917 firmware, and nwp as the radio stack.
std::string session_json(const SessionGroups& g) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("{\n\t\"do_update_u5_firmware\": ") + b(g.u5) +
           ",\n\t\"do_update_917_firmware\": " + b(g.m4) +
           ",\n\t\"do_update_917_radio_stack\": " + b(g.nwp) +
           ",\n\t\"do_update_resources\": " + b(g.res) + "\n}\n";
}

} // namespace package
