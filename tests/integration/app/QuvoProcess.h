#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ServiceTestSupport.h"

// The real quvo program run by the tests: a private world per test (runtime directory with
// its service, home, temporary and log folders, virtual sticks) and a running process whose
// standard input is a pipe the test writes answers into.
namespace quvo::test {

// One test's private folders. Whatever happens, the service of its runtime directory and its
// mounts are cleaned up (TestRuntime) and the folders removed.
class AppWorld {
  public:
    AppWorld();
    ~AppWorld();
    AppWorld(const AppWorld&) = delete;
    AppWorld& operator=(const AppWorld&) = delete;

    const std::string& root() const { return m_root; }
    const std::string& runtimeDir() const { return m_runtime.path(); }
    std::string logPath() const { return m_root + "/quvo.log"; }
    // A sparse image of `mib` MiB in the world's folder, made anew.
    std::string MakeStick(const std::string& name, uint64_t mib) const;
    // The folder that presents drive S:.
    std::string DriveFolder() const { return runtimeDir() + "/drives/S"; }
    // The service of the world's runtime directory; 0 when none runs.
    pid_t ServicePid() const { return m_runtime.ServicePid(); }
    // The environment quvo runs with: HOME, XDG_*, TMPDIR, QUVO_LOG, QUVO_SERVICE, LANG,
    // PATH, each replaced by a value given to SetVariable.
    std::vector<std::string> Environment() const;
    void SetVariable(const std::string& name, const std::string& value);

  private:
    TestRuntime m_runtime;
    std::string m_root;
    std::map<std::string, std::string> m_variables;
};

class QuvoProcess {
  public:
    // Starts quvo --runtime-dir <world's> with `arguments`, and --ui=tty unless they name one.
    QuvoProcess(const AppWorld& world, const std::vector<std::string>& arguments);
    // Kills the process if it still runs.
    ~QuvoProcess();
    QuvoProcess(const QuvoProcess&) = delete;
    QuvoProcess& operator=(const QuvoProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // Writes answer lines (each gets its line end).
    void Answer(const std::vector<std::string>& lines);
    void CloseInput();
    // Waits until the output holds `text`; false on timeout or when the output ends first.
    bool WaitForOutput(const std::string& text,
                       std::chrono::seconds timeout = std::chrono::seconds(120));
    // Waits until the output holds `text` at least `count` times.
    bool WaitForCount(const std::string& text, size_t count,
                      std::chrono::seconds timeout = std::chrono::seconds(120));
    // Waits for the exit; the exit status, or -1 on timeout (the process is killed then).
    int Wait(std::chrono::seconds timeout = std::chrono::seconds(120));
    void Signal(int signal) const;
    const std::string& output() const { return m_output; }
    size_t Count(const std::string& text) const;

  private:
    // Reads what is there within `timeout`; false once the output has ended.
    bool ReadSome(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_outputFd = -1;
    std::string m_output;
    int m_status = -1;
};

// Runs quvo to its end with all answers given at once; the exit status and the output.
struct RunResult {
    int status = -1;
    std::string output;
};
RunResult RunQuvo(const AppWorld& world, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& answers);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace quvo::test
