/*
 * Gives the reader tests an in-memory byte source, a walker that collects entries, and two ways to
 * get archives: running the system's tar on a scratch folder, or building records by hand. A walk
 * goes from mtar_foreach to collect, which reads data back through the mem_ functions; those note
 * seeks and closes in the MemSource and fail where a test asks. Hand-built headers start with
 * make_header, may be changed with set_field, and then need fix_checksum before append_entry and
 * append_end put them into an archive.
 */
#include "tar_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tartest {

namespace {

int mem_read(void* stream, void* data, unsigned size) {
    auto* src = static_cast<MemSource*>(stream);
    // Looks at where a read starts: one that begins before the limit succeeds even if it runs
    // across it.
    if (src->fail_read_at >= 0 && (long)src->pos >= src->fail_read_at) {
        return -1;
    }
    // A seek may have put pos past the end; without this test the unsigned subtraction would wrap
    // to a huge count.
    size_t available = src->pos < src->data.size() ? src->data.size() - src->pos : 0;
    size_t n = std::min<size_t>(size, available);
    if (src->max_chunk != 0) {
        n = std::min<size_t>(n, src->max_chunk);
    }
    memcpy(data, src->data.data() + src->pos, n);
    src->pos += n;
    return (int)n;
}

int mem_write(void*, const void*, unsigned) {
    return MTAR_EWRITEFAIL;
}

int mem_seek(void* stream, unsigned pos) {
    auto* src = static_cast<MemSource*>(stream);
    src->seeks.push_back(pos);
    // Offset 0 is exempt because a rewind is allowed; another step back is what a front-to-back
    // source could not do.
    if (pos != 0 && pos < src->pos) {
        src->backward_seek = true;
    }
    if (src->fail_seek_from >= 0 && (long)pos >= src->fail_seek_from) {
        return MTAR_ESEEKFAIL;
    }
    // Not checked against the data size, as with a file: a position past the end is accepted and
    // the next read returns 0 bytes.
    src->pos = pos;
    return 0;
}

int mem_close(void* stream) {
    static_cast<MemSource*>(stream)->closes++;
    return 0;
}

struct WalkState {
    unsigned chunk;
    Walk* walk;
};

// Copies the header, then drains the data in pieces of state->chunk bytes. A chunk of 0 leaves the
// data for the reader to skip.
int collect(mtar_t* tar, const mtar_header_t* h, void* opaque) {
    auto* state = static_cast<WalkState*>(opaque);
    Entry e{h->name, h->linkname, h->prefix, h->type, h->size, h->mode, h->mtime, {}};
    if (state->chunk != 0) {
        Bytes buf(state->chunk);
        while (!mtar_eof_data(tar)) {
            int n = mtar_read_data(tar, buf.data(), state->chunk);
            // Zero bytes before the end of the data counts as a failure, or the loop would never
            // finish.
            if (n <= 0) {
                return n < 0 ? n : MTAR_EFAILURE;
            }
            e.data.insert(e.data.end(), buf.begin(), buf.begin() + n);
        }
    }
    // Comes last, so an entry whose data fails to read is not listed.
    state->walk->entries.push_back(e);
    return MTAR_ESUCCESS;
}

// Writes width - 1 zero-padded digits and a NUL: 10 in a 12-byte field becomes "00000000012".
// Eleven digits hold any 32-bit value; an 8-byte field takes values below 8^7.
void put_octal(Bytes& record, unsigned offset, unsigned width, uint32_t value) {
    char text[32];
    snprintf(text, sizeof text, "%0*o", (int)width - 1, value);
    memcpy(record.data() + offset, text, width); // digits and the terminating NUL
}

} // namespace

const mtar_ops_t mem_ops = {mem_read, mem_write, mem_seek, mem_close};

Walk walk(mtar_t* tar, unsigned chunk) {
    Walk result{};
    WalkState state{chunk, &result};
    result.result = mtar_foreach(tar, collect, &state);
    return result;
}

Walk walk_bytes(const Bytes& archive, unsigned chunk) {
    MemSource src;
    src.data = archive;
    mtar_t tar;
    mtar_init(&tar, &mem_ops, &src);
    Walk result = walk(&tar, chunk);
    EXPECT_FALSE(src.backward_seek);
    return result;
}

// Scratch folders go when the program ends, unless a test failed and left them to look at.
struct ScratchCleanup {
    std::vector<std::string> dirs;
    ~ScratchCleanup() {
        if (!testing::UnitTest::GetInstance()->Failed()) {
            for (const auto& d : dirs) {
                std::filesystem::remove_all(d);
            }
        }
    }
};

// Must be called from inside a running test, whose name goes into the path. A second call in the
// same test empties and returns the same folder.
std::string scratch_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would otherwise create nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") /
                                ("microtar-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Built after the UnitTest singleton was first used above, so it is destroyed before it and
    // its destructor can still ask for the result.
    static ScratchCleanup cleanup;
    cleanup.dirs.push_back(dir.string());
    return dir.string();
}

void write_file(const std::string& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), (std::streamsize)content.size());
    ASSERT_TRUE(out.good()) << path;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes pseudo_random(size_t size, uint32_t seed) {
    Bytes out(size);
    // The steps below would keep a state of 0 at 0 forever; the + 1 lets seed 0 start from 1. The
    // same seed gives the same bytes on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return out;
}

Bytes gnu_tar(const std::string& dir, const std::string& format,
              const std::vector<std::string>& members) {
    // Placed beside the folder and not in it, so the archive doesn't become part of the tree being
    // tested.
    std::string archive =
        dir + "/../" + std::filesystem::path(dir).filename().string() + "." + format + ".tar";
    // Without recursion the entries are exactly the members, in the order given; the fixed time is
    // the one the tests expect in each header.
    std::string cmd = "tar --format=" + format +
                      " --no-recursion --owner=0 --group=0 --mtime=@1700000000 -C '" + dir +
                      "' -cf '" + archive + "'";
    for (const auto& m : members) {
        cmd += " '" + m + "'";
    }
    EXPECT_EQ(0, system(cmd.c_str())) << cmd;
    Bytes out = read_file(archive);
    std::filesystem::remove(archive);
    return out;
}

Bytes make_header(const std::string& name, uint32_t size, char type) {
    Bytes r(MTAR_RECORD_SIZE, 0);
    memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 100));
    put_octal(r, 100, 8, 0644);
    put_octal(r, 108, 8, 0);
    put_octal(r, 116, 8, 0);
    put_octal(r, 124, 12, size);
    put_octal(r, 136, 12, 1700000000);
    r[156] = (uint8_t)type;
    // Split in two because "\000" would be read as a single octal escape.
    memcpy(r.data() + 257,
           "ustar\0"
           "00",
           8);
    fix_checksum(r);
    return r;
}

// Adds no terminator and leaves the rest of the field as it was. The checksum is stale afterwards.
void set_field(Bytes& record, unsigned offset, const std::string& text) {
    memcpy(record.data() + offset, text.data(), text.size());
}

void fix_checksum(Bytes& record) {
    // The sum is defined with its own field counted as spaces. It is at most 512 * 255 = 130560,
    // which fits six octal digits.
    memset(record.data() + 148, ' ', 8);
    uint32_t sum = 0;
    for (uint8_t b : record) {
        sum += b;
    }
    char text[8];
    snprintf(text, sizeof text, "%06o", sum);
    memcpy(record.data() + 148, text, 7); // six digits and NUL; the space stays
}

void append_entry(Bytes& archive, const Bytes& header, const Bytes& data) {
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), data.begin(), data.end());
    // 10 data bytes get 502 of padding; the outer modulo turns 512 into 0 when the data is empty
    // or fills its last record.
    size_t pad = (MTAR_RECORD_SIZE - data.size() % MTAR_RECORD_SIZE) % MTAR_RECORD_SIZE;
    archive.insert(archive.end(), pad, 0);
}

void append_end(Bytes& archive) {
    archive.insert(archive.end(), 2 * MTAR_RECORD_SIZE, 0);
}

} // namespace tartest
