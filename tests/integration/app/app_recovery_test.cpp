// Recovery through the real program: an area whose primary header is damaged, or holds a newer
// password than its backup, opens read-only through the backup and is restored only when the
// user asks; the repair search can be cancelled and leaves the stick as it was.
#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AppFlowSupport.h"
#include "CiSkip.h"
#include "FaultyImage.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "crypto/VolumeStatus.h"
#include "disk/HeaderScan.h"
#include "disk/PasswordTrials.h"
#include "disk/StickLayout.h"
#include "volume/PasswordChange.h"
#include "volume/VolumeHeader.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 160;
constexpr char kFileText[] = "made on the first start";
constexpr char kThroughBackup[] = "but its backup copy did";
constexpr char kRestored[] = "The header was restored from its backup copy.";
constexpr char kNewer[] = "a newer password";

uint64_t Field(const std::vector<uint8_t>& record, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value |= uint64_t{record[offset + i]} << (8 * i);
    }
    return value;
}

class AppRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        stick = world.MakeStick("stick.img", kStickMib);
        ASSERT_TRUE(CreateWithFile());
        const std::vector<uint8_t> record = ReadBytes(stick, STICK_SECTOR_SIZE, DISK_INFO_SIZE);
        header = Field(record, 8);
        backup = header + Field(record, 16) - HEADER_GROUP_SIZE;
    }

    std::vector<std::string> Stick() const { return StickArguments(stick); }

    bool CreateWithFile() {
        QuvoProcess quvo(world, Stick());
        quvo.Answer({"y"});
        quvo.Answer(CreateDialogAnswers(FileSystem::Fat32));
        quvo.Answer({kPassword});
        const bool opened = quvo.WaitForOutput(kOpenedNotice) && quvo.WaitForOutput(kMainMenu);
        const bool written = opened && WriteFile(world.DriveFolder() + "/kept.txt", kFileText);
        quvo.Answer({"x", "y"});
        return written && quvo.Wait() == 0;
    }

    // A start with `password` that answers the restore question with `restore` ("y" or "n"):
    // returns the output once the menu shows, after checking what S: allows, then exits.
    std::string OpenThroughBackup(const std::string& password, const std::string& restore,
                                  bool expectWritable) {
        QuvoProcess quvo(world, Stick());
        quvo.Answer({password, "", restore, ""});
        EXPECT_TRUE(quvo.WaitForOutput(kThroughBackup)) << quvo.output();
        EXPECT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
        EXPECT_EQ(ReadFile(world.DriveFolder() + "/kept.txt"), kFileText);
        EXPECT_EQ(WriteFile(world.DriveFolder() + "/after.txt", "x"), expectWritable);
        quvo.Answer({"x", "y"});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
        return quvo.output();
    }

    // A plain start with `password`, expected to open S: or to be told "Password error"; the
    // output, and whether that came. The password question is then closed: nothing is created.
    std::string Open(const std::string& password, bool expectOpen, bool& asExpected) {
        QuvoProcess quvo(world, Stick());
        quvo.Answer({password});
        if (expectOpen) {
            asExpected = quvo.WaitForOutput(kOpenedNotice) && quvo.WaitForOutput(kMainMenu);
            quvo.Answer({"x", "y"});
        } else {
            asExpected = quvo.WaitForOutput(kPasswordError);
            quvo.CloseInput();
        }
        quvo.Wait();
        return quvo.output();
    }

    std::vector<uint8_t> HeaderGroup() const { return ReadBytes(stick, header, HEADER_GROUP_SIZE); }

    AppWorld world;
    std::string stick;
    uint64_t header = 0;
    uint64_t backup = 0;
};

TEST_F(AppRecoveryTest, ADamagedHeaderOpensReadOnlyThroughTheBackupAndIsRestoredOnRequest) {
    struct Damage {
        const char* name;
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> byte = ReadBytes(stick, header + 200, 1);
    byte[0] ^= 0x01;
    const std::vector<Damage> damages = {
        {"one byte", 200, byte},
        {"the whole sector", 0, std::vector<uint8_t>(STICK_SECTOR_SIZE, 0)},
    };
    const std::vector<uint8_t> backupSector = ReadBytes(stick, backup, STICK_SECTOR_SIZE);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        WriteBytes(stick, header + damage.offset, damage.bytes);
        const std::vector<uint8_t> damaged = HeaderGroup();

        // No: S: is there to copy from, and the stick stays as it was.
        OpenThroughBackup(kPassword, "n", false);
        EXPECT_EQ(HeaderGroup(), damaged);

        // Yes: the primary is written anew, S: opens for writing at once and at the next start.
        const std::string output = OpenThroughBackup(kPassword, "y", true);
        EXPECT_NE(output.find(kRestored), std::string::npos) << output;
        EXPECT_NE(HeaderGroup(), damaged);
        bool opened = false;
        const std::string later = Open(kPassword, true, opened);
        EXPECT_TRUE(opened) << later;
        EXPECT_EQ(later.find(kThroughBackup), std::string::npos) << later;
        EXPECT_EQ(ReadBytes(stick, backup, STICK_SECTOR_SIZE), backupSector);
    }
}

// A password change that stopped after the primary: the backup still holds the old password.
TEST_F(AppRecoveryTest, AnOldPasswordInTheBackupOpensReadOnlyAndRestoresOnlyWhenAsked) {
    const std::vector<uint8_t> oldBackup = ReadBytes(stick, backup, STICK_SECTOR_SIZE);
    {
        const PasswordTrials oldPassword(kPassword, TextEncoding::Windows1252, {kSerial});
        const PasswordTrials newPassword(kNewer, TextEncoding::Windows1252, {kSerial});
        ASSERT_EQ(ChangeVolumePassword(stick.c_str(), &oldPassword.password(0),
                                       &newPassword.password(0), 0, header),
                  VS_OK);
    }
    WriteBytes(stick, backup, oldBackup);
    const std::vector<uint8_t> changed = HeaderGroup();

    bool opened = false;
    std::string output = Open(kNewer, true, opened);
    EXPECT_TRUE(opened) << output;
    EXPECT_EQ(output.find(kThroughBackup), std::string::npos) << output;

    OpenThroughBackup(kPassword, "n", false);
    EXPECT_EQ(HeaderGroup(), changed);
    output = Open(kNewer, true, opened);
    EXPECT_TRUE(opened) << output;

    OpenThroughBackup(kPassword, "y", true);
    output = Open(kPassword, true, opened);
    EXPECT_TRUE(opened) << output;
    EXPECT_EQ(output.find(kThroughBackup), std::string::npos) << output;
    bool refused = false;
    output = Open(kNewer, false, refused);
    EXPECT_TRUE(refused) << output;
}

TEST_F(AppRecoveryTest, ADamagedBackupAloneChangesNothing) {
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, backup, zeros);
    const std::vector<uint8_t> group = HeaderGroup();
    bool opened = false;
    const std::string output = Open(kPassword, true, opened);
    EXPECT_TRUE(opened) << output;
    EXPECT_EQ(output.find(kThroughBackup), std::string::npos) << output;
    EXPECT_EQ(ReadBytes(stick, backup, STICK_SECTOR_SIZE), zeros);
    EXPECT_EQ(HeaderGroup(), group);
}

TEST_F(AppRecoveryTest, AWrongPasswordStaysAWrongPasswordWithABackup) {
    const std::vector<uint8_t> before = ReadBytes(stick, 0, static_cast<size_t>(kStickMib << 20));
    bool refused = false;
    const std::string output = Open("not the password", false, refused);
    EXPECT_TRUE(refused) << output;
    EXPECT_EQ(output.find(kThroughBackup), std::string::npos) << output;
    EXPECT_TRUE(ReadBytes(stick, 0, static_cast<size_t>(kStickMib << 20)) == before);
}

// SIGINT during the repair search ends the search, not the program: nothing is mounted, the
// menu comes back, Exit works, and the stick is as it was.
TEST_F(AppRecoveryTest, SigintCancelsTheRepairSearchAndLeavesTheStickAlone) {
    // No record and no partition table: only the search can find the area, and random
    // sectors at every candidate below it make each one cost real trials.
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    for (const uint64_t sector : {uint64_t{0}, uint64_t{1}, (kStickMib << 11) - 1}) {
        WriteBytes(stick, sector * STICK_SECTOR_SIZE, zeros);
    }
    std::mt19937 random(5);
    for (uint64_t index = 0; HeaderScanCandidateOffset(index) < header; ++index) {
        std::vector<uint8_t> sector(STICK_SECTOR_SIZE);
        for (uint8_t& value : sector) {
            value = static_cast<uint8_t>(random());
        }
        WriteBytes(stick, HeaderScanCandidateOffset(index), sector);
    }
    const std::vector<uint8_t> before = ReadBytes(stick, 0, static_cast<size_t>(kStickMib << 20));

    std::vector<std::string> arguments = Stick();
    arguments.insert(arguments.begin(), "--repair");
    // The search has to be still running when the signal comes: on one processor it takes
    // seconds, while on a machine with many it ends before the signal can be sent. The program
    // inherits the processor from this thread.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    QuvoProcess repair(world, arguments);
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    repair.Answer({kPassword, ""});
    ASSERT_TRUE(repair.WaitForOutput("Searching the USB stick")) << repair.output();
    repair.Signal(SIGINT);
    ASSERT_TRUE(repair.WaitForOutput("The search was cancelled.", std::chrono::seconds(2)))
        << repair.output();
    repair.Answer({""});
    ASSERT_TRUE(repair.WaitForOutput(kMainMenu)) << repair.output();
    EXPECT_EQ(repair.output().find(kOpenedNotice), std::string::npos) << repair.output();
    repair.Answer({"x", "y"});
    EXPECT_EQ(repair.Wait(), 0) << repair.output();
    EXPECT_TRUE(ReadBytes(stick, 0, static_cast<size_t>(kStickMib << 20)) == before);
}

// Sector 0 names a share partition that reaches over the area's header (the stick was
// repartitioned since): the search finds that older area, opens it read-only with a warning
// and leaves the record alone; its password is not changed either.
TEST_F(AppRecoveryTest, AnOlderAreaInsideTheSharePartitionOpensReadOnlyAndLeavesTheRecord) {
    const uint32_t shareSectors =
        static_cast<uint32_t>((header + MB) / STICK_SECTOR_SIZE) - SHARE_FIRST_SECTOR;
    const uint64_t implied =
        uint64_t{shareSectors} * STICK_SECTOR_SIZE + ENCRYPT_AREA_FROM_SHARE_SIZE;
    ASSERT_LT(implied + STICK_SECTOR_SIZE, kStickMib << 20);
    std::vector<uint8_t> count(4);
    for (size_t i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(shareSectors >> (8 * i));
    }
    WriteBytes(stick, 446 + 12, count);
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, STICK_SECTOR_SIZE, zeros);
    WriteBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, zeros);
    const std::vector<uint8_t> group = HeaderGroup();

    std::vector<std::string> arguments = Stick();
    arguments.insert(arguments.begin(), "--repair");
    QuvoProcess repair(world, arguments);
    repair.Answer({kPassword, "", ""});
    ASSERT_TRUE(repair.WaitForOutput("it is an older one")) << repair.output();
    ASSERT_TRUE(repair.WaitForOutput(kMainMenu)) << repair.output();
    EXPECT_EQ(ReadFile(world.DriveFolder() + "/kept.txt"), kFileText);
    EXPECT_FALSE(WriteFile(world.DriveFolder() + "/after.txt", "x"));
    repair.Answer({"p", ""});
    ASSERT_TRUE(repair.WaitForCount("it is an older one", 2)) << repair.output();
    ASSERT_TRUE(repair.WaitForCount(kMainMenu, 2)) << repair.output();
    repair.Answer({"x", "y"});
    EXPECT_EQ(repair.Wait(), 0) << repair.output();
    EXPECT_EQ(repair.output().find("Restore successful"), std::string::npos) << repair.output();
    EXPECT_EQ(ReadBytes(stick, STICK_SECTOR_SIZE, STICK_SECTOR_SIZE), zeros);
    EXPECT_EQ(ReadBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, STICK_SECTOR_SIZE), zeros);
    EXPECT_EQ(HeaderGroup(), group);
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// A record written by the repair search describes the whole area, as the one creation wrote:
// afterwards a damaged header still opens through its backup, as it did before the repair.
TEST_F(AppRecoveryTest, AfterARepairADamagedHeaderStillOpensThroughTheBackup) {
    const std::vector<uint8_t> created = ReadBytes(stick, STICK_SECTOR_SIZE, DISK_INFO_SIZE);
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, STICK_SECTOR_SIZE, zeros);
    WriteBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, zeros);
    {
        std::vector<std::string> arguments = Stick();
        arguments.insert(arguments.begin(), "--repair");
        QuvoProcess repair(world, arguments);
        repair.Answer({kPassword});
        ASSERT_TRUE(repair.WaitForOutput("Enter Repare Mode")) << repair.output();
        repair.Answer({""});
        ASSERT_TRUE(repair.WaitForOutput("Restore successful.")) << repair.output();
        repair.Answer({""});
        ASSERT_EQ(repair.Wait(), 0) << repair.output();
    }
    const std::vector<uint8_t> repaired = ReadBytes(stick, STICK_SECTOR_SIZE, DISK_INFO_SIZE);
    EXPECT_EQ(Field(repaired, 8), Field(created, 8)) << "the area's start";
    EXPECT_EQ(Field(repaired, 16), Field(created, 16)) << "the area's size";

    WriteBytes(stick, header, zeros);
    QuvoProcess quvo(world, Stick());
    quvo.Answer({kPassword});
    // The first question after the password: the backup's warning, or the wrong-password one.
    ASSERT_TRUE(quvo.WaitForOutput(" > ")) << quvo.output();
    EXPECT_NE(quvo.output().find(kThroughBackup), std::string::npos) << quvo.output();
    EXPECT_EQ(quvo.output().find(kPasswordError), std::string::npos) << quvo.output();
    // Closed questions change nothing.
    quvo.CloseInput();
    quvo.Wait();
    EXPECT_EQ(ReadBytes(stick, header, STICK_SECTOR_SIZE), zeros);
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// Sector 1 worn so that it cannot be read: the record's copy in the last sector still names
// the area, so the start asks for its password, not whether to create an area.
TEST_F(AppRecoveryTest, AnUnreadableRecordSectorStillOpensFromTheRecordsCopy) {
    FaultyImage faulty(stick, world.root() + "/worn", STICK_SECTOR_SIZE, 2 * STICK_SECTOR_SIZE);
    if (!faulty.mounted()) {
        SKIP_OR_FAIL_UNDER_CI() << faulty.why();
    }
    QuvoProcess quvo(world, StickArguments(faulty.path()));
    // The first question of the start.
    ASSERT_TRUE(quvo.WaitForOutput("> ")) << quvo.output();
    EXPECT_EQ(quvo.output().find(kAskCreate), std::string::npos) << quvo.output();
    quvo.CloseInput();
    quvo.Wait();
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// The record still names an area that the share partition of sector 0 now reaches over, as a
// re-creation with a larger share leaves it when it stops after the new partition table (the
// record is written last, the old one never made invalid). Writing to that area would write
// into the share and the share into it: it opens read-only, as the repair search opens it.
TEST_F(AppRecoveryTest, AnAreaTheSharePartitionOverlapsDoesNotOpenForWriting) {
    const uint32_t shareSectors =
        static_cast<uint32_t>((header + MB) / STICK_SECTOR_SIZE) - SHARE_FIRST_SECTOR;
    std::vector<uint8_t> count(4);
    for (size_t i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(shareSectors >> (8 * i));
    }
    WriteBytes(stick, 446 + 12, count);

    QuvoProcess quvo(world, Stick());
    quvo.Answer({kPassword, "", ""});
    ASSERT_TRUE(quvo.WaitForOutput(kOpenedNotice)) << quvo.output();
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    EXPECT_EQ(ReadFile(world.DriveFolder() + "/kept.txt"), kFileText);
    EXPECT_FALSE(WriteFile(world.DriveFolder() + "/after.txt", "x"))
        << "S: took a write that lands inside the share partition";
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// The stick was made anew with a smaller share and another password; the older area's header
// still lies inside the new area's data. A repair search given the older password finds that
// header above the area sector 0 implies: whatever it then writes lands in the new area's data.
TEST_F(AppRecoveryTest, ARepairWithAnOlderPasswordWritesNothingIntoTheCurrentArea) {
    constexpr char kCurrent[] = "the current password";
    {
        QuvoProcess quvo(world, Stick());
        quvo.Answer({kPassword});
        ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
        quvo.Answer({"c", "y", ":share 20", "", "1", "", "y", kCurrent, kCurrent, kHint, ""});
        ASSERT_TRUE(quvo.WaitForOutput("Created successfully")) << quvo.output();
        quvo.Answer({"", "", ""});
        quvo.Wait();
    }
    const std::vector<uint8_t> record = ReadBytes(stick, STICK_SECTOR_SIZE, DISK_INFO_SIZE);
    const uint64_t current = Field(record, 8);
    const uint64_t currentSize = Field(record, 16);
    ASSERT_LT(current, header) << "the older header lies inside the new area";
    ASSERT_GT(current + currentSize, header + HEADER_GROUP_SIZE);
    bool opened = false;
    std::string output = Open(kCurrent, true, opened);
    ASSERT_TRUE(opened) << output;

    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, STICK_SECTOR_SIZE, zeros);
    WriteBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, zeros);
    const std::vector<uint8_t> area = ReadBytes(stick, current, static_cast<size_t>(currentSize));

    std::vector<std::string> arguments = Stick();
    arguments.insert(arguments.begin(), "--repair");
    QuvoProcess repair(world, arguments);
    repair.Answer({kPassword, "", "", ""});
    repair.CloseInput();
    repair.Wait();
    EXPECT_TRUE(ReadBytes(stick, current, static_cast<size_t>(currentSize)) == area)
        << "the repair wrote into the current area\n"
        << repair.output();
    // A record of the older area would open it for writing, over the current one, next time.
    EXPECT_TRUE(ReadBytes(stick, STICK_SECTOR_SIZE, STICK_SECTOR_SIZE) == zeros)
        << "the repair wrote a record of the older area\n"
        << repair.output();
}

}  // namespace
}  // namespace quvo::test
