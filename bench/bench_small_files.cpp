// Small files and random 4 KiB transfers through a drive folder (drives/S, a FAT volume served
// by zorcrypt) next to gocryptfs, an encrypted folder of another kind, on the same disk: the
// same two fio jobs in each, in side-by-side rounds, every figure the median of the rounds and
// every ratio the median of the rounds' own ratios.
// - random: one 64 MiB file written in random 4 KiB blocks, then read back and checked
//   (crc32c); the read figure is that of the check;
// - files: 200 files of 16 KiB written, each fsync'ed at the end, then read back and checked.
// A job whose check fails counts as failed, and says so.
//
// fio and gocryptfs are installed with apt-get when they are missing and the benchmark runs as
// root.
//
// Usage: bench_small_files [folder]   (default: $TMPDIR or /tmp; needs 1 GiB free there)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Gocryptfs.h"

namespace quvo {
namespace {

constexpr int kRounds = 3;
constexpr int kDriveS = 18;

struct Job {
    const char* name;
    std::vector<std::string> options;
};

const std::vector<Job>& Jobs() {
    static const std::vector<Job> jobs = {
        {"random", {"--rw=randwrite", "--bs=4k", "--size=64m", "--verify=crc32c"}},
        {"files",
         {"--rw=write", "--bs=16k", "--nrfiles=200", "--filesize=16k", "--size=3200k",
          "--end_fsync=1", "--verify=crc32c"}},
    };
    return jobs;
}

// fio's standard output, or empty when it failed (a failed check among them).
std::string RunFio(const std::string& folder, const Job& job) {
    std::vector<std::string> arguments = {"fio",
                                          std::string("--name=") + job.name,
                                          "--directory=" + folder,
                                          "--ioengine=psync",
                                          "--output-format=json",
                                          "--verify_state_save=0"};
    arguments.insert(arguments.end(), job.options.begin(), job.options.end());
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    return output;
}

// The "bw_bytes" of the job's "read" or "write" section in fio's JSON report, in MB/s.
double Bandwidth(const std::string& report, const char* direction) {
    const size_t section = report.find(std::string("\"") + direction + "\" : {");
    const size_t field = report.find("\"bw_bytes\" : ", section);
    if (section == std::string::npos || field == std::string::npos) {
        return 0;
    }
    return std::strtod(report.c_str() + field + 13, nullptr) / 1e6;
}

// One run of each job in `folder`, emptied first.
void Measure(bench::Rounds& rounds, const std::string& subject, const std::string& folder) {
    for (const Job& job : Jobs()) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        const std::string report = RunFio(folder, job);
        if (report.empty()) {
            std::printf("%s, job %s: fio failed (or its check did)\n", subject.c_str(), job.name);
        }
        rounds.Add(subject, std::string(job.name) + " read", Bandwidth(report, "read"));
        rounds.Add(subject, std::string(job.name) + " write", Bandwidth(report, "write"));
    }
}

int Run(const std::string& base) {
    if (!bench::HaveTool("fio", "fio")) {
        return 1;
    }
    bench::Workspace work(base);
    const std::string image = work.root() + "/fat.img";
    if (!work.ok() || !bench::MakeVolume(image, 512ull << 20, true) || !work.AddDisk(1, image) ||
        !work.StartService(QUVO_BENCH_SERVICE) || !work.Mount(kDriveS, 1)) {
        std::fprintf(stderr, "cannot set up the volume\n");
        return 1;
    }
    bench::Gocryptfs gocrypt(work.root());
    const bool withGocrypt = bench::HaveTool("gocryptfs", "gocryptfs") && gocrypt.Create();
    const std::string folder = work.runtime() + "/drives/S/fio";
    ::mkdir(folder.c_str(), 0700);

    bench::Rounds rounds;
    for (int round = 0; round < kRounds; ++round) {
        Measure(rounds, "S", folder);
        if (withGocrypt && gocrypt.Mount()) {
            Measure(rounds, "gocryptfs", gocrypt.Folder());
            gocrypt.Unmount();
        }
    }

    std::printf(
        "fio, psync, data checked (crc32c); median of %d side-by-side rounds (MB/s); "
        "load %s\n",
        kRounds, bench::LoadAverage().c_str());
    std::printf("%-34s %10s %10s %12s\n", "", "S: folder", "gocryptfs", "S: / gocryptfs");
    for (const Job& job : Jobs()) {
        for (const char* direction : {"write", "read"}) {
            const std::string figure = std::string(job.name) + " " + direction;
            std::printf(
                "%-34s %10.1f %10.1f %11.0f %%\n",
                (figure + (job.name[0] == 'r' ? " (4 KiB, 64 MiB)" : " (200 x 16 KiB)")).c_str(),
                rounds.Median("S", figure), rounds.Median("gocryptfs", figure),
                rounds.Ratio("S", "gocryptfs", figure));
        }
    }
    std::printf("Target: the S: folder at least gocryptfs (100 %%) on every figure.\n");
    return 0;
}

}  // namespace
}  // namespace quvo

int main(int argc, char** argv) {
    return quvo::Run(argc > 1 ? argv[1] : quvo::bench::TempFolder());
}
