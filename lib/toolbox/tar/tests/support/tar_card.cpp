/*
 * Builds archives with the host's tar command, sets up a card image behind the storage service,
 * and reads both sides back as the same kind of path-to-contents map. A test makes its source
 * folder and archive on the host first, formats the card, then stores and unpacks inside a run,
 * where the Storage pointer is handed out. The host and card listings use one key format, so they
 * can be compared directly or through their summaries. Failed reads and failed commands are
 * reported as test expectations, while the helpers still return what they got.
 */
#include "tar_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <storage/storage_message.h>

#include "compress_tools.h"

namespace fs = std::filesystem;

namespace tar_card {

const char* fs_name(Fs fs) {
    return fs == Fs::ExFat ? "exFAT" : "FAT32";
}

// The backup partition is taken off the image size: 320 MiB leaves 64 MiB for /ext, below the
// FAT32 limit, and 1024 MiB leaves 768 MiB, above it. Only the FAT32 case formats /ext again and
// then asks the service which type it got, so a wrong size shows up here and not as a puzzling
// test result later.
void prepare_card(Fs fs) {
    // /ext is what follows the 256 MiB backup partition; FatFs picks FAT32 from 512 MiB on.
    const uint64_t bytes = fs == Fs::ExFat ? (320ULL << 20) : (1024ULL << 20);
    storage_test::attach_card(storage_test::test_dir() + "/card.img", bytes);
    storage_test::partition_card();
    if (fs == Fs::Fat32) {
        run([](Storage* storage) {
            ASSERT_EQ(FSE_OK,
                      storage_test::send_path_command(storage, StorageCommandSDFormat, "/ext"));
            SDInfo info;
            SAData data;
            SAReturn answer;
            memset(&data, 0, sizeof(data));
            // The answer is written through the pointer to info, which therefore has to stay alive
            // until the request has been answered.
            data.sdinfo = {"/ext", &info, vela_thread_get_current_id()};
            storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
            ASSERT_EQ(FST_FAT32, info.fs_type);
        });
    }
}

bool put(Storage* storage, const std::string& path, const Bytes& data) {
    return storage_test::write_file(storage, path.c_str(), std::string(data.begin(), data.end()));
}

// Walks the card depth first, with rel as the path below root and empty at the top. A folder that
// cannot be opened adds nothing, so a missing root gives an empty tree, just as an empty folder
// does.
static void list_card(Storage* storage, const std::string& root, const std::string& rel,
                      Tree& out) {
    File* dir = storage_file_alloc(storage);
    const std::string path = rel.empty() ? root : root + "/" + rel;
    if (storage_dir_open(dir, path.c_str())) {
        FileInfo info;
        char name[256];
        std::vector<std::pair<std::string, bool>> entries;
        while (storage_dir_read(dir, &info, name, sizeof name)) {
            entries.emplace_back(name, file_info_is_dir(&info));
        }
        // The names are collected first and the folder is closed before its files are read or its
        // subfolders listed, so nested levels do not hold folders open.
        storage_dir_close(dir);
        for (const auto& [entry, is_dir] : entries) {
            const std::string child = rel.empty() ? entry : rel + "/" + entry;
            if (is_dir) {
                out[child + "/"] = "";
                list_card(storage, root, child, out);
            } else {
                std::string content;
                EXPECT_TRUE(
                    storage_test::read_file(storage, (root + "/" + child).c_str(), &content))
                    << child;
                out[child] = content;
            }
        }
    }
    storage_file_free(dir);
}

Tree card_tree(Storage* storage, const std::string& root) {
    Tree out;
    list_card(storage, root, "", out);
    return out;
}

Tree host_tree(const std::string& dir) {
    Tree out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        // The link test has to come first: is_directory() follows links, so docs/dirlink would
        // otherwise be listed as a folder that extraction does not create.
        if (it->is_symlink()) {
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            out[rel + "/"] = "";
        } else {
            Bytes b = read_host_file(it->path().string());
            out[rel] = std::string(b.begin(), b.end());
        }
    }
    return out;
}

std::string host_dir(const std::string& name) {
    const std::string dir = storage_test::test_dir() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_host_file(const std::string& path, const Bytes& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// A file that cannot be opened reads as empty, with no error of its own.
Bytes read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The archive is written next to dir, not inside it, so archiving "." does not pick up the archive
// itself. Fixed owner, group and time keep those header fields the same on every host. Members are
// put in single quotes for the shell, so their names must not contain one.
Bytes gnu_tar(const std::string& dir, const std::string& format,
              const std::vector<std::string>& members) {
    const std::string archive = dir + ".tar";
    std::string cmd = "tar --format=" + format +
                      " --sort=name --owner=0 --group=0 --mtime=@1700000000 -C '" + dir +
                      "' -cf '" + archive + "'";
    for (const auto& m : members) {
        cmd += " '" + m + "'";
    }
    EXPECT_EQ(0, system(cmd.c_str())) << cmd;
    Bytes out = read_host_file(archive);
    fs::remove(archive);
    return out;
}

std::vector<std::string> make_source_tree(const std::string& dir) {
    using compress_tools::listing;
    using compress_tools::pseudo_random;
    write_host_file(dir + "/docs/readme.txt", listing(1000));
    write_host_file(dir + "/docs/empty.txt", {});
    write_host_file(dir + "/docs/block.bin", pseudo_random(1024, 1));
    write_host_file(dir + "/docs/deep/er/est/file.dat", pseudo_random(40000, 2));
    write_host_file(dir + "/one.bin", pseudo_random(512, 3));
    write_host_file(dir + "/data.bin", listing(70000));
    // "long/" and 95 more characters: the stored name fills its field exactly.
    write_host_file(dir + "/long/" + std::string(95, 'n'), listing(700));
    // A directory whose stored name (with its trailing "/") fills the field.
    fs::create_directories(dir + "/" + std::string(99, 'd'));
    write_host_file(dir + "/" + std::string(99, 'd') + "/x", listing(10));
    fs::create_directories(dir + "/emptydir");
    fs::create_symlink("docs/readme.txt", dir + "/link");
    fs::create_symlink("deep", dir + "/docs/dirlink");
    return {"docs/dirlink", "link"};
}

// The hash is only meaningful within one process, so summaries are for comparing with each other
// and not for storing. An empty file gives "0:" and a hash, which keeps it distinct from "dir".
std::map<std::string, std::string> summary(const Tree& tree) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : tree) {
        out[path] = path.back() == '/' ? "dir"
                                       : std::to_string(content.size()) + ":" +
                                             std::to_string(std::hash<std::string>{}(content));
    }
    return out;
}

// The whole line has to match, including the level letter in front.
bool has_line(const std::string& tag, const std::string& line) {
    const auto lines = log(tag);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace tar_card
