// The create dialog on the terminal, driven through a pipe: the three questions, leaving it,
// and a whole create on a virtual stick with its progress lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "StickTestSupport.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "lang/LanguageManager.h"
#include "pool/RandomPool.h"
#include "tty/TtyFrontEnd.h"

namespace quvo {
namespace {

using D = CCreateVolumeContainerDlg;

// Shows `dialog` on a terminal front end that reads `script` from a pipe (closed after it)
// and writes to a file; returns the result and what was written.
int RunScript(D& dialog, const std::string& script, std::string& written) {
    int input[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(write(input[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(input[1]);
    FILE* output = tmpfile();
    EXPECT_NE(output, nullptr);
    int result = 0;
    {
        TtyFrontEnd frontEnd(input[0], fileno(output));
        SetFrontEnd(&frontEnd);
        result = dialog.DoModal();
        SetFrontEnd(nullptr);
    }
    close(input[0]);
    written.clear();
    char buffer[4096];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = pread(fileno(output), buffer, sizeof buffer, offset)) > 0) {
        written.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    fclose(output);
    return result;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class TtyCreateVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ForgetStickFacts();
        ASSERT_TRUE(GetLanguageManager().SetLanguage(1033, false));
        SetSleepFunction([](unsigned) {});
        m_shareMb = GetCurrentAppFileSize() / MB + 4;
        m_totalMb = m_shareMb + 64;
        m_image = m_folder.Image("stick.img", LAYOUT_OVERHEAD + m_totalMb * MB);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "4C530002", false}}));
        ASSERT_NE(GetUSBDiskLetter(), 0);
    }
    void TearDown() override {
        PoolStop(true);
        test::ForgetStickFacts();
    }

    test::StickFolder m_folder;
    std::string m_image;
    uint64_t m_shareMb = 0;
    uint64_t m_totalMb = 0;
};

TEST_F(TtyCreateVolumeTest, LeavingAsksNothingMoreAndWritesNothing) {
    struct LeaveCase {
        std::string script;
        const char* printed;  // also printed, or null
        bool ntfs;            // NTFS was picked before leaving
    };
    const LeaveCase cases[] = {
        {"", nullptr, false},
        {":cancel\n", nullptr, false},
        {"lots\n\n:cancel\n", "Answer with a whole number of MB.\n", false},
        {":share 100000\n\n2\n:cancel\n", "Encrypted Block: ", true},
        {"\n3\n2\n", "Answer with a number from 1 to 2.\n", true},  // then the input ends
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.script);
        D dialog;
        std::string output;
        EXPECT_EQ(RunScript(dialog, c.script, output), IDCANCEL);
        EXPECT_TRUE(Contains(output, "== Setting encrypted block size ==\n")) << output;
        EXPECT_TRUE(Contains(output, "Total Size (MB): " + std::to_string(m_totalMb) + "\n"))
            << output;
        EXPECT_TRUE(Contains(output, "Encrypted Block (MB): [Enter: ")) << output;
        if (c.printed != nullptr) {
            EXPECT_TRUE(Contains(output, c.printed)) << output;
        }
        EXPECT_EQ(dialog.Item(D::IDC_NTFS)->checked, c.ntfs);
        EXPECT_EQ(test::NextData(m_image, 0), test::FileSize(m_image));
    }
    // ":share" at or above the total leaves 10 MB to the share area.
    D dialog;
    std::string output;
    RunScript(dialog, ":share 100000\n", output);
    EXPECT_TRUE(Contains(output, "Encrypted Block: " + std::to_string(m_totalMb - 10) +
                                     " MB, Shared Block: 10 MB\n"))
        << output;
}

TEST_F(TtyCreateVolumeTest, AScriptCreatesTheEncryptAreaAndShowsProgress) {
    // Share size, default encrypt size, FAT32, OK, yes, password twice and hint, then OK on
    // the success message.
    const std::string script = ":share " + std::to_string(m_shareMb) +
                               "\n\n\n\ny\nstick password\nstick password\nhint\n\n";
    D dialog;
    std::string output;
    ASSERT_EQ(RunScript(dialog, script, output), IDOK) << output;
    EXPECT_EQ(dialog.m_encryptMb, 64u);
    EXPECT_EQ(dialog.m_reminder.View(), L"hint");
    // Not a terminal: a line for each further tenth reached (the quick format reports few),
    // from 0 to 90, rising, then the result.
    std::vector<int> tenths;
    size_t at = 0;
    for (size_t found; (found = output.find("Progress: ", at)) != std::string::npos;) {
        tenths.push_back(std::stoi(output.substr(found + 10)));
        at = found + 10;
    }
    ASSERT_GE(tenths.size(), 2u) << output;
    EXPECT_EQ(tenths.front(), 0);
    EXPECT_EQ(tenths.back(), 90);
    for (size_t i = 1; i < tenths.size(); ++i) {
        EXPECT_LT(tenths[i - 1], tenths[i]);
        EXPECT_EQ(tenths[i] % 10, 0);
    }
    EXPECT_NE(output.find("Setting encrypted block successful.", at), std::string::npos) << output;
    const DiskInfoRecord record =
        DecodeDiskInfo(test::ReadRange(m_image, 512, DISK_INFO_SIZE).data());
    EXPECT_EQ(record.magic, DISK_INFO_MAGIC);
    EXPECT_EQ(record.encryptAreaSize, 64 * MB);
}

}  // namespace
}  // namespace quvo
