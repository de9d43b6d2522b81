// corvina-package build: every input is checked against what the device takes before anything is
// written, then streamed into the package's files (nothing is held whole in memory). The files
// are written under temporary names and take their real names only once all of them are
// complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package_tool.h"

namespace package_tool {

namespace fs = std::filesystem;

namespace {

// Copies go through a buffer of 65536 bytes, whatever the size of the input.
constexpr size_t kChunk = 1U << 16;

// Reads errno, so it has to come straight after the call that failed, before other library calls
// can change it.
int fail_errno(const std::string& what) {
    return fail(what + ": " + strerror(errno));
}

// A plain file's size, without following a link; false with `error` set for anything else.
bool input_size(const std::string& path, const std::string& what, uint64_t* size,
                std::string* error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        *error = "cannot read the " + what + " " + path + ": " + strerror(errno);
        return false;
    }
    // A link is resolved by this second call, so st then describes its target: a link to a plain
    // file passes with the target's size, and a broken link fails here.
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
        *error = "cannot read the " + what + " " + path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the " + what + " " + path + " is not a plain file";
        return false;
    }
    *size = uint64_t(st.st_size);
    return true;
}

// An output file that tracks its CRC-32 and removes itself unless committed.
class Output {
  public:
    explicit Output(const std::string& path) : path_(path) {}
    // Covers every early return in build(): whatever was not committed is closed and its temporary
    // file deleted. After close() file_ is null, so the stream is not closed twice.
    ~Output() {
        if (file_) {
            fclose(file_);
        }
        if (!committed_) {
            unlink(path_.c_str());
        }
    }
    bool open() {
        file_ = fopen(path_.c_str(), "wb");
        return file_ != nullptr;
    }
    // The CRC advances with the bytes handed in, so crc() is right even while some of them still
    // sit in the stdio buffer. After a failed write it no longer describes the file, and callers
    // give up.
    bool write(const void* data, size_t size) {
        crc_ = package::crc32_update(crc_, data, size);
        return fwrite(data, 1, size, file_) == size;
    }
    bool write(const std::string& data) {
        return write(data.data(), data.size());
    }
    bool close() {
        // fflush hands the stdio buffer to the system and fsync then pushes it to the disk, so the
        // order matters. fclose is a separate statement because it must run even when one of these
        // fails.
        const bool ok = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        const bool closed = fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }
    uint32_t crc() const {
        return crc_;
    }
    const std::string& path() const {
        return path_;
    }
    // To be called once the file has its final name; from then on the destructor deletes nothing.
    void commit() {
        committed_ = true;
    }

  private:
    std::string path_;
    FILE* file_ = nullptr;
    uint32_t crc_ = 0;
    bool committed_ = false;
};

// Copies exactly `size` bytes of the plain file `source` into `out`, feeding `md5` when given; a
// file that changed meanwhile is an error. A file found in a folder is opened without following
// a link (`follow` false); one the user named may be a link.
bool copy_input(const std::string& source, uint64_t size, Output* out, package::Md5* md5,
                std::string* error, bool follow = true) {
    // Non-blocking, so that a FIFO put in a file's place cannot hang the open.
    const int fd =
        open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    struct stat st;
    // The checks are made on the open descriptor, so they hold for the very file that is read,
    // even if the path was replaced after input_size looked at it.
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = source + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = source + ": no longer a plain file";
        close(fd);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    uint64_t done = 0;
    bool ok = true;
    // The size was measured earlier and is already written into headers, so the copy must match it
    // exactly. With size 100000, reads of 65536 and 34464 bytes and then an end of file succeed;
    // one byte more makes done + n 100001 and stops before that chunk is written.
    while (ok) {
        const ssize_t n = read(fd, buffer.get(), kChunk);
        if (n < 0) {
            *error = source + ": " + strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (done + uint64_t(n) > size) {
            *error = source + ": it grew while being read";
            ok = false;
        } else {
            done += uint64_t(n);
            if (md5) {
                package::md5_update(md5, buffer.get(), size_t(n));
            }
            if (!out->write(buffer.get(), size_t(n))) {
                *error = out->path() + ": " + strerror(errno);
                ok = false;
            }
        }
    }
    close(fd);
    // An early end of file leaves the loop with ok still true, so a short file is caught here.
    if (ok && done != size) {
        *error = source + ": it shrank while being read";
        ok = false;
    }
    return ok;
}

// Low byte first, whatever the byte order of the host: 0xDF11 becomes 11 DF.
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

struct FirmwareInput {
    uint32_t address;
    std::string path;
    uint64_t size;
};

// The DfuSe image as package::dfuse_image writes it, streamed from the files.
bool write_dfuse(const std::vector<FirmwareInput>& elements, Output* out, std::string* error) {
    // Each element takes an 8-byte header, address and size, plus its data. The casts to 32 bits
    // below hold because build() has accepted only non-overlapping elements that lie inside the
    // flash.
    uint64_t target_size = 0;
    for (const FirmwareInput& e : elements) {
        target_size += 8 + e.size;
    }
    std::string head = "DfuSe";
    head.push_back(1);
    // The prefix is 11 bytes (5 + 1 + 4 + 1) and the target header 274 (6 + 1 + 1 + 3 + 255 + 4 +
    // 4). The 16-byte suffix is not counted: one element of 1000 bytes gives a target size of
    // 1008, 1293 in this field and a file of 1309 bytes.
    put32(head, uint32_t(11 + 274 + target_size));
    head.push_back(1); // one target
    head.append("Target", 6);
    head.push_back(0); // alternate setting
    head.push_back(0); // not named
    head.append(3, '\0');
    head.append(255, '\0');
    put32(head, uint32_t(target_size));
    put32(head, uint32_t(elements.size()));
    if (!out->write(head)) {
        *error = out->path() + ": " + strerror(errno);
        return false;
    }
    for (const FirmwareInput& e : elements) {
        std::string header;
        put32(header, e.address);
        put32(header, uint32_t(e.size));
        if (!out->write(header)) {
            *error = out->path() + ": " + strerror(errno);
            return false;
        }
        if (!copy_input(e.path, e.size, out, nullptr, error)) {
            return false;
        }
    }
    std::string suffix;
    put16(suffix, 0xFFFF); // device
    put16(suffix, 0xDF11); // product
    put16(suffix, 0x0483); // vendor
    put16(suffix, 0x011A); // DFU version
    suffix += "UFD";
    // The length of the suffix: 8 bytes of numbers, "UFD", this byte and the 4 bytes of CRC that
    // follow.
    suffix.push_back(16);
    if (!out->write(suffix)) {
        *error = out->path() + ": " + strerror(errno);
        return false;
    }
    std::string crc;
    // The CRC covers everything written so far, including the first 12 suffix bytes, so it goes
    // last. The complement undoes the final inversion that crc32_update applies.
    put32(crc, ~out->crc());
    if (!out->write(crc)) {
        *error = out->path() + ": " + strerror(errno);
        return false;
    }
    return true;
}

// Bytes needed to fill the last 512-byte block: 5 gives 507 and 513 gives 511. The outer modulo
// turns the 512 of an exact multiple, or of an empty file, into 0.
uint64_t tar_padding(uint64_t size) {
    return (512 - size % 512) % 512;
}

// The resource archive: the folder's entries, then the index "Manifest" built from the digests
// taken while the files were copied.
bool write_resources(const std::vector<package::ResourceSource>& entries, const std::string& stamp,
                     Output* out, std::string* error) {
    std::string index = "V 1\nT " + stamp + "\n";
    static const char zeros[512] = {0};
    for (const package::ResourceSource& e : entries) {
        std::string header;
        if (!package::tar_header(e.path, e.is_directory, e.size, &header, error)) {
            return false;
        }
        if (!out->write(header)) {
            *error = out->path() + ": " + strerror(errno);
            return false;
        }
        // A folder is just a header in the archive and has no data blocks.
        if (e.is_directory) {
            index += "D " + e.path + "\n";
            continue;
        }
        package::Md5 md5;
        package::md5_init(&md5);
        // The digest is fed by the same pass that fills the archive, so the index describes the
        // archived bytes. A link put in place of the file since the scan makes the open fail.
        if (!copy_input(e.source, e.size, out, &md5, error, false)) {
            return false;
        }
        if (!out->write(zeros, size_t(tar_padding(e.size)))) {
            *error = out->path() + ": " + strerror(errno);
            return false;
        }
        index += "F " + package::md5_final_hex(&md5) + ":" + std::to_string(e.size) + ":" + e.path +
                 "\n";
    }
    std::string header;
    // The header must carry the length of the index without padding, so it is made before the
    // zeros are appended. The index comes last in the archive because its digests are known only
    // after the copies.
    if (!package::tar_header("Manifest", false, index.size(), &header, error)) {
        return false;
    }
    index.append(size_t(tar_padding(index.size())), '\0');
    // Two blocks of 512 zeros mark the end of a tar archive.
    if (!out->write(header) || !out->write(index) || !out->write(zeros, 512) ||
        !out->write(zeros, 512)) {
        *error = out->path() + ": " + strerror(errno);
        return false;
    }
    return true;
}

std::string size_text(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

} // namespace

// Works in three phases: check all inputs, write all files under temporary names, then rename
// them. A failure in the first two leaves the files of an existing package in DIR as they were.
int build(const BuildOptions& o) {
    if (o.out.empty()) {
        return fail("build needs --out DIR (see corvina-package --help)");
    }
    // A stage file alone does not count as something to install.
    if (o.firmware.empty() && o.nwp.empty() && o.m4.empty() && o.resources.empty()) {
        return fail("nothing to install: give --firmware, --nwp, --m4 or --resources");
    }
    if (o.target != package::kTarget) {
        fprintf(stderr,
                "corvina-package: warning: target %u; this device (target %u) will refuse "
                "the package\n",
                o.target, package::kTarget);
    }
    std::string error;

    // Every check first: nothing is written for a package the device would not take.
    uint64_t stage_size = 0;
    if (!o.stage.empty() && !input_size(o.stage, "stage file", &stage_size, &error)) {
        return fail(error);
    }
    std::vector<FirmwareInput> firmware;
    for (const auto& [address, path] : o.firmware) {
        FirmwareInput e{address, path, 0};
        if (!input_size(path, "firmware file", &e.size, &error)) {
            return fail(error);
        }
        const std::string why = package::check_element_size(address, e.size);
        if (!why.empty()) {
            return fail("firmware " + path + ": " + why);
        }
        // Compares with the files accepted so far, treating ranges as half-open. 8192 bytes at
        // 0x08000000 end where 0x08002000 starts and do not clash with it; 8193 bytes would.
        for (const FirmwareInput& other : firmware) {
            if (e.address < other.address + other.size && other.address < e.address + e.size) {
                return fail("firmware " + path + " overlaps another firmware file");
            }
        }
        firmware.push_back(e);
    }
    struct Image {
        std::string path, file_name;
        uint64_t size;
    };
    std::vector<Image> images;
    // Pairs each option with the fixed name its file gets in the package; an option that was not
    // given has an empty path and is skipped.
    for (const auto& [path, file_name] : {std::pair{o.nwp, kNwp}, std::pair{o.m4, kM4}}) {
        if (path.empty()) {
            continue;
        }
        Image image{path, file_name, 0};
        if (!input_size(path, "co-processor image", &image.size, &error)) {
            return fail(error);
        }
        if (image.size == 0) {
            return fail("the co-processor image " + path + " is empty");
        }
        if (image.size > package::kCoprocessorImageMax) {
            return fail("the co-processor image " + path + " has " + size_text(image.size) +
                        "; the device sends at most " + size_text(package::kCoprocessorImageMax) +
                        " to the co-processor");
        }
        images.push_back(image);
    }
    std::vector<package::ResourceSource> resources;
    if (!o.resources.empty()) {
        std::vector<package::ResourceSource> found;
        if (!package::scan_folder(o.resources, &found, &error)) {
            return fail(error);
        }
        // Adds up the size that write_resources will produce, so the two must change together. One
        // 5-byte file "a.txt" adds 1024 to the first 1536; the index has 27 + 43 = 70 bytes,
        // padded to 512, for a total of 3072.
        uint64_t archive = 1024 + 512;   // end blocks and the index's header
        uint64_t index = 4 + 2 + 20 + 1; // "V 1\n", "T " + stamp + "\n"
        for (const package::ResourceSource& e : found) {
            // Matches the top-level name alone; "sub/Manifest" is an ordinary resource.
            if (e.path == "Manifest") {
                continue; // replaced by the index written here
            }
            if (e.size > package::kResourceFileMax) {
                return fail("the resource " + e.source + " has " + size_text(e.size) +
                            "; the device's resource index holds at most " +
                            size_text(package::kResourceFileMax));
            }
            std::string header;
            // The header is thrown away: the call is made to find a name too long for the archive
            // before any file is written.
            if (!package::tar_header(e.path, e.is_directory, e.size, &header, &error)) {
                return fail(error);
            }
            archive += 512 + e.size + tar_padding(e.size);
            index += package::resource_index_line_size(e.path, e.is_directory, e.size);
            resources.push_back(e);
        }
        archive += index + tar_padding(index);
        if (archive > package::kResourceArchiveMax) {
            return fail("the resources in " + o.resources + " make an archive of " +
                        size_text(archive) + "; the device reads archives of at most " +
                        size_text(package::kResourceArchiveMax));
        }
    }

    std::error_code ec;
    // A folder that already exists is not an error here. This is the first change made on disk.
    fs::create_directories(o.out, ec);
    if (ec) {
        return fail("cannot make " + o.out + ": " + ec.message());
    }
    // The process id keeps two runs into the same folder apart, and staying in that folder lets
    // the later rename work without a copy.
    const std::string part = "." + std::to_string(getpid()) + ".part";
    std::vector<std::unique_ptr<Output>> outputs;
    auto start = [&](const char* file_name) -> Output* {
        // The vector owns the Output before it is opened, so each way out of build() cleans it up.
        // Pointers returned here stay valid as the vector grows, because it holds unique_ptr
        // elements.
        outputs.push_back(std::make_unique<Output>(o.out + "/" + file_name + part));
        return outputs.back()->open() ? outputs.back().get() : nullptr;
    };
    package::ManifestFields fields;
    fields.name = o.name;
    fields.target = o.target;

    Output* out = start(kStage);
    if (!out) {
        return fail_errno(o.out + "/" + kStage);
    }
    if (o.stage.empty()) {
        if (!out->write(std::string("Corvina updater stage\n"))) {
            return fail_errno(out->path());
        }
    } else if (!copy_input(o.stage, stage_size, out, nullptr, &error)) {
        return fail(error);
    }
    fields.stage = kStage;
    // Taken once the whole stage file is written; the manifest records this value.
    fields.stage_crc32 = out->crc();

    if (!firmware.empty()) {
        if (!(out = start(kDfu))) {
            return fail_errno(o.out + "/" + kDfu);
        }
        if (!write_dfuse(firmware, out, &error)) {
            return fail(error);
        }
        fields.dfu = kDfu;
    }
    for (const Image& image : images) {
        if (!(out = start(image.file_name.c_str()))) {
            return fail_errno(o.out + "/" + image.file_name);
        }
        if (!copy_input(image.path, image.size, out, nullptr, &error)) {
            return fail(error);
        }
        (image.file_name == kNwp ? fields.nwp : fields.m4) = image.file_name;
    }
    // Tests the option, not the list: an empty folder still gives an archive, holding just the
    // index.
    if (!o.resources.empty()) {
        if (!(out = start(kResources))) {
            return fail_errno(o.out + "/" + kResources);
        }
        char stamp[32];
        const time_t now = time(nullptr);
        // UTC, 20 characters for a four-digit year; the index size worked out in the checks counts
        // on that length.
        strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
        if (!write_resources(resources, stamp, out, &error)) {
            return fail(error);
        }
        fields.resources = kResources;
    }
    // Written after the others because it needs the stage CRC and the names of the files that were
    // made.
    if (!(out = start(kManifest)) || !out->write(package::manifest_json(fields))) {
        return fail_errno(o.out + "/" + kManifest);
    }
    // Every file is flushed and closed before the first rename, so a full disk shows up while the
    // older package is still whole.
    for (auto& output : outputs) {
        if (!output->close()) {
            return fail_errno(output->path());
        }
    }

    // All complete: the files take their names, the manifest last; files of an older package
    // that this one has not are removed.
    for (const char* name : {kStage, kDfu, kNwp, kM4, kResources, kManifest}) {
        const std::string final_path = o.out + "/" + name;
        const std::string part_path = final_path + part;
        bool written = false;
        for (auto& output : outputs) {
            written = written || output->path() == part_path;
        }
        if (!written) {
            // The result is ignored, since there is often no older file to remove.
            unlink(final_path.c_str());
            continue;
        }
        // If a rename fails midway, files already renamed stay, and the destructors delete the
        // temporary files that are left.
        if (rename(part_path.c_str(), final_path.c_str()) != 0) {
            return fail_errno(final_path);
        }
        for (auto& output : outputs) {
            if (output->path() == part_path) {
                output->commit();
            }
        }
    }
    printf("package in %s: %zu files\n", o.out.c_str(), outputs.size());
    return 0;
}

} // namespace package_tool
