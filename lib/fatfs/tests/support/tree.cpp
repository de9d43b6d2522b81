/*
 * Moves one in-memory directory tree between the FAT library, host folders and disk images, so
 * that a test can write it one way, read it back another and compare the two with tree_diff. Keys
 * are slash-separated paths relative to the volume or folder root, so trees from different readers
 * match directly. Since the map is sorted and a directory's path is a prefix of its children's,
 * the writers create a directory before what it holds. Library and Sleuth Kit steps report
 * failures through gtest, so a returned tree may be partial once a test has failed.
 */
#include "tree.h"

#include "file_disk.h"
#include "ff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fsys = std::filesystem;

Bytes pattern_bytes(size_t size, uint32_t seed) {
    Bytes b(size);
    // The added 1 gives seed 0 a nonzero start; from zero this generator would stay at zero. The
    // same size and seed give the same bytes on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = (uint8_t)x;
    }
    return b;
}

Tree sample_tree() {
    Tree t;
    t["readme.txt"] = pattern_bytes(100, 1);
    t["UPPER.TXT"] = pattern_bytes(512, 2);
    t["MiXeD.TxT"] = pattern_bytes(513, 3);
    t["A Long File Name With Spaces.bin"] = pattern_bytes(4096, 4);
    // The literal is split because a hex escape takes in any hex digits that follow: without the
    // breaks, the c and d would join the byte before them.
    t["\xc3\xbc"
      "n"
      "\xc3\xaf"
      "c"
      "\xc3\xb6"
      "d"
      "\xc3\xa9"
      "-\xe5\x90\x8d\xe5\x89\x8d.dat"] = pattern_bytes(777, 5);
    t["empty"] = Bytes{};
    t["big.bin"] = pattern_bytes(300000, 6);
    t["dir1"] = std::nullopt;
    t["dir1/nested"] = std::nullopt;
    t["dir1/nested/deeper"] = std::nullopt;
    t["dir1/nested/deeper/file.bin"] = pattern_bytes(65536, 7);
    t["dir1/nested/note"] = pattern_bytes(1, 8);
    t["many"] = std::nullopt;
    // Sizes run from 0 for the first entry to 59 * 37 = 2183 bytes for the last.
    for (int i = 0; i < 60; i++) {
        char name[64];
        snprintf(name, sizeof name, "many/entry number %03d with a long name.txt", i);
        t[name] = pattern_bytes(i * 37, 100 + i);
    }
    return t;
}

void ff_write_tree(const std::string& vol, const Tree& tree) {
    for (const auto& [path, data] : tree) {
        std::string full = vol + "/" + path;
        if (!data) {
            ASSERT_EQ(f_mkdir(full.c_str()), FR_OK) << full;
            continue;
        }
        FIL f;
        ASSERT_EQ(f_open(&f, full.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << full;
        // Writes grow from 1 to 514 to 2053 bytes, the last one cut to what remains; a 100-byte
        // file goes out as 1 and 99.
        size_t pos = 0, step = 1;
        while (pos < data->size()) {
            UINT n = (UINT)std::min(step, data->size() - pos), bw = 0;
            ASSERT_EQ(f_write(&f, data->data() + pos, n, &bw), FR_OK);
            ASSERT_EQ(bw, n);
            pos += n;
            step = step * 3 + 511; // odd sizes cross sector and cluster edges
        }
        ASSERT_EQ(f_close(&f), FR_OK) << full;
    }
}

// Adds everything found below rel to out, with rel empty for the root. It returns void because the
// gtest ASSERT macros need that; a failed one leaves just this level, and the callers go on.
static void read_dir(const std::string& vol, const std::string& rel, Tree& out) {
    DIR d;
    std::string full = vol + "/" + rel;
    ASSERT_EQ(f_opendir(&d, full.c_str()), FR_OK) << full;
    for (;;) {
        FILINFO fi;
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
        if (!fi.fname[0]) {
            break;
        }
        std::string p = rel.empty() ? fi.fname : rel + "/" + fi.fname;
        if (fi.fattrib & AM_DIR) {
            out[p] = std::nullopt;
            read_dir(vol, p, out);
            continue;
        }
        FIL f;
        ASSERT_EQ(f_open(&f, (vol + "/" + p).c_str(), FA_READ), FR_OK) << p;
        Bytes b(fi.fsize);
        UINT br = 0;
        if (!b.empty()) {
            ASSERT_EQ(f_read(&f, b.data(), (UINT)b.size(), &br), FR_OK);
        }
        EXPECT_EQ(br, b.size()) << p;
        // One more byte is asked for to show that the file really ends at the size its directory
        // entry gives.
        uint8_t extra;
        ASSERT_EQ(f_read(&f, &extra, 1, &br), FR_OK);
        EXPECT_EQ(br, 0u) << p;
        f_close(&f);
        out[p] = b;
    }
    f_closedir(&d);
}

Tree ff_read_tree(const std::string& vol) {
    Tree t;
    read_dir(vol, "", t);
    return t;
}

void host_write_tree(const std::string& dir, const Tree& tree) {
    fsys::create_directories(dir);
    for (const auto& [path, data] : tree) {
        std::string full = dir + "/" + path;
        if (!data) {
            fsys::create_directories(full);
        } else {
            write_file_bytes(full, *data);
        }
    }
}

Tree host_read_tree(const std::string& dir) {
    Tree t;
    for (auto& e : fsys::recursive_directory_iterator(dir)) {
        // Relative paths drop the host folder, so the keys match those of the tree written there.
        std::string rel = fsys::relative(e.path(), dir).string();
        if (e.is_directory()) {
            t[rel] = std::nullopt;
        } else {
            t[rel] = read_file_bytes(e.path().string());
        }
    }
    return t;
}

// One directory at a time: fls lists the children of deleted directories as if they were
// live when it recurses by itself.
static void sleuthkit_dir(const std::string& image, uint32_t offset, const std::string& inode,
                          const std::string& prefix, Tree& t) {
    std::string out;
    std::string cmd = "fls -u -o " + std::to_string(offset) + " " + image + " " + inode;
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "r/r 1234:\tname" or "d/d 1234:\tname"; the system's own entries start with '$'
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        std::string kind = line.substr(0, 3), name = line.substr(tab + 1);
        // For "r/r 1234:" the colon is at index 8, so 4 characters from index 4 give 1234.
        std::string ino = line.substr(4, line.find(':') - 4);
        if (name.empty() || name[0] == '$' ||
            name.find("(Volume Label Entry)") != std::string::npos) {
            continue;
        }
        std::string path = prefix + name;
        if (kind == "d/d") {
            t[path] = std::nullopt;
            sleuthkit_dir(image, offset, ino, path + "/", t);
        } else {
            std::string file = test_image_path("icat.out");
            std::string o;
            EXPECT_EQ(run_command("icat -o " + std::to_string(offset) + " " + image + " " + ino +
                                      " > " + file,
                                  &o),
                      0)
                << o;
            t[path] = read_file_bytes(file);
            fsys::remove(file);
        }
    }
}

Tree sleuthkit_read_tree(const std::string& image, uint32_t offset) {
    Tree t;
    // An empty inode makes fls start at the root directory.
    sleuthkit_dir(image, offset, "", "", t);
    return t;
}

std::string tree_diff(const Tree& want, const Tree& got) {
    for (const auto& [p, d] : want) {
        auto it = got.find(p);
        if (it == got.end()) {
            return "missing: " + p;
        }
        if (d.has_value() != it->second.has_value()) {
            return "kind differs: " + p;
        }
        // Both sides have the same kind here, so the second optional holds bytes whenever the
        // first does.
        if (d && *d != *it->second) {
            size_t at = 0;
            // Stops at the shorter length too: 513 bytes against their own first 512 report 512.
            while (at < d->size() && at < it->second->size() && (*d)[at] == (*it->second)[at]) {
                at++;
            }
            return "contents differ: " + p + " (" + std::to_string(d->size()) + " vs " +
                   std::to_string(it->second->size()) + " bytes, first at " + std::to_string(at) +
                   ")";
        }
    }
    for (const auto& [p, d] : got) {
        if (!want.count(p)) {
            return "unexpected: " + p;
        }
    }
    return "";
}
