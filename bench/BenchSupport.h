#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the throughput benchmarks share: timing of outside programs, volume images and a
// private zorcrypt with its runtime folder.
namespace quvo::bench {

constexpr uint64_t kHeaderOffset = 1ull << 20;
constexpr const char* kPassword = "bench";

// Seconds the program takes (no shell), or a negative number when it fails; `quiet` sends
// its output to /dev/null.
double TimeProgram(const std::vector<std::string>& arguments, bool quiet = false);
// A sparse file of `size` bytes at `path`, made anew. False when it cannot be made.
bool MakeSparseFile(const std::string& path, uint64_t size);
// Runs the program (no shell) with stdout and stderr to /dev/null: true when it exits 0.
bool RunQuietly(const std::vector<std::string>& arguments);

// True when `program` is on the PATH; when it is not and this runs as root, Debian's `package`
// is installed for it first. A message says why when it stays missing.
bool HaveTool(const std::string& program, const std::string& package);

// Where a benchmark makes its images unless told: $TMPDIR when it is an absolute path, else
// /tmp.
std::string TempFolder();

// The load averages of /proc/loadavg ("1.20 0.80 0.50"), to print next to every figure.
std::string LoadAverage();

// Seconds of `dd bs=1M count=<mib>` with these operands, or a negative number.
double TimeDd(uint64_t mib, const std::vector<std::string>& operands);
// MB/s of `bytes` moved in `seconds`; 0 when the run failed (negative seconds).
double Rate(uint64_t bytes, double seconds);

// Figures of side-by-side rounds: every round measures each subject once, in turn, so that a
// change of load touches all of them alike. A figure is the median of its rounds; a ratio is
// the median of the rounds' own ratios. Failed runs (0) are left out.
class Rounds {
  public:
    void Add(const std::string& subject, const std::string& figure, double value);
    double Median(const std::string& subject, const std::string& figure) const;
    // Median over the rounds in which both ran of subject / yardstick, in per cent; 0 if none.
    double Ratio(const std::string& subject, const std::string& yardstick,
                 const std::string& figure) const;

  private:
    const std::vector<double>* Values(const std::string& subject, const std::string& figure) const;
    std::vector<std::pair<std::string, std::vector<double>>> m_values;
};

// The peak resident memory of process `pid`, from now on (the kernel's high-water mark is
// reset), and its value in MB; -1 when it cannot be read.
bool ResetPeakMemory(int pid);
double PeakMemoryMb(int pid);

// A volume image: primary header at kHeaderOffset with kPassword (AES, XTS), data area of
// `dataSize` bytes right after the header group, sparse; with `fat` a FAT file system over
// the whole data area, encrypted as the creator writes it. The random pool must run (a
// Workspace starts it).
bool MakeVolume(const std::string& image, uint64_t dataSize, bool fat);

// A temporary folder with a runtime folder for a private zorcrypt (the program named by
// QUVO_SERVICE, else `service`), all taken down by the destructor: drives dismounted, service
// unloaded, pool stopped, folder removed. Starts the random pool.
class Workspace {
  public:
    explicit Workspace(const std::string& base);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    bool ok() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }
    std::string runtime() const { return m_root + "/run"; }

    // Links `image` as disk `disk` of the runtime's dosdevices folder.
    bool AddDisk(int disk, const std::string& image);
    // Starts the service (and the random pool). False with a message on stderr.
    bool StartService(const char* service);
    // Mounts disk `disk` on drive number `drive`. False with a message on stderr.
    bool Mount(int drive, int disk);
    // Dismounts drive number `drive`. False with a message on stderr.
    bool Dismount(int drive);
    // The running service's process id, from its pid file; 0 when unknown.
    int ServicePid() const;

  private:
    std::string m_root;
    bool m_attached = false;
};

}  // namespace quvo::bench
