/*
 * Runs one Kermit transfer against a receiver process on a pseudo-terminal and reports how it
 * went. The receiver is started on the slave side, while the sender reads the image and writes
 * packets to the master through two callbacks that share a Pump. Bytes that arrive while a packet
 * is going out are queued there and fed to the sender from the main loop, so the sender is not
 * re-entered from its own send. The callbacks and the loop fill in the same result. A receiver
 * that was started is killed if it does not finish, then reaped.
 */
#include "kermit_pty.h"

#include "kermit.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Pump {
    int master = -1;
    const std::vector<uint8_t>* image = nullptr;
    size_t image_pos = 0;
    std::vector<uint8_t> pending; // received while a packet was going out
    KermitPtyOptions options;
    KermitPtyResult* result = nullptr;
    int data_index = 0;
};

int32_t pump_read(void* context, uint8_t* buffer, size_t size) {
    auto* p = static_cast<Pump*>(context);
    // The count falls to 0 once the image is used up, and the sender takes that as the end of the
    // file.
    size_t n = std::min(size, p->image->size() - p->image_pos);
    if (n > 0) {
        memcpy(buffer, p->image->data() + p->image_pos, n);
        p->image_pos += n;
    }
    return static_cast<int32_t>(n);
}

// Changes one printable data byte by one: the receiver's block check always sees it.
void damage(std::vector<uint8_t>* packet) {
    // A long packet starts with 7 bytes: mark, length, sequence, type, two long-length digits and
    // header check. It ends with block check and CR. The range leaves out '#', since changing it
    // would alter the prefixing, and stops at 0x7D so that the result is at most 0x7E.
    for (size_t i = 7; i + 2 < packet->size(); i++) {
        uint8_t& b = (*packet)[i];
        if (b >= 0x24 && b <= 0x7D) {
            b++;
            return;
        }
    }
}

int32_t pump_send(void* context, const uint8_t* buffer, size_t size) {
    auto* p = static_cast<Pump*>(context);
    // Damage goes to a copy: the sender's own packet stays intact for a retransmission.
    std::vector<uint8_t> out(buffer, buffer + size);
    // Nine bytes of a long data packet are not data: the seven in front, the block check and the
    // CR.
    if (size > 9 && buffer[3] == 'D') {
        p->result->largest_data_field = std::max(p->result->largest_data_field, size - 9);
        p->result->data_packets++;
        if (p->data_index++ == p->options.damage_data_packet) {
            damage(&out);
        }
    }
    size_t done = 0;
    while (done < out.size()) {
        pollfd fd = {p->master, POLLIN | POLLOUT, 0};
        int ready = poll(&fd, 1, p->options.hang_guard_ms);
        if (ready <= 0) {
            p->result->failure = "receiver stopped reading";
            break;
        }
        // Keep the other direction flowing so that neither side can block the other.
        if (fd.revents & POLLIN) {
            uint8_t in[4096];
            ssize_t n = read(p->master, in, sizeof(in));
            if (n > 0) {
                p->pending.insert(p->pending.end(), in, in + n);
                p->result->rx_bytes += static_cast<size_t>(n);
            }
        }
        if (fd.revents & POLLOUT) {
            ssize_t n = write(p->master, out.data() + done, out.size() - done);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                p->result->failure = "write to receiver failed";
                break;
            }
            if (n > 0) {
                done += static_cast<size_t>(n);
            }
        } else if (fd.revents & (POLLHUP | POLLERR)) {
            p->result->failure = "receiver hung up during send";
            break;
        }
    }
    // A short count tells the sender that the packet did not go out whole, and it then gives up.
    p->result->tx_bytes += done;
    return static_cast<int32_t>(done);
}

const KermitIo pump_io = {pump_read, pump_send};

pid_t spawn(const std::vector<std::string>& argv, const std::string& rx_dir, int* master_out) {
    // O_CLOEXEC keeps the receiver from holding the master after exec. Copies made by dup2 do not
    // carry that flag, so its descriptors 0 and 1 survive.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof(name)) != 0) {
        close(master);
        return -1;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return -1;
    }
    // Raw from the first byte: no echo of our packets, no CR translation, whatever the
    // receiver does to the line later.
    termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);

    std::string err_path = std::filesystem::path(rx_dir).parent_path() / "receiver.stderr";
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first.
        // Further down stderr is sent to a file, because on the line its text would mix with the
        // packets.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, 2);
        }
        if (chdir(rx_dir.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held the slave open, the master would see no hang-up when the receiver
    // exits, and the reading loops would run into the hang guard instead.
    close(slave);
    if (pid < 0) {
        close(master);
        return -1;
    }
    *master_out = master;
    return pid;
}

// After the transfer: the receiver closes the line when it exits.
bool drain_until_closed(Pump* p) {
    for (;;) {
        pollfd fd = {p->master, POLLIN, 0};
        if (poll(&fd, 1, p->options.hang_guard_ms) <= 0) {
            return false;
        }
        uint8_t in[4096];
        ssize_t n = read(p->master, in, sizeof(in));
        // On Linux a read from the master fails with EIO once the last slave descriptor is closed,
        // so an error is the expected end here.
        if (n <= 0) {
            return true;
        }
        p->result->rx_bytes += static_cast<size_t>(n);
    }
}

} // namespace

std::string kermit_pty_make_dir(const std::string& prefix) {
    const char* base = getenv("VELA_TEST_TMP");
    std::filesystem::path root = base && *base ? base : KERMIT_PTY_BUILD_DIR "/testtmp";
    std::filesystem::create_directories(root);
    std::string templ = (root / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so templ becomes the real path.
    if (mkdtemp(templ.data()) == nullptr) {
        return {};
    }
    return templ;
}

KermitPtyResult kermit_pty_transfer(const std::vector<std::string>& argv, const std::string& rx_dir,
                                    const std::vector<uint8_t>& image,
                                    const KermitPtyOptions& options) {
    KermitPtyResult result;
    Pump pump;
    pump.image = &image;
    pump.options = options;
    pump.result = &result;

    pid_t pid = spawn(argv, rx_dir, &pump.master);
    if (pid < 0) {
        result.failure = "could not start the receiver";
        return result;
    }
    auto t0 = std::chrono::steady_clock::now();
    Kermit* kermit = kermit_alloc(&pump_io, &pump);
    bool ok = kermit_start(kermit, options.timeout_seconds);
    if (!ok && result.failure.empty()) {
        result.failure = "send-init packet not sent";
    }
    while (ok && kermit_is_active(kermit)) {
        if (!pump.pending.empty()) {
            std::vector<uint8_t> chunk;
            // Feeding can call pump_send, which appends to pending. Taking the bytes out first
            // keeps the buffer being fed from moving under the sender.
            chunk.swap(pump.pending);
            if (!kermit_feed_serial_data(kermit, chunk.data(), chunk.size())) {
                ok = false;
                if (result.failure.empty()) {
                    result.failure = "sender gave up";
                }
            }
            // More bytes may have been queued during the feed; polling now could wait for data
            // that was already read.
            continue;
        }
        pollfd fd = {pump.master, POLLIN, 0};
        if (poll(&fd, 1, options.hang_guard_ms) <= 0) {
            result.failure = "receiver silent";
            ok = false;
            break;
        }
        uint8_t in[4096];
        ssize_t n = read(pump.master, in, sizeof(in));
        if (n <= 0) {
            result.failure = "receiver closed the line";
            ok = false;
            break;
        }
        result.rx_bytes += static_cast<size_t>(n);
        pump.pending.insert(pump.pending.end(), in, in + n);
    }
    result.sender_done = ok && !kermit_is_active(kermit);
    result.transfer_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kermit_free(kermit);

    // A receiver that is still waiting would make waitpid block, so it is killed unless the
    // transfer succeeded and the line closed within the hang guard.
    if (!result.sender_done || !drain_until_closed(&pump)) {
        kill(pid, SIGKILL);
    }
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    waitpid(pid, &status, 0);
    close(pump.master);
    result.receiver_exited = WIFEXITED(status);
    // -1 stands for an end by signal, such as the SIGKILL above; 126 and 127 come from a failed
    // chdir or exec in spawn.
    result.receiver_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
