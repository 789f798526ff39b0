// The create-encrypt-area dialog on virtual sticks through the scripted front end: the sizes
// it offers and keeps in step, the OK handler's order, a real create with the worker, and the
// worker's failures with what the dialog then allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "ScriptedFrontEnd.h"
#include "StickTestSupport.h"
#include "dialog_test_support.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/DeviceEvents.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "lang/LanguageManager.h"
#include "platform/Environment.h"
#include "platform/RawDevice.h"
#include "platform/UnicodeText.h"
#include "pool/RandomPool.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::kMiB;
using test::ScriptStep;
using D = CCreateVolumeContainerDlg;

constexpr wchar_t kPassword[] = L"a long stick password";
constexpr wchar_t kReminder[] = L"the usual one";
constexpr wchar_t kFormatFail[] = L"Setting encrypted block failed, reason:";

int UnmountBusy(const char*) {
    errno = EBUSY;
    return -1;
}

std::wstring TextOf(const test::DialogState& state, int id) {
    const Control* control = state.Item(id);
    return control != nullptr ? control->text : L"<none>";
}

// The message a message dialog showed.
std::wstring MessageOf(const test::ShownDialog& shown) {
    return TextOf(shown.start, CMessageDlg::IDC_MESSAGE);
}

std::vector<int> TemplatesShown(const test::ScriptedFrontEnd& frontEnd) {
    std::vector<int> ids;
    for (const test::ShownDialog& shown : frontEnd.Shown()) {
        ids.push_back(shown.templateId);
    }
    return ids;
}

std::vector<int> EnabledControls(const test::DialogState& state) {
    std::vector<int> ids;
    for (const Control& control : state.controls) {
        if (control.enabled) {
            ids.push_back(control.id);
        }
    }
    return ids;
}

std::vector<int> AllControls(const test::DialogState& state) {
    std::vector<int> ids;
    for (const Control& control : state.controls) {
        ids.push_back(control.id);
    }
    return ids;
}

ScriptStep PasswordStep() {
    return ScriptStep{{{CPwdInputDlg::IDC_PASSWORD, kPassword},
                       {CPwdInputDlg::IDC_CONFIRMATION, kPassword},
                       {CPwdInputDlg::IDC_REMINDER, kReminder}},
                      -1,
                      IDOK};
}

// A creation with the file system `radio` that is confirmed, given the password and fails:
// its error is acknowledged, and the dialog is cancelled after it.
void QueueFailingCreation(test::ScriptedFrontEnd& frontEnd, int radio) {
    ScriptStep start{{}, -1, IDOK};
    start.radio = radio;
    frontEnd.Queue(D::IDD, {start, ScriptStep{{}, -1, IDCANCEL}});
    frontEnd.QueuePress(CConfirmationDlg::IDD, CConfirmationDlg::IDC_YES);
    frontEnd.Queue(CPwdInputDlg::IDD, {PasswordStep()});
    frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
}

class CreateDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ForgetStickFacts();
        SetDeviceEventsEnabled(1);
        // The texts compared below are the English file's.
        ASSERT_TRUE(GetLanguageManager().SetLanguage(1033, false));
        SetSleepFunction([](unsigned) {});
        SetFatalExitHandler([this](const std::string& message) { m_fatal.push_back(message); });
    }
    void TearDown() override {
        SetUnmountFunction(nullptr);
        PoolStop(true);
        test::ForgetStickFacts();
        SetDeviceEventsEnabled(1);
    }

    // A stick on which the dialog offers exactly `usableMb`.
    void UseStick(uint64_t usableMb, bool fixed = false, bool mountedShare = false) {
        m_image = m_folder.Image("stick.img", LAYOUT_OVERHEAD + usableMb * MB);
        ASSERT_TRUE(test::UseSticks(
            m_folder, {{m_image, "4C530001", fixed}},
            mountedShare ? test::MountedShare(m_folder, m_image, 0) : PlatformSettings{}));
        m_letter = GetUSBDiskLetter();
        ASSERT_NE(m_letter, 0);
        g_usbSerial = GetUSBDiskSerial(m_letter);
    }

    static uint64_t MinimumShareMb() { return GetCurrentAppFileSize() / MB + 3; }

    // Nothing written to the stick.
    bool StickUntouched() const { return test::NextData(m_image, 0) == test::FileSize(m_image); }

    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
    std::vector<std::string> m_fatal;
};

TEST_F(CreateDialogTest, OpensWithEightyPercentEncryptedAndItsTexts) {
    UseStick(1000);
    test::ScriptedFrontEnd frontEnd;
    frontEnd.QueuePress(D::IDD, IDCANCEL);
    D dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);

    EXPECT_EQ(dialog.m_totalMb, 1000u);
    EXPECT_EQ(dialog.m_encryptMb, 800u);
    EXPECT_EQ(dialog.m_shareMb, 200);
    EXPECT_EQ(dialog.m_minimumShareMb, static_cast<int>(MinimumShareMb()));
    const test::ShownDialog shown = frontEnd.ShownOf(D::IDD).at(0);
    EXPECT_EQ(shown.caption, L"Setting encrypted block size");
    const test::DialogState& start = shown.start;
    EXPECT_EQ(TextOf(start, D::IDC_TOTAL_SIZE), L"1000");
    EXPECT_EQ(TextOf(start, D::IDC_ENCRYPT_SIZE), L"800");
    EXPECT_EQ(TextOf(start, D::IDC_SHARE_SIZE), L"200");
    const Control* slider = start.Item(D::IDC_SLIDER);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->rangeMin, 1);
    EXPECT_EQ(slider->rangeMax, static_cast<int>(1000 - MinimumShareMb()));
    EXPECT_EQ(slider->position, 800);
    EXPECT_TRUE(start.Item(D::IDC_FAT32)->checked);
    EXPECT_FALSE(start.Item(D::IDC_NTFS)->checked);
    EXPECT_FALSE(start.Item(D::IDC_PROGRESS)->visible);
    EXPECT_EQ(TextOf(start, D::IDC_ENCRYPT_LABEL), L"Encrypted Block (MB):");
    EXPECT_EQ(TextOf(start, D::IDC_TOTAL_LABEL), L"Total Size (MB):");
    EXPECT_EQ(TextOf(start, D::IDC_FORMAT_GROUP), L"Encrypted block system format");
    EXPECT_EQ(TextOf(start, D::IDC_SIZE_GROUP), L"Volume Adjust");
    EXPECT_EQ(TextOf(start, D::IDC_ENCRYPT_END), L"Encrypted Block");
    EXPECT_EQ(TextOf(start, D::IDC_SHARE_END), L"Shared Block");
    EXPECT_EQ(TextOf(start, D::IDC_SHARE_LABEL), L"Share Area size:");
    EXPECT_EQ(TextOf(start, IDOK), test::kOk);
    EXPECT_EQ(TextOf(start, IDCANCEL), test::kCancel);
}

// Where a fifth of the stick is less than the program copy needs, the share starts at that
// minimum: a default that the copy cannot fit would leave a share without the program.
TEST_F(CreateDialogTest, TheDefaultShareIsNeverBelowTheProgramCopy) {
    const uint64_t usable = MinimumShareMb() * 3;
    UseStick(usable);
    test::ScriptedFrontEnd frontEnd;
    frontEnd.QueuePress(D::IDD, IDCANCEL);
    D dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_shareMb, static_cast<int>(MinimumShareMb()));
    EXPECT_EQ(dialog.m_encryptMb, usable - MinimumShareMb());
    EXPECT_EQ(frontEnd.ShownOf(D::IDD).at(0).start.Item(D::IDC_SLIDER)->position,
              static_cast<int>(usable - MinimumShareMb()));
}

TEST_F(CreateDialogTest, AStickWithoutASizeEndsTheProgram) {
    ASSERT_TRUE(test::UseSticks(m_folder, {}));  // no stick: its size cannot be read
    test::ScriptedFrontEnd frontEnd;
    D dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(m_fatal, std::vector<std::string>{"获取设备大小错误, 请检查是否有权限操作!"});
    EXPECT_EQ(TemplatesShown(frontEnd), std::vector<int>{D::IDD});
}

TEST_F(CreateDialogTest, TheSizesStayInStep) {
    UseStick(1000);
    const int largest = static_cast<int>(1000 - MinimumShareMb());
    // The trackbar follows an encrypt size of 990 unless its range ends below that: the
    // minimum share grows with the size of the test program, which differs between builds.
    const int at990 = std::min(990, largest);
    struct SizeCase {
        const char* name;
        ScriptStep step;
        int encrypt;
        int share;
        int slider;
    };
    const SizeCase cases[] = {
        {"release at 1 snaps to 5", {{}, -1, 0, 0, 1}, 5, 995, 5},
        {"release at 4 snaps to 5", {{}, -1, 0, 0, 4}, 5, 995, 5},
        {"release at 5 stays", {{}, -1, 0, 0, 5}, 5, 995, 5},
        {"release at 300", {{}, -1, 0, 0, 300}, 300, 700, 300},
        {"encrypt edit within range", {{{D::IDC_ENCRYPT_SIZE, L"500"}}, -1, 0}, 500, 500, 500},
        {"encrypt edit above total - minimum share is clamped",
         {{{D::IDC_ENCRYPT_SIZE, L"999"}}, -1, 0},
         largest,
         1000 - largest,
         largest},
        {"encrypt edit below 5 is kept", {{{D::IDC_ENCRYPT_SIZE, L"3"}}, -1, 0}, 3, 997, 3},
        {"encrypt edit without a number keeps the sizes",
         {{{D::IDC_ENCRYPT_SIZE, L"many"}}, -1, 0},
         800,
         200,
         800},
        {"share edit", {{{D::IDC_SHARE_SIZE, L"300"}}, -1, 0}, 700, 300, 700},
        {"share edit below the minimum share is kept",
         {{{D::IDC_SHARE_SIZE, L"5"}}, -1, 0},
         995,
         5,
         largest},
        {"share edit equal to the total becomes 10",
         {{{D::IDC_SHARE_SIZE, L"1000"}}, -1, 0},
         990,
         10,
         at990},
        {"share edit above the total becomes 10",
         {{{D::IDC_SHARE_SIZE, L"4000"}}, -1, 0},
         990,
         10,
         at990},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedFrontEnd frontEnd;
        ScriptStep step = c.step;
        step.press = IDCANCEL;
        frontEnd.Queue(D::IDD, {step});
        D dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.m_encryptMb, static_cast<uint64_t>(c.encrypt));
        EXPECT_EQ(dialog.m_shareMb, c.share);
        const test::DialogState after = frontEnd.ShownOf(D::IDD).at(0).afterSteps.at(0);
        EXPECT_EQ(TextOf(after, D::IDC_ENCRYPT_SIZE), std::to_wstring(c.encrypt));
        EXPECT_EQ(TextOf(after, D::IDC_SHARE_SIZE), std::to_wstring(c.share));
        EXPECT_EQ(TextOf(after, D::IDC_TOTAL_SIZE), L"1000");
        EXPECT_EQ(after.Item(D::IDC_SLIDER)->position, c.slider);
    }
}

// The size rules subtract the minimum share from the total: a stick without room for it and
// 5 MB is refused as the dialog opens, and on the smallest one accepted no rule wraps.
TEST_F(CreateDialogTest, ASmallStickIsRefusedAtOnceAndNoSizeRuleWraps) {
    const uint64_t smallest = MinimumShareMb() + 5;
    const std::wstring tooSmall =
        L"This USB stick is too small for a share area that holds the program and an encrypted "
        L"block of at least 5 MB. Nothing was changed.";
    for (const uint64_t usable : {uint64_t{0}, uint64_t{1}, smallest - 1, smallest, uint64_t{70}}) {
        SCOPED_TRACE(usable);
        UseStick(usable);
        test::ScriptedFrontEnd frontEnd;
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        frontEnd.QueuePress(D::IDD, IDCANCEL);
        D dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        const bool refused = usable < smallest;
        const auto errors = frontEnd.ShownOf(CErrorDlg::IDD);
        ASSERT_EQ(errors.size(), refused ? 1u : 0u);
        if (refused) {
            EXPECT_EQ(MessageOf(errors.at(0)), tooSmall);
        } else {
            EXPECT_EQ(dialog.m_encryptMb + static_cast<uint64_t>(dialog.m_shareMb), usable);
        }
        EXPECT_TRUE(frontEnd.ShownOf(CConfirmationDlg::IDD).empty());
        EXPECT_TRUE(StickUntouched());
    }

    // A disk smaller than the layout's overhead offers nothing either.
    m_image = m_folder.Image("tiny.img", MB);
    ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "4C530001", false}}));
    test::ScriptedFrontEnd tiny;
    tiny.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
    EXPECT_EQ(D().DoModal(), IDCANCEL);
    ASSERT_EQ(tiny.ShownOf(CErrorDlg::IDD).size(), 1u);
    EXPECT_EQ(MessageOf(tiny.ShownOf(CErrorDlg::IDD).at(0)), tooSmall);

    // The edits at their bounds on the smallest stick: share + encrypt stay the total.
    UseStick(smallest);
    const std::pair<int, const wchar_t*> edits[] = {
        {D::IDC_ENCRYPT_SIZE, L"-1"},
        {D::IDC_ENCRYPT_SIZE, L"0"},
        {D::IDC_ENCRYPT_SIZE, L"99999999999"},
        {D::IDC_SHARE_SIZE, L"-1"},
        {D::IDC_SHARE_SIZE, L"0"},
        {D::IDC_SHARE_SIZE, L"2147483647"},
    };
    for (const auto& [id, text] : edits) {
        SCOPED_TRACE(testing::Message() << id << " " << WideToUtf8(text));
        test::ScriptedFrontEnd frontEnd;
        frontEnd.Queue(D::IDD, {ScriptStep{{{id, text}}, -1, IDCANCEL}});
        D dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_LE(dialog.m_encryptMb, smallest);
        EXPECT_GE(dialog.m_shareMb, 0);
        EXPECT_EQ(dialog.m_encryptMb + static_cast<uint64_t>(dialog.m_shareMb), smallest);
    }
}

// Each case ends with Cancel while the dialog is still open; none of them starts the worker.
TEST_F(CreateDialogTest, OkAsksFirstThenChecksTheSize) {
    struct OkCase {
        const char* name;
        const wchar_t* encrypt;  // typed into the encrypt edit first
        int confirmation;        // the answer to the confirmation
        bool passwordCancelled;  // the password dialog is left
        std::vector<int> shown;  // the dialogs in the order they came
        std::string fatal;       // the fatal exit's message
        std::wstring error;      // the error dialog's message
    };
    const OkCase cases[] = {
        {"confirmation answered no",
         L"800",
         CConfirmationDlg::IDC_NO,
         false,
         {D::IDD, CConfirmationDlg::IDD},
         "",
         L""},
        {"confirmation closed",
         L"800",
         test::kCloseWindow,
         false,
         {D::IDD, CConfirmationDlg::IDD},
         "",
         L""},
        {"password cancelled goes through the fatal exit",
         L"800",
         CConfirmationDlg::IDC_YES,
         true,
         {D::IDD, CConfirmationDlg::IDD, CPwdInputDlg::IDD},
         "Operation is canceled.",
         L""},
        {"below 5 MB refused after the password",
         L"3",
         CConfirmationDlg::IDC_YES,
         false,
         {D::IDD, CConfirmationDlg::IDD, CPwdInputDlg::IDD, CErrorDlg::IDD},
         "",
         L"保护区不能小于5M"},
    };
    UseStick(200);
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_fatal.clear();
        test::ScriptedFrontEnd frontEnd;
        // After the fatal exit the dialog ends by itself: the service is gone, so nothing
        // may be formatted; otherwise it stays open until Cancel.
        std::vector<ScriptStep> steps{ScriptStep{{{D::IDC_ENCRYPT_SIZE, c.encrypt}}, -1, IDOK}};
        if (!c.passwordCancelled) {
            steps.push_back(ScriptStep{{}, -1, IDCANCEL});
        }
        frontEnd.Queue(D::IDD, steps);
        frontEnd.QueuePress(CConfirmationDlg::IDD, c.confirmation);
        if (c.passwordCancelled) {
            frontEnd.QueuePress(CPwdInputDlg::IDD, IDCANCEL);
        } else {
            frontEnd.Queue(CPwdInputDlg::IDD, {PasswordStep()});
        }
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        D dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);

        EXPECT_EQ(TemplatesShown(frontEnd), c.shown);
        EXPECT_EQ(m_fatal,
                  c.fatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fatal});
        if (!c.error.empty()) {
            EXPECT_EQ(MessageOf(frontEnd.ShownOf(CErrorDlg::IDD).at(0)), c.error);
        }
        EXPECT_TRUE(frontEnd.ShownOf(D::IDD).at(0).whileWorking.empty());
        EXPECT_TRUE(StickUntouched());
    }
}

TEST_F(CreateDialogTest, CreatesTheAreasOnTheStick) {
    if (!test::HaveTool("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "fsck.fat is not installed";
    }
    // A share area that holds the program copy, 64 MB encrypted.
    const uint64_t shareMb = MinimumShareMb() + 4;
    const uint64_t encryptMb = 64;
    const uint64_t totalMb = shareMb + encryptMb;
    UseStick(totalMb);
    test::ScriptedFrontEnd frontEnd;
    ScriptStep start{{{D::IDC_SHARE_SIZE, std::to_wstring(shareMb)}}, -1, IDOK};
    start.closeWhileWorking = true;
    frontEnd.Queue(D::IDD, {start});
    frontEnd.QueuePress(CConfirmationDlg::IDD, CConfirmationDlg::IDC_YES);
    frontEnd.Queue(CPwdInputDlg::IDD, {PasswordStep()});
    frontEnd.QueuePress(CInformationDlg::IDD, CInformationDlg::IDC_OK);
    test::LogTail log;
    {
        D dialog;
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_reminder.View(), kReminder);
        EXPECT_EQ(dialog.m_fileSystem, 0);
    }
    EXPECT_EQ(frontEnd.Unused(), 0u);
    EXPECT_EQ(MessageOf(frontEnd.ShownOf(CInformationDlg::IDD).at(0)),
              L"Setting encrypted block successful.");

    // While the worker ran: everything disabled but the hint, the progress shown, Esc refused.
    const test::ShownDialog shown = frontEnd.ShownOf(D::IDD).at(0);
    ASSERT_EQ(shown.whileWorking.size(), 1u);
    EXPECT_EQ(EnabledControls(shown.whileWorking[0]), std::vector<int>{D::IDC_HINT});
    EXPECT_TRUE(shown.whileWorking[0].Item(D::IDC_PROGRESS)->visible);
    EXPECT_FALSE(shown.closedWhileWorking);
    // Progress rose to the end of the data area: the total counts the area's sectors, the
    // formatter reports the sectors between the two header groups.
    ASSERT_FALSE(shown.progress.empty());
    for (size_t i = 1; i < shown.progress.size(); ++i) {
        EXPECT_LE(shown.progress[i - 1], shown.progress[i]);
    }
    const uint64_t areaSectors = encryptMb * MB / 512;
    const uint64_t dataSectors = (encryptMb * MB - 2 * HEADER_GROUP_SIZE) / 512;
    EXPECT_EQ(shown.progress.back(), static_cast<int>(dataSectors * 10000 / areaSectors));

    // The record in sector 1 and its backup in the last sector.
    const uint64_t shareSize = shareMb * MB + SHARE_SIZE_EXTRA;
    const uint64_t start1 = shareSize + 43548160;
    for (const uint64_t sector : {uint64_t{1}, test::FileSize(m_image) / 512 - 1}) {
        const DiskInfoRecord record =
            DecodeDiskInfo(test::ReadRange(m_image, sector * 512, DISK_INFO_SIZE).data());
        EXPECT_EQ(record.magic, DISK_INFO_MAGIC) << sector;
        EXPECT_EQ(record.encryptAreaStart, start1) << sector;
        EXPECT_EQ(record.encryptAreaSize, encryptMb * MB) << sector;
        EXPECT_EQ(record.trailingGapEnd, start1 + encryptMb * MB + 524288) << sector;
        EXPECT_EQ(record.firstReservedStart, shareSize + 556544) << sector;
        EXPECT_EQ(record.secondReservedStart, shareSize + 22052352) << sector;
    }

    // The worker logs under the dialog's module: where the share partition ends, and success.
    char offset[32];
    std::snprintf(offset, sizeof offset, "Offset:0x%X",
                  static_cast<unsigned>(shareSize + SHARE_OFFSET));
    EXPECT_NE(log.Text().find(std::string("createVolumeContainerDlg:")), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find(offset), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("->>  Format OK"), std::string::npos) << log.Text();

    // The volume header at V opens with the password composed for this stick.
    VolumePassword password{};
    BuildVolumePassword(password, WideToUtf8(kPassword), TextEncoding::Utf8);
    const auto header = test::ReadRange(m_image, start1, VOLUME_HEADER_SIZE);
    VolumeCryptoContext* context = nullptr;
    EXPECT_EQ(OpenVolumeHeader(header.data(), password, &context), VS_OK);
    FreeVolumeContext(context);

    // The share partition checks clean and holds the program with its launcher and desktop
    // entry.
    const std::string share = m_folder.File("share.img");
    test::CopySparseRange(m_image, SHARE_OFFSET, shareSize, share);
    const test::CommandResult fsck = test::RunCommand("fsck.fat -n -l " + test::Quote(share));
    const std::string program = CurrentExecutablePath();
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const std::string& file : {name, name + ".sh", name + ".desktop"}) {
        EXPECT_NE(fsck.output.find("Checking file /" + file + " ("), std::string::npos)
            << fsck.output;
    }
    // fsck.fat 4.2 objects to the share label's GBK bytes (see the ForDisk tests); nothing else.
    EXPECT_LE(fsck.status, 1) << fsck.output;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        const bool known = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                           line.rfind("Checking file ", 0) == 0 || line.rfind("Label '", 0) == 0 ||
                           line == "  Auto-removing label from boot sector." ||
                           line == "Leaving filesystem unchanged." ||
                           line.rfind(share + ": 3 files, ", 0) == 0;
        EXPECT_TRUE(known) << line;
    }
}

// The worker fails; the dialog tells why and lets the user try again or leave.
TEST_F(CreateDialogTest, FailuresAreReportedAndTheDialogStaysUsable) {
    struct FailureCase {
        const char* name;
        bool fixed;      // a USB hard disk
        bool busyShare;  // the share volume is mounted and cannot be unmounted
        int radio;       // file system
        std::wstring message;
        bool allEnabled;   // else only OK and Cancel
        int deviceEvents;  // while the dialog is open
    };
    const std::wstring busy = std::wstring(kFormatFail) + std::to_wstring(EBUSY) + L": " +
                              Utf8ToWide(std::strerror(EBUSY));
    const FailureCase cases[] = {
        {"busy share on a stick", false, true, D::IDC_FAT32, busy, false, 1},
        {"busy share on a hard disk", true, true, D::IDC_FAT32,
         L"Mobile hard disk cannot be partitioned on this system. Please delete all partitions of "
         L"the mobile hard disk by hand, then click OK to try again.",
         true, 0},
        // No service runs here, so the temporary mount for NTFS fails.
        {"temporary mount for NTFS", false, false, D::IDC_NTFS,
         L"Access violation. Please unplug and plug in, and retry!", true, 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
        UseStick(MinimumShareMb() + 16, c.fixed, c.busyShare);
        ASSERT_EQ(g_isUsbHardDisk, c.fixed);
        SetUnmountFunction(c.busyShare ? &UnmountBusy : nullptr);
        test::ScriptedFrontEnd frontEnd;
        QueueFailingCreation(frontEnd, c.radio);
        int deviceEventsOpen = -1;
        {
            D dialog;
            EXPECT_EQ(dialog.DoModal(), IDCANCEL);
            deviceEventsOpen = DeviceEventsEnabled();
        }
        EXPECT_EQ(DeviceEventsEnabled(), 1);  // the dialog's end turns them on again
        EXPECT_EQ(deviceEventsOpen, c.deviceEvents);
        EXPECT_EQ(frontEnd.Unused(), 0u);

        const auto errors = frontEnd.ShownOf(CErrorDlg::IDD);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(MessageOf(errors[0]), c.message);
        const test::ShownDialog shown = frontEnd.ShownOf(D::IDD).at(0);
        ASSERT_EQ(shown.whileWorking.size(), 1u);
        const test::DialogState& after = shown.afterSteps.at(0);
        // The hint stays enabled from the start of the work.
        const std::vector<int> okAndCancel{D::IDC_HINT, IDOK, IDCANCEL};
        EXPECT_EQ(EnabledControls(after), c.allEnabled ? AllControls(after) : okAndCancel);
        // The progress bar goes only with the common failure path.
        EXPECT_EQ(after.Item(D::IDC_PROGRESS)->visible, c.allEnabled);
        if (c.busyShare) {
            EXPECT_TRUE(StickUntouched());
        }
        SetUnmountFunction(nullptr);
    }
}

// A re-creation over an older area: the old record goes before the new partition table, so a
// worker that stops after the table leaves no record naming an area the new share or area
// overlaps; one refused before anything was written keeps the record.
TEST_F(CreateDialogTest, ARecreationThatStopsAfterTheTableLeavesNoOldRecord) {
    struct Case {
        const char* name;
        bool busyShare;
        int radio;  // NTFS fails at its temporary mount, after the table: no service runs here
        bool recordKept;
    };
    const Case cases[] = {
        {"refused before the table", true, D::IDC_FAT32, true},
        {"stopped after the table", false, D::IDC_NTFS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
        const uint64_t usableMb = MinimumShareMb() + 16;
        UseStick(usableMb, false, c.busyShare);
        SetUnmountFunction(c.busyShare ? &UnmountBusy : nullptr);
        // The older area had a smaller share: the new one reaches over its header.
        DiskInfoRecord old = MakeDiskInfoRecord(ShareSize(usableMb, 14), 14);
        ASSERT_TRUE(WriteDiskInfo(m_letter, old, true));
        test::ScriptedFrontEnd frontEnd;
        QueueFailingCreation(frontEnd, c.radio);
        {
            D dialog;
            EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        }
        EXPECT_EQ(frontEnd.Unused(), 0u);
        DiskInfoRecord read;
        EXPECT_EQ(CheckDiskInfo(m_letter, read), c.recordKept);
        if (c.recordKept) {
            EXPECT_EQ(read.encryptAreaStart, old.encryptAreaStart);
        }
        SetUnmountFunction(nullptr);
    }
}

}  // namespace
}  // namespace quvo
