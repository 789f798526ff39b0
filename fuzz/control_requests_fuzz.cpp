// The service's control requests: the input is the byte stream a client sends on one
// connection, framed, decoded and carried out by the same code as the service's, over a fake
// drive table (dosdevices links to small images, a folder, a dangling link) and without FUSE.
// The images are too short for a header group, so no request reaches key derivation.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "service/ControlServer.h"
#include "service/MountTable.h"
#include "service/RequestHandler.h"

namespace {

// Requests past this could fill the socket before the server reads them.
constexpr size_t kMaxInput = 1 << 16;

std::string MakeDriveTable() {
    namespace fs = std::filesystem;
    const std::string root = quvo::fuzz::ScratchFolder();
    const std::string links = root + "/dosdevices";
    fs::create_directories(links);
    fs::create_directories(root + "/folder");
    quvo::fuzz::WriteWholeFile(root + "/disk1.img", std::string(65536, '\0'));
    quvo::fuzz::WriteWholeFile(root + "/share.img", std::string(4096, '\x5A'));
    fs::create_symlink(root + "/disk1.img", links + "/Harddisk1");
    fs::create_symlink(root + "/disk1.img", links + "/PhysicalDrive1");
    fs::create_symlink(root + "/disk1.img", links + "/zorcrypt1");
    fs::create_symlink(root + "/share.img", links + "/D:");
    fs::create_symlink(root + "/folder", links + "/Harddisk2");
    fs::create_symlink(root + "/missing", links + "/Harddisk3");
    return links;
}

struct Service {
    Service()
        : handler(table, quvo::ServiceConfig{quvo::fuzz::ScratchFolder(), MakeDriveTable()},
                  connections),
          server(handler, connections) {}
    quvo::MountTable table;
    std::atomic<uint32_t> connections{1};
    quvo::RequestHandler handler;
    quvo::ControlServer server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Service service;
    if (size > kMaxInput) {
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        quvo::fuzz::Fail("no socket pair");
    }
    // The client: sends everything, then reads the replies until the server is done.
    std::thread client([&] {
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fds[0], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fds[0], SHUT_WR);
        char reply[4096];
        while (::read(fds[0], reply, sizeof reply) > 0) {
        }
    });
    service.server.Serve(fds[1]);
    ::shutdown(fds[1], SHUT_RDWR);
    client.join();
    ::close(fds[0]);
    ::close(fds[1]);
    // What one input mounted must not carry over into the next.
    service.handler.DismountAllForExit();
    return 0;
}
