// Power cuts during a write-heavy workload: the card model drops every block write from a seeded
// point on (a block lands whole or not at all). The next boot must mount the volume and read back
// every file that was closed before the cut, and the host's fsck must find nothing but lost
// clusters and size/chain disagreements of the files that were open.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <card_model.h>
#include <core/log.h>
#include <storage/storage_message.h>
#include <core/thread.h>
#include <storage/storages/storage_ext.h>

#include "storage_test.h"

using namespace storage_test;

namespace {

constexpr uint64_t kCardBytes = 1024ULL << 20; // main volume above 512 MiB: FAT32 when FAT
constexpr unsigned kCutsPerKind = 200;         // 200 on each kind of volume
constexpr unsigned kSlots = 8;
constexpr unsigned kMaxOpen = 3;
constexpr unsigned kSteps = 70;
constexpr uint32_t kWorkloadSeed = 0xC0871A;
constexpr const char* kAfterCutPath = "/ext/pc/after.bin";

enum class Kind { Exfat, Fat32 };

void PrintTo(Kind kind, std::ostream* os) {
    *os << (kind == Kind::Fat32 ? "FAT32" : "exFAT");
}

std::string slot_path(unsigned slot) {
    // Two folders, so directory entries of both levels are rewritten while files grow.
    return std::string(slot % 2 ? "/ext/pc/deep/f" : "/ext/pc/f") + std::to_string(slot) + ".bin";
}

// The path as fsck prints it: from the volume's root.
std::string slot_name(unsigned slot) {
    return slot_path(slot).substr(strlen(STORAGE_EXT_PATH_PREFIX));
}

// Bytes no other write produces, so a block of the wrong write or age is caught.
std::string pattern(std::mt19937& rng, size_t size) {
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng());
    }
    return out;
}

struct Slot {
    File* handle = nullptr;
    std::string content; // what the file holds after the writes sent so far
    size_t position = 0; // of the open handle
    bool exists = false;
    bool settled = false; // closed (close answered true) since its last open: must survive
};

struct Outcome {
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    bool cut = false;
};

// One run of the workload. Stops at the first failing call, which is the cut (before the cut
// every call must succeed).
void workload(Storage* storage, Outcome* out) {
    std::mt19937 rng(kWorkloadSeed);
    std::vector<Slot>& slots = out->slots;
    unsigned open_count = 0;
    bool failed = false;

    // At the handle's position.
    auto write = [&](Slot& s, const std::string& data) {
        if (storage_file_write(s.handle, data.data(), data.size()) != data.size()) {
            failed = true;
            return;
        }
        if (s.content.size() < s.position + data.size()) {
            s.content.resize(s.position + data.size());
        }
        s.content.replace(s.position, data.size(), data);
        s.position += data.size();
    };
    auto open = [&](Slot& s, unsigned slot, FS_AccessMode access, FS_OpenMode mode) {
        s.settled = false;
        s.handle = storage_file_alloc(storage);
        open_count++;
        if (!storage_file_open(s.handle, slot_path(slot).c_str(), access, mode)) {
            failed = true;
        }
        s.exists = true;
    };

    for (unsigned step = 0; step < kSteps && !failed; step++) {
        const unsigned slot = rng() % kSlots;
        Slot& s = slots[slot];
        const unsigned action = rng() % 4;
        if (!s.handle) {
            if (open_count == kMaxOpen) {
                continue;
            }
            if (!s.exists || action == 0) {
                open(s, slot, FSAM_WRITE, FSOM_CREATE_ALWAYS);
                s.content.clear();
                s.position = 0;
                for (unsigned n = 1 + rng() % 3; n > 0 && !failed; n--) {
                    write(s, pattern(rng, 1 + rng() % (48 * 1024)));
                }
            } else if (action == 1 || s.content.empty()) {
                open(s, slot, FSAM_WRITE, FSOM_OPEN_APPEND);
                s.position = s.content.size();
                if (!failed) {
                    write(s, pattern(rng, 1 + rng() % (40 * 1024)));
                }
            } else {
                // Overwrite inside the file, sometimes running past its end.
                open(s, slot, FSAM_READ_WRITE, FSOM_OPEN_EXISTING);
                s.position = rng() % s.content.size();
                if (!failed && !storage_file_seek(s.handle, s.position, true)) {
                    failed = true;
                }
                if (!failed) {
                    write(s, pattern(rng, 1 + rng() % (16 * 1024)));
                }
            }
            // Most files are closed at once; the rest stay open over later steps.
            if (failed || rng() % 10 < 3) {
                continue;
            }
        } else if (action < 2) {
            // More data where the handle stands (an overwrite's handle is inside the file).
            write(s, pattern(rng, 1 + rng() % (24 * 1024)));
            continue;
        }
        if (!failed) {
            if (storage_file_close(s.handle)) {
                s.settled = true;
            } else {
                failed = true;
            }
            storage_file_free(s.handle);
            s.handle = nullptr;
            open_count--;
        }
    }
    // The files still open are closed at the end; after a cut nothing reaches the card any more
    // and the handles only go back to the heap.
    for (Slot& s : slots) {
        if (s.handle) {
            if (!failed) {
                s.settled = storage_file_close(s.handle);
                failed = !s.settled;
            }
            storage_file_free(s.handle);
            s.handle = nullptr;
        }
    }
    out->cut = model_card_power_was_cut();
    if (failed && !out->cut) {
        ADD_FAILURE() << "a call failed without a power cut";
    }
}

int sh(const std::string& cmd) {
    const int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::string& cmd, int* status) {
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    const int raw = pipe ? pclose(pipe) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The main volume is the second MBR partition: its first sector and length.
bool main_partition(const std::string& image, uint64_t* lba, uint64_t* sectors) {
    uint8_t mbr[512];
    FILE* f = fopen(image.c_str(), "rb");
    const bool read = f && fread(mbr, 1, sizeof mbr, f) == sizeof mbr;
    if (f) {
        fclose(f);
    }
    if (!read || mbr[510] != 0x55 || mbr[511] != 0xAA) {
        return false;
    }
    const uint8_t* entry = mbr + 446 + 16;
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    *lba = le32(entry + 8);
    *sectors = le32(entry + 12);
    return *lba != 0 && *sectors > STORAGE_EXT_BKP_SECTORS;
}

// Lines of the fsck report that are neither bookkeeping nor the allowed damage: lost clusters,
// the free-cluster hint, and size/chain disagreements of files that were open at the cut.
std::vector<std::string> unexpected_findings(Kind kind, const std::string& part,
                                             const std::string& report,
                                             const std::set<std::string>& open_names) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) {
            end = report.size();
        }
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    auto upper = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return text;
    };
    // FAT reports give the short names, in capitals.
    auto names_open_file = [&](const std::string& text) {
        const std::string line = upper(text);
        for (const std::string& open_name : open_names) {
            const std::string name = upper(open_name);
            if (line.find(name + ":") != std::string::npos || line == name) {
                return true;
            }
        }
        return false;
    };
    auto has = [](const std::string& line, const char* text) {
        return line.find(text) != std::string::npos;
    };
    std::vector<std::string> findings;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.empty()) {
            continue;
        }
        if (kind == Kind::Fat32) {
            if (has(line, "fsck.fat ") || has(line, "Leaving filesystem unchanged") ||
                line.rfind(part + ": ", 0) == 0 || has(line, "Reclaimed ") ||
                has(line, "unused clusters") || has(line, "Free cluster summary wrong") ||
                // A cut between the writes of the two FAT copies.
                has(line, "FATs differ but appear to be intact") ||
                has(line, "Checking we can access") || has(line, "Perform changes ?")) {
                // Their details ("  Auto-correcting.") are indented below them.
                while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0) {
                    i++;
                }
                continue;
            }
            // "<path>\n  File size is X bytes, cluster chain length is Y bytes.\n  Truncating..."
            if (names_open_file(line) && i + 1 < lines.size() &&
                has(lines[i + 1], "cluster chain length is")) {
                i++;
                while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0) {
                    i++;
                }
                continue;
            }
        } else {
            if (has(line, "exfatprogs version") || line.rfind(part + ": ", 0) == 0) {
                continue;
            }
            if (names_open_file(line) && (has(line, "more clusters are allocated") ||
                                          has(line, "less clusters are allocated"))) {
                continue;
            }
        }
        findings.push_back(line);
    }
    return findings;
}

class PowerCutTest : public testing::TestWithParam<Kind> {
  protected:
    std::string dir;
    std::string base;
    unsigned files_verified = 0;     // closed files read back after the cuts
    unsigned cuts_fsck_repaired = 0; // fsck found (allowed) damage

    void SetUp() override {
        dir = test_dir();
        base = dir + "/base.img";
        attach_card(base, kCardBytes);
        partition_card();
        run([this](Storage* storage) {
            if (GetParam() == Kind::Fat32) {
                ASSERT_EQ(send_path_command(storage, StorageCommandSDFormat, "/ext"), FSE_OK);
            }
            ASSERT_EQ(fs_type(storage), GetParam() == Kind::Fat32 ? FST_FAT32 : FST_EXFAT);
            ASSERT_TRUE(storage_simply_mkpath(storage, "/ext/pc/deep"));
        });
        model_card_detach();
    }

    static SDFsType fs_type(Storage* storage) {
        SDInfo info;
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        memset(&info, 0, sizeof(info));
        data.sdinfo = {"/ext", &info, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
        return answer.error_value == FSE_OK ? info.fs_type : FST_UNKNOWN;
    }

    // Boots on the image again: the volume mounts and every settled file reads back as written.
    // Returns the files whose content is open to doubt.
    std::set<std::string> check_files(const std::string& image, const Outcome& outcome) {
        attach_card(image, kCardBytes);
        std::set<std::string> open_names;
        run([&](Storage* storage) {
            vela_log_set_level(VelaLogLevelError);
            ASSERT_EQ(fs_type(storage), GetParam() == Kind::Fat32 ? FST_FAT32 : FST_EXFAT)
                << "the volume no longer mounts";
            for (unsigned slot = 0; slot < kSlots; slot++) {
                const Slot& s = outcome.slots[slot];
                std::string content;
                const bool read = read_file(storage, slot_path(slot).c_str(), &content);
                if (s.settled) {
                    ASSERT_TRUE(read) << slot_path(slot);
                    ASSERT_EQ(content.size(), s.content.size()) << slot_path(slot);
                    ASSERT_TRUE(content == s.content) << slot_path(slot) << " differs";
                } else if (s.exists) {
                    open_names.insert(slot_name(slot));
                }
            }
            // The volume takes new files: space the cut left in doubt is not handed out twice.
            std::mt19937 rng(kWorkloadSeed + 1);
            const std::string fresh = pattern(rng, 200 * 1024);
            std::string back;
            ASSERT_TRUE(write_file(storage, kAfterCutPath, fresh));
            ASSERT_TRUE(read_file(storage, kAfterCutPath, &back));
            ASSERT_TRUE(back == fresh) << "a file written after the cut differs";
        });
        model_card_detach();
        return open_names;
    }

    // The whole workload on a fresh copy of the base image, checked; its block writes.
    uint32_t workload_blocks(const std::string& image) {
        EXPECT_EQ(sh("cp --sparse=always '" + base + "' '" + image + "'"), 0);
        attach_card(image, kCardBytes);
        uint32_t blocks = 0;
        Outcome outcome;
        run([&](Storage* storage) {
            vela_log_set_level(VelaLogLevelError);
            const uint32_t before = model_card_stats()->blocks_written;
            workload(storage, &outcome);
            blocks = model_card_stats()->blocks_written - before;
        });
        model_card_detach();
        EXPECT_FALSE(outcome.cut);
        EXPECT_TRUE(check_files(image, outcome).empty()) << "every file is closed at the end";
        return blocks;
    }

    // Cuts the workload after `skip` block writes, boots again and checks the volume.
    void cut_and_check(const std::string& image, uint32_t skip) {
        SCOPED_TRACE("cut after " + std::to_string(skip) + " block writes");
        ASSERT_EQ(sh("cp --sparse=always '" + base + "' '" + image + "'"), 0);
        attach_card(image, kCardBytes);
        Outcome outcome;
        run([&](Storage* storage) {
            vela_log_set_level(VelaLogLevelNone);
            model_card_fault(ModelCardFaultPowerCut, 0, skip);
            workload(storage, &outcome);
        });
        model_card_detach();
        ASSERT_TRUE(outcome.cut) << "the cut never struck";
        const std::set<std::string> open_names = check_files(image, outcome);
        ASSERT_FALSE(HasFailure());
        for (const Slot& slot : outcome.slots) {
            files_verified += slot.settled;
        }

        uint64_t lba = 0, sectors = 0;
        ASSERT_TRUE(main_partition(image, &lba, &sectors));
        const std::string part = image + ".part";
        ASSERT_EQ(sh("dd if='" + image + "' of='" + part + "' bs=4M iflag=skip_bytes,count_bytes " +
                     "skip=" + std::to_string(lba * 512) +
                     " count=" + std::to_string(sectors * 512) + " conv=sparse status=none"),
                  0);
        int status = 0;
        const Kind kind = GetParam();
        const std::string report = capture(
            std::string(kind == Kind::Fat32 ? "fsck.fat -n '" : "fsck.exfat -n '") + part + "'",
            &status);
        const std::vector<std::string> findings =
            unexpected_findings(kind, part, report, open_names);
        EXPECT_TRUE(findings.empty())
            << "fsck (status " << status << "), first unexpected: \"" << findings.front() << "\"\n"
            << report;
        // Found errors (the allowed ones) are 1 for fsck.fat, 4 for fsck.exfat; more: it failed.
        EXPECT_TRUE(status == 0 || status == (kind == Kind::Fat32 ? 1 : 4)) << report;
        cuts_fsck_repaired += status != 0;
        std::filesystem::remove(part);
        if (!HasFailure()) {
            std::filesystem::remove(image);
        }
    }
};

TEST_P(PowerCutTest, EveryCutLeavesAMountableVolumeWithClosedFilesIntact) {
    if (sh("command -v fsck.fat >/dev/null && command -v fsck.exfat >/dev/null") != 0) {
        GTEST_SKIP() << "needs fsck.fat (dosfstools) and fsck.exfat (exfatprogs)";
    }
    const uint32_t blocks = workload_blocks(dir + "/full.img");
    ASSERT_GT(blocks, 1000u);
    std::mt19937 rng(GetParam() == Kind::Fat32 ? 32 : 64);
    for (unsigned cut = 0; cut < kCutsPerKind && !HasFailure(); cut++) {
        cut_and_check(dir + "/cut.img", rng() % blocks);
    }
    // The cuts must hit the interesting states, and fsck must be looking at the volume.
    EXPECT_GT(files_verified, kCutsPerKind);
    EXPECT_GT(cuts_fsck_repaired, kCutsPerKind / 10);
    printf("%u cuts over %u block writes: %u closed files read back, %u with damage fsck would "
           "repair\n",
           kCutsPerKind, blocks, files_verified, cuts_fsck_repaired);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PowerCutTest, testing::Values(Kind::Exfat, Kind::Fat32),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Fat32 ? "Fat32" : "Exfat";
                         });

} // namespace
