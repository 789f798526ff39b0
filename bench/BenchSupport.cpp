/*
 * Runs outside programs, builds encrypted volume images, collects the figures of repeated rounds
 * and owns the temporary service that the benchmarks measure. Programs go through one
 * fork-and-exec helper, whose exit status becomes a duration or a yes or no. A Workspace comes
 * first, because its constructor starts the random pool; then an image is made, linked as a disk,
 * and mounted once the service has started. MakeVolume and Mount share one password and one header
 * offset, so an image made here opens here. Speeds go into Rounds, where a failed run is stored as
 * 0 and skipped when the medians are formed.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "client/ZscClient.h"
#include "crypto/VolumeAlgorithms.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "platform/Environment.h"
#include "pool/RandomPool.h"
#include "protocol/ZscProtocol.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo::bench {
namespace {

// The exit status of the program, or -1.
int Run(const std::vector<std::string>& arguments, bool quiet) {
    // The pointers borrow from `arguments`, which outlives the call, and execvp does not write
    // through them. The array is complete before the fork, so the child has nothing to allocate.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execvp finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The child never returns from this block: execvp replaces it, or it ends with 127, the
    // shell's status for a command that was not found. _exit skips the parent's exit handlers and
    // does not flush its copied stdio buffers a second time.
    if (child == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork must stop the test before waitpid, which would take -1 as any child. A program
    // killed by a signal has no exit status and also counts as -1.
    if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The record starts zeroed and Length counts bytes without a terminator, 5 for "bench". MakeVolume
// and Mount both take the password from here, so they cannot drift apart.
VolumePassword Password() {
    VolumePassword password{};
    password.Length = static_cast<int>(std::strlen(kPassword));
    std::memcpy(password.Text, kPassword, std::strlen(kPassword));
    return password;
}

}  // namespace

double TimeProgram(const std::vector<std::string>& arguments, bool quiet) {
    // The steady clock is immune to changes of the system time. The span includes fork, exec and
    // wait, so very short programs are measured with that overhead.
    const auto start = std::chrono::steady_clock::now();
    if (Run(arguments, quiet) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeSparseFile(const std::string& path, uint64_t size) {
    // O_TRUNC empties an existing file first, so that the later ftruncate only adds a hole, which
    // reads as zeros and takes up no data blocks.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return made;
}

bool RunQuietly(const std::vector<std::string>& arguments) {
    return Run(arguments, true) == 0;
}

namespace {

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // Walks the colon-separated entries and skips empty ones. For "/usr/bin:/bin" the first entry
    // ends at 8 and the second at 13, the length; start then becomes 14 and the loop ends.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        end = end == std::string::npos ? folders.size() : end;
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool HaveTool(const std::string& program, const std::string& package) {
    if (OnPath(program)) {
        return true;
    }
    if (::geteuid() != 0) {
        std::printf("%s is not installed and installing needs root: its lines are skipped\n",
                    program.c_str());
        return false;
    }
    std::printf("installing %s for the comparison (apt-get install %s)\n", program.c_str(),
                package.c_str());
    // The path is searched again because a package can install without error and still not provide
    // a program of this name.
    if (!RunQuietly({"apt-get", "install", "-y", "-q", package}) || !OnPath(program)) {
        std::printf("%s could not be installed: its lines are skipped\n", program.c_str());
        return false;
    }
    return true;
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

std::string LoadAverage() {
    char text[64] = {};
    FILE* file = std::fopen("/proc/loadavg", "r");
    const bool read = file != nullptr && std::fgets(text, sizeof text, file) != nullptr;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!read) {
        return "unknown";
    }
    std::string load(text);
    size_t end = 0;
    // Each pass moves `end` to the next blank. In "1.20 0.80 0.50 1/234 567" it stops at 4, 9 and
    // 14, and the first 14 characters are the three averages. With fewer blanks the whole text is
    // returned.
    for (int field = 0; field < 3 && end != std::string::npos; ++field) {
        end = load.find(' ', end + 1);
    }
    return load.substr(0, end);
}

double TimeDd(uint64_t mib, const std::vector<std::string>& operands) {
    // status=none drops dd's transfer statistics, while its error messages still reach the
    // terminal because the run is not quiet.
    std::vector<std::string> arguments = {"dd", "bs=1M", "count=" + std::to_string(mib),
                                          "status=none"};
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    return TimeProgram(arguments);
}

bool MakeVolume(const std::string& image, uint64_t dataSize, bool fat) {
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const uint64_t dataStart = kHeaderOffset + HEADER_GROUP_SIZE;
    // The image has room for one header group before the data and one after it. Only the first
    // gets a header here; the rest stays a hole until something is written.
    bool made = ::ftruncate(fd, static_cast<off_t>(dataStart + dataSize + HEADER_GROUP_SIZE)) == 0;
    const VolumePassword password = Password();
    uint8_t header[VOLUME_HEADER_SIZE];
    VolumeHeaderFields fields;
    fields.prf = PRF_SHA512;
    fields.volumeSizeField = dataSize;
    fields.encryptedAreaStart = dataStart;
    fields.encryptedAreaLength = dataSize;
    BuiltVolumeHeader built;
    if (made) {
        built = BuildVolumeHeader(header, password, fields);
        made = built.status == VS_OK;
    }
    // The context from building the header is kept because the FAT writer below needs it for the
    // same volume. ContextPtr owns it until the function returns.
    ContextPtr keys = std::move(built.context);
    made = made && ::pwrite(fd, header, sizeof header, static_cast<off_t>(kHeaderOffset)) ==
                       static_cast<ssize_t>(sizeof header);
    if (made && fat) {
        // The label is padded with blanks to the 11 bytes of a FAT label and has no terminator.
        // The sector count has to be set before the layout is computed; 1 GiB gives 2097152
        // sectors of 512 bytes.
        FatLayout layout;
        std::memcpy(layout.volumeLabel, "BENCH      ", FAT_LABEL_LENGTH);
        layout.sectorCount = static_cast<uint32_t>(dataSize / 512);
        ComputeFatLayout(layout);
        made = WriteFatFileSystem(dataStart / 512, layout, fd, keys.get(), true) == VS_OK;
    }
    ::close(fd);
    return made;
}

// Megabytes are decimal: 1073741824 bytes in 0.5 s give about 2147 MB/s. TimeProgram's -1 for a
// failure becomes 0, the value that Rounds leaves out.
double Rate(uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

// The newline keeps the two names apart, so "a" with "bc" and "ab" with "c" are different keys.
// The returned pointer is good only until the next Add, which may move the entries.
const std::vector<double>* Rounds::Values(const std::string& subject,
                                          const std::string& figure) const {
    const std::string key = subject + "\n" + figure;
    for (const auto& entry : m_values) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Values stay in the order they were added, and Ratio pairs them by position. A failed run
// therefore has to be added as 0, not left out, or later rounds would be paired wrongly.
void Rounds::Add(const std::string& subject, const std::string& figure, double value) {
    const std::string key = subject + "\n" + figure;
    for (auto& entry : m_values) {
        if (entry.first == key) {
            entry.second.push_back(value);
            return;
        }
    }
    m_values.push_back({key, {value}});
}

namespace {

// Takes a copy because it removes and sorts. The test is written as !(v > 0) so that it also drops
// NaN. An even count averages the middle two: 1, 2, 3, 10 give 2.5.
double MedianOf(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !(v > 0); }),
                 values.end());
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

double Rounds::Median(const std::string& subject, const std::string& figure) const {
    const std::vector<double>* values = Values(subject, figure);
    return values != nullptr ? MedianOf(*values) : 0;
}

// Rounds in which either side failed are dropped as pairs. Subject 90, 0, 80 against yardstick
// 100, 100, 200 gives 90 and 40, hence 65, whereas dividing the two medians would give 85.
double Rounds::Ratio(const std::string& subject, const std::string& yardstick,
                     const std::string& figure) const {
    const std::vector<double>* a = Values(subject, figure);
    const std::vector<double>* b = Values(yardstick, figure);
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(a->size(), b->size()); ++i) {
        if ((*a)[i] > 0 && (*b)[i] > 0) {
            ratios.push_back(100 * (*a)[i] / (*b)[i]);
        }
    }
    return MedianOf(ratios);
}

bool ResetPeakMemory(int pid) {
    // "5" resets the high-water mark of the resident set.
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool done = std::fputs("5", file) >= 0;
    // The text is buffered, so a refusal by the kernel may show only when fclose writes it out.
    // fclose stands first so that the file is closed even after a failed fputs.
    return std::fclose(file) == 0 && done;
}

double PeakMemoryMb(int pid) {
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char line[256];
    double megabytes = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long kilobytes = 0;
        if (std::sscanf(line, "VmHWM: %lu kB", &kilobytes) == 1) {
            // The kernel's kB are units of 1024 bytes, so 2048 kB become 2.097 MB.
            megabytes = static_cast<double>(kilobytes) * 1024 / 1e6;
        }
    }
    std::fclose(file);
    return megabytes;
}

Workspace::Workspace(const std::string& base) {
    std::string pattern = base + "/quvo-bench-XXXXXX";
    // mkdtemp fills in the X characters in place. m_root is set only after it succeeds, which is
    // what ok() reports.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a folder in %s\n", base.c_str());
        return;
    }
    m_root = pattern;
    if (PoolStart() != 0) {
        std::fprintf(stderr, "cannot start the random pool\n");
    }
    ::mkdir(runtime().c_str(), 0700);
    ::mkdir((runtime() + "/dosdevices").c_str(), 0700);
}

Workspace::~Workspace() {
    // The service goes first, while its runtime folder still exists, and the folder is removed
    // last. Dismount and release run only if StartService succeeded.
    if (m_attached) {
        ZscDismountAll(nullptr, 1, 0, 0, 0);
        ZscRelease();
    }
    PoolStop(true);
    if (!m_root.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
}

bool Workspace::AddDisk(int disk, const std::string& image) {
    const std::string link = runtime() + "/dosdevices/Harddisk" + std::to_string(disk);
    // symlink does not replace an existing name, so each disk number can be used once per
    // workspace.
    return ::symlink(image.c_str(), link.c_str()) == 0;
}

bool Workspace::StartService(const char* service) {
    // The folder and the service's name are set before attaching. An existing QUVO_SERVICE wins,
    // because setenv is told not to overwrite.
    SetRuntimeDirectory(runtime());
    ::setenv("QUVO_SERVICE", service, 0);
    if (ZscAttach() != 0) {
        std::fprintf(stderr, "cannot start the service\n");
        return false;
    }
    m_attached = true;
    return true;
}

bool Workspace::Mount(int drive, int disk) {
    const VolumePassword password = Password();
    MountOptions options;
    int code = 0;
    // The number has to be one given to AddDisk, which names its link Harddisk with the same
    // number.
    const std::string path = "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition0";
    if (!ZscMountDrive(nullptr, drive, path.c_str(), &password, options, kHeaderOffset, &code)) {
        std::fprintf(stderr, "cannot mount disk %d (code %d)\n", disk, code);
        return false;
    }
    return true;
}

bool Workspace::Dismount(int drive) {
    int code = 0;
    // Both results count: the request has to go through and the code it hands back has to be 0.
    if (ZscUnmountRequest(nullptr, drive, 0, &code) == 0 || code != 0) {
        std::fprintf(stderr, "cannot dismount drive %d (code %d)\n", drive, code);
        return false;
    }
    return true;
}

int Workspace::ServicePid() const {
    FILE* file = std::fopen((runtime() + "/" + ZSC_PID_FILE_NAME).c_str(), "r");
    int pid = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%d", &pid) != 1) {
            pid = 0;
        }
        std::fclose(file);
    }
    return pid;
}

}  // namespace quvo::bench
