// The relaunch's copy: the program and, in the portable form, its folder of libraries go into
// the temporary folder, and the copy starts there with the arguments. A stand-in program (a
// shell script) reports where it runs and reads a plugin of its bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/Relaunch.h"
#include "disk/ProgramFiles.h"

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RelaunchCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quvo-relaunch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_stick = m_root + "/stick";
        m_temp = m_root + "/temp";
        m_out = m_root + "/out.txt";
        fs::create_directories(m_stick + "/" + kProgramBundleFolder + "/platforms");
        fs::create_directories(m_temp);
        std::ofstream(m_stick + "/quvo")
            << "#!/bin/sh\n{ echo \"$0 $*\"; cat \"${0%/*}/" << kProgramBundleFolder
            << "/platforms/libqxcb.so\"; } > " << m_out << "\n";
        ::chmod((m_stick + "/quvo").c_str(), 0755);
        std::ofstream(m_stick + "/" + kProgramBundleFolder + "/platforms/libqxcb.so") << "plugin\n";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // RelaunchCopy in a child, which it replaces with the copy; the copy's exit status.
    int Relaunch() {
        const pid_t child = ::fork();
        if (child == 0) {
            RelaunchCopy(m_stick + "/quvo", m_temp, {"quvo", "--ui=tty", "--stick", "a.img"});
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_root, m_stick, m_temp, m_out;
};

TEST_F(RelaunchCopyTest, TheCopyRunsFromTheTemporaryFolderWithItsLibraries) {
    ASSERT_EQ(Relaunch(), 0);
    EXPECT_EQ(Contents(m_out), m_temp + "/quvo --ui=tty --stick a.img\nplugin\n");

    // A newer program replaces the older copy, plugin included.
    std::ofstream(m_stick + "/" + kProgramBundleFolder + "/platforms/libqxcb.so") << "newer\n";
    ASSERT_EQ(Relaunch(), 0);
    EXPECT_EQ(Contents(m_out), m_temp + "/quvo --ui=tty --stick a.img\nnewer\n");
}

}  // namespace
}  // namespace quvo
