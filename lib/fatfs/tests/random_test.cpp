// Seeded random operation sequences against a model of the expected tree, on every volume
// kind; the volume must match the model throughout and end clean for the host checker and
// readable by the host tools.
#include "support/volume.h"

#include <algorithm>
#include <filesystem>

namespace {

// Drives the library with a repeatable stream of random operations and applies each one to an
// in-memory tree as well. Before each call, step works out from that tree which result the library
// must give, and it changes the tree only when the call should succeed. The test compares volume
// and tree every 50 steps, then unmounts and lets the host tools judge the image. The volume and
// the tree carry over from one seed to the next, so they must be kept in step.
struct Rng {
    uint64_t s;
    // The state must not be 0, since shifts and XORs of 0 give 0 forever; the test sets it before
    // the first draw.
    uint32_t next() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    // Returns 0 to n - 1. For n = 0 it returns 0 without drawing, so the sequence does not
    // advance.
    uint32_t below(uint32_t n) {
        return n ? next() % n : 0;
    }
};

// A small pool makes names collide often, and the pairs that differ only in case make two
// spellings meet on one object.
const char* const kNames[] = {
    "a.txt",
    "A.TXT",
    "readme",
    "ReadMe",
    "long file name number one.data",
    "Long File Name Number One.DATA",
    "x",
    "y.bin",
    "\xc3\xa9t\xc3\xa9",
    "\xe6\x95\xb0\xe6\x8d\xae.bin",
    "some.very.dotted.name.txt",
    "TEN CHARS!",
    "a name that is quite a bit longer than thirteen characters.txt",
    "dir",
    "Data",
    "z9",
};

// Folds only A to Z and leaves UTF-8 bytes alone, so the names above must not include two
// spellings that differ in the case of an accented letter.
std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        }
    }
    return r;
}

// "a/b/c" gives "a/b"; a name without a slash lies in the root, which is "".
std::string parent_of(const std::string& p) {
    size_t k = p.rfind('/');
    return k == std::string::npos ? "" : p.substr(0, k);
}

// The model key naming the same object as p (FAT names compare without case), or "".
std::string find_ci(const Tree& t, const std::string& p) {
    // Whole paths are compared, so the folders in them match without case too. The root is never a
    // key, which leaves "" free to mean that nothing was found.
    for (const auto& [k, v] : t) {
        if (lower(k) == lower(p)) {
            return k;
        }
    }
    return "";
}

class RandomOps : public VolumeTest {
  protected:
    // Maps a path without a leading slash to the file's bytes, or to no value for a folder.
    Tree model_;
    Rng rng_{0};

    // The root comes first, and callers depend on it: burst erases the first element and the
    // folder removal skips it.
    std::vector<std::string> dirs() {
        std::vector<std::string> d{""};
        for (auto& [k, v] : model_) {
            if (!v) {
                d.push_back(k);
            }
        }
        return d;
    }
    std::vector<std::string> files() {
        std::vector<std::string> f;
        for (auto& [k, v] : model_) {
            if (v) {
                f.push_back(k);
            }
        }
        return f;
    }
    // The path may well be taken already, in the same or another case; callers look it up with
    // find_ci to know which result to expect.
    std::string fresh_path() {
        auto d = dirs();
        std::string dir = d[rng_.below((uint32_t)d.size())];
        std::string name = kNames[rng_.below(sizeof kNames / sizeof kNames[0])];
        return dir.empty() ? name : dir + "/" + name;
    }
    static std::string vol(const std::string& p) {
        return "0:/" + p;
    }
    void step(int i);
    void burst();
    int bursts_ = 0;
};

// Many entries at once in one folder, so that folders outgrow their clusters (on 512-byte
// clusters a folder holds 16 entries per cluster). A fixed FAT12/16 root is left out: it fills.
void RandomOps::burst() {
    // The running number is never reset, so names stay unique across bursts and seeds and each
    // create-new must succeed. A name has at least 44 characters and takes at least 5 entries, so
    // even 10 files fill 1600 bytes, more than three 512-byte clusters.
    const int n = bursts_++;
    std::vector<std::string> d = dirs();
    if (GetParam().type <= FS_FAT16) {
        d.erase(d.begin());
        // No name in kNames is "burst", so this folder cannot collide with a file.
        if (d.empty()) {
            ASSERT_EQ(f_mkdir("0:/burst"), FR_OK);
            model_["burst"] = std::nullopt;
            d.push_back("burst");
        }
    }
    const std::string dir = d[rng_.below((uint32_t)d.size())];
    const uint32_t count = 10 + rng_.below(30);
    SCOPED_TRACE("burst of " + std::to_string(count) + " into '" + dir + "'");
    for (uint32_t k = 0; k < count; k++) {
        const std::string name = "burst " + std::to_string(n) + "-" + std::to_string(k) +
                                 " with a name of several entries.txt";
        const std::string p = dir.empty() ? name : dir + "/" + name;
        Bytes data = pattern_bytes(rng_.below(700), rng_.next());
        ASSERT_EQ(put_file(vol(p), data, FA_WRITE | FA_CREATE_NEW), FR_OK) << p;
        model_[p] = data;
    }
}

void RandomOps::step(int i) {
    // In 250 steps this gives ten bursts, at steps 12, 37 and so on up to 237.
    if (GetParam().au == 512 && i % 25 == 12) {
        burst();
        return;
    }
    uint32_t op = rng_.below(100);
    SCOPED_TRACE("step " + std::to_string(i) + " op " + std::to_string(op));
    if (op < 25) { // create
        std::string p = fresh_path();
        // About a third of the new files are empty.
        Bytes data = pattern_bytes(rng_.below(3) ? rng_.below(9000) : 0, rng_.next());
        // With "a.txt" in the model and "A.TXT" as the new path, hit is "a.txt" and the create
        // must be refused.
        std::string hit = find_ci(model_, p);
        // An existing directory refuses the open before the create-new check.
        FRESULT want = hit.empty() ? FR_OK : model_[hit] ? FR_EXIST : FR_DENIED;
        ASSERT_EQ(put_file(vol(p), data, FA_WRITE | FA_CREATE_NEW), want) << p;
        if (want == FR_OK) {
            model_[p] = data;
        }
    } else if (op < 45) { // write somewhere, possibly past the end
        auto f = files();
        if (f.empty()) {
            return;
        }
        std::string p = f[rng_.below((uint32_t)f.size())];
        Bytes& m = *model_[p];
        // The position may lie up to 2999 bytes past the end, and the gap must read as zeros. For
        // 100 bytes, a write of 500 at 2000 makes 2500, with zeros from 100 to 1999. If the data
        // is empty, the seek alone must grow the file.
        size_t at = rng_.below((uint32_t)m.size() + 3000);
        Bytes data = pattern_bytes(rng_.below(6000), rng_.next());
        FIL fp;
        ASSERT_EQ(f_open(&fp, vol(p).c_str(), FA_WRITE | FA_OPEN_EXISTING), FR_OK) << p;
        ASSERT_EQ(f_lseek(&fp, at), FR_OK);
        UINT n;
        ASSERT_EQ(f_write(&fp, data.data(), (UINT)data.size(), &n), FR_OK);
        ASSERT_EQ(n, data.size());
        ASSERT_EQ(f_close(&fp), FR_OK);
        if (m.size() < at + data.size()) {
            m.resize(at + data.size(), 0);
        }
        std::copy(data.begin(), data.end(), m.begin() + at);
    } else if (op < 55) { // truncate or grow by seeking
        auto f = files();
        if (f.empty()) {
            return;
        }
        std::string p = f[rng_.below((uint32_t)f.size())];
        Bytes& m = *model_[p];
        // May lie on either side of the end: the seek grows the file, the truncate cuts it, and
        // the resize below mirrors both.
        size_t at = rng_.below((uint32_t)m.size() + 5000);
        FIL fp;
        ASSERT_EQ(f_open(&fp, vol(p).c_str(), FA_WRITE), FR_OK);
        ASSERT_EQ(f_lseek(&fp, at), FR_OK);
        ASSERT_EQ(f_truncate(&fp), FR_OK);
        ASSERT_EQ(f_close(&fp), FR_OK);
        m.resize(at, 0);
    } else if (op < 65) { // remove a file
        auto f = files();
        if (f.empty()) {
            return;
        }
        std::string p = f[rng_.below((uint32_t)f.size())];
        // Half of the removals use the lower-case spelling, which must find the same file.
        ASSERT_EQ(f_unlink(vol(rng_.below(2) ? p : lower(p)).c_str()), FR_OK) << p;
        model_.erase(p);
    } else if (op < 78) { // make a directory
        std::string p = fresh_path();
        FRESULT want = find_ci(model_, p).empty() ? FR_OK : FR_EXIST;
        ASSERT_EQ(f_mkdir(vol(p).c_str()), want) << p;
        if (want == FR_OK) {
            model_[p] = std::nullopt;
        }
    } else if (op < 85) { // remove a directory
        auto d = dirs();
        if (d.size() < 2) {
            return;
        }
        // Index 0 is the root, which cannot be removed, so the draw starts at 1.
        std::string p = d[1 + rng_.below((uint32_t)d.size() - 1)];
        bool empty = std::none_of(model_.begin(), model_.end(),
                                  [&](auto& e) { return parent_of(e.first) == p; });
        ASSERT_EQ(f_unlink(vol(p).c_str()), empty ? FR_OK : FR_DENIED) << p;
        if (empty) {
            model_.erase(p);
        }
    } else if (op < 97) { // rename or move
        if (model_.empty()) {
            return;
        }
        auto it = model_.begin();
        std::advance(it, rng_.below((uint32_t)model_.size()));
        std::string from = it->first, to = fresh_path();
        std::string hit = find_ci(model_, to);
        FRESULT want = FR_OK;
        // A hit on another object blocks the rename, but a hit on the source itself only changes
        // its case and must succeed. The slash added to both paths below keeps "dir2" from
        // counting as inside "dir", while "dir/x" does.
        if (!hit.empty() && hit != from) {
            want = FR_EXIST;
        } else if (!it->second && (lower(to) + "/").rfind(lower(from) + "/", 0) == 0 &&
                   hit != from) {
            want = FR_INVALID_NAME; // below itself
        }
        ASSERT_EQ(f_rename(vol(from).c_str(), vol(to).c_str()), want) << from << " -> " << to;
        if (want == FR_OK) {
            // Moving a folder renames every key below it: from "dir" to "Data", "dir/x" becomes
            // "Data/x". The new keys are collected apart, so the loop cannot meet them again while
            // it is erasing the old ones.
            Tree moved;
            for (auto e = model_.begin(); e != model_.end();) {
                if (e->first == from || e->first.rfind(from + "/", 0) == 0) {
                    moved[to + e->first.substr(from.size())] = e->second;
                    e = model_.erase(e);
                } else {
                    ++e;
                }
            }
            model_.insert(moved.begin(), moved.end());
        }
    } else {
        remount();
    }
}

TEST_P(RandomOps, MatchModelAndEndClean) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The factor is odd, so the product stays nonzero in 64 bits and suits the generator.
        rng_.s = seed * 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 250; i++) {
            step(i);
            // A failed assertion returns only from step, so the test has to stop here itself;
            // going on would report mismatches that merely follow from the first.
            if (HasFatalFailure()) {
                return;
            }
            if (i % 50 == 49) {
                ASSERT_EQ(tree_diff(model_, ff_read_tree("0:")), "") << "after step " << i;
            }
        }
        ASSERT_EQ(tree_diff(model_, ff_read_tree("0:")), "");
        // The host tools read the image file directly, so the volume is unmounted first and
        // mounted again at the end for the next seed.
        f_mount(nullptr, "0:", 0);
        EXPECT_EQ(fsck_report(image_, GetParam().type), "");
        std::string out;
        if (exfat()) {
            // The Sleuth Kit numbers an exFAT entry by its sector as if a folder's clusters
            // followed each other, so it reads the wrong entry behind a set that continues in
            // a folder's next, non-adjacent cluster; on small clusters that is common.
            if (have_tool("fls") && GetParam().au != 512) {
                EXPECT_EQ(tree_diff(model_, sleuthkit_read_tree(image_, 0)), "");
            }
        } else if (have_tool("mcopy")) {
            std::string dir = image_ + ".out";
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            // On an empty volume the wildcard matches nothing, so mcopy is left out and the empty
            // folder is compared with the empty model.
            if (!model_.empty()) {
                ASSERT_EQ(run_command("mcopy -s -n -i " + image_ + " ::/* " + dir, &out), 0) << out;
            }
            EXPECT_EQ(tree_diff(model_, host_read_tree(dir)), "");
            std::filesystem::remove_all(dir);
        }
        ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomOps, testing::ValuesIn(kVolumeKinds), volume_kind_name);
INSTANTIATE_TEST_SUITE_P(SmallClusters, RandomOps, testing::ValuesIn(kSmallClusterKinds),
                         volume_kind_name);

} // namespace
