#include "platform/DriveTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/DriveTypes.h"
#include "platform_test_support.h"

namespace quvo {
namespace {

using test::FakeSystem;
using test::Stick;
using test::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;

uint32_t Bit(char letter) {
    return 1u << (letter - 'A');
}

// What the stick logic does with an instance id: cut before the last '&', keep what follows
// the last '\', and take no serial when that still holds a '&'.
std::string SerialFromInstanceId(const std::string& id) {
    const size_t amp = id.rfind('&');
    const std::string head = amp == std::string::npos ? std::string() : id.substr(0, amp);
    const size_t slash = head.rfind('\\');
    const std::string last = slash == std::string::npos ? head : head.substr(slash + 1);
    return last.find('&') == std::string::npos ? last : std::string();
}

// One USB stick with two partitions, one USB hard disk without a serial, an internal SATA
// disk and a loop device, plus two images: one partitioned, one plain and `fixed`.
class DriveTableTest : public ::testing::Test {
  protected:
    DriveTableTest() : fake(temp.path()) {
        fake.AddUsbDisk("sdb", "0123ABCD", true, 2 * 1024 * 1024, "ACME", "Pocket Drive", "8:16");
        fake.AddPartition("sdb", 1, 2048, 1000000, "8:17");
        fake.AddPartition("sdb", 2, 1002048, 50000, "8:18");
        fake.AddUsbDisk("sdc", std::nullopt, false, 4 * 1024 * 1024, "Fjord", "Big Box", "8:32");
        fake.AddSataDisk("sda", 8 * 1024 * 1024, "8:0");
        fake.AddPartition("sda", 1, 2048, 4000000, "8:1");
        fake.AddLoop("loop0", "/var/lib/other.img", 0, "7:0");
        test::MakeImage(imageA, 4 * kMiB);
        test::WriteMbr(imageA, 0x06, 63, 2000);
        test::MakeImage(imageB, 1 * kMiB);
    }

    bool Init(std::string& error) {
        return InitDriveTable(fake.Settings({Stick(imageA, "SN-A"), Stick(imageB, "", true)}),
                              error);
    }

    void InitOrFail() {
        std::string error;
        ASSERT_TRUE(Init(error)) << error;
    }

    TempDir temp;
    FakeSystem fake;
    std::string imageA = temp / "stick-a.img";
    std::string imageB = temp / "stick-b.img";
};

TEST_F(DriveTableTest, UsbDisksThenVirtualSticksTakeLettersFromD) {
    InitOrFail();
    struct Expected {
        char letter;
        std::string device;
        bool isImage;
        int driveType;
        std::string vendor;
        std::string product;
        std::string serial;
        std::string volume;
        uint64_t volumeOffset;
        uint64_t volumeLength;
    };
    const std::vector<Expected> expected = {
        {'D', fake.devRoot + "/sdb", false, DRIVE_REMOVABLE, "ACME", "Pocket Drive", "0123ABCD",
         fake.devRoot + "/sdb1", 2048 * 512, 1000000ull * 512},
        {'E', fake.devRoot + "/sdc", false, DRIVE_FIXED, "Fjord", "Big Box", "",
         fake.devRoot + "/sdc", 0, 4ull * 1024 * 1024 * 512},
        {'F', imageA, true, DRIVE_REMOVABLE, "Quvo", "Virtual Stick", "SN-A", imageA, 63 * 512,
         2000 * 512},
        {'G', imageB, true, DRIVE_FIXED, "Quvo", "Virtual Stick", "", imageB, 0, 1 * kMiB},
    };
    ASSERT_EQ(Disks().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].letter);
        const DiskEntry& disk = Disks()[i];
        EXPECT_EQ(disk.letter, expected[i].letter);
        EXPECT_EQ(disk.number, static_cast<int>(i) + 1);
        EXPECT_EQ(disk.devicePath, expected[i].device);
        EXPECT_EQ(disk.isImage, expected[i].isImage);
        EXPECT_EQ(disk.driveType, expected[i].driveType);
        EXPECT_EQ(disk.busType, BUS_TYPE_USB);
        EXPECT_EQ(disk.vendor, expected[i].vendor);
        EXPECT_EQ(disk.product, expected[i].product);
        EXPECT_EQ(disk.serial, expected[i].serial);
        EXPECT_EQ(disk.volumeDevicePath, expected[i].volume);
        EXPECT_EQ(disk.volumeOffset, expected[i].volumeOffset);
        EXPECT_EQ(disk.volumeLength, expected[i].volumeLength);
        EXPECT_EQ(FindDiskByLetter(expected[i].letter), &disk);
        EXPECT_EQ(FindDiskByNumber(static_cast<int>(i) + 1), &disk);
    }
    EXPECT_EQ(FindDiskByLetter('f'), FindDiskByLetter('F'));
    EXPECT_EQ(FindDiskByLetter('C'), nullptr);
    EXPECT_EQ(FindDiskByNumber(5), nullptr);
}

TEST_F(DriveTableTest, LogicalDrivesAreThePresentDisksPlusTheServiceLetters) {
    InitOrFail();
    EXPECT_EQ(GetLogicalDrives(), Bit('D') | Bit('E') | Bit('F') | Bit('G'));
    EXPECT_EQ(GetDriveType('D'), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveType('e'), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType('G'), DRIVE_FIXED);
    EXPECT_EQ(GetDriveType('C'), DRIVE_NO_ROOT_DIR);

    SetExtraDriveLetters(Bit('S'));
    EXPECT_EQ(GetLogicalDrives(), Bit('D') | Bit('E') | Bit('F') | Bit('G') | Bit('S'));
    EXPECT_EQ(GetDriveType('S'), DRIVE_NO_ROOT_DIR);

    // Unplugged or deleted: gone from the mask at once, before any refresh.
    fake.RemoveDisk("sdc");
    std::filesystem::remove(imageB);
    EXPECT_EQ(GetLogicalDrives(), Bit('D') | Bit('F') | Bit('S'));
    SetExtraDriveLetters(0);
    EXPECT_EQ(GetLogicalDrives(), Bit('D') | Bit('F'));
}

TEST_F(DriveTableTest, LettersSkipSAndRunOutAfterZ) {
    // 2 USB disks and 21 images: one disk more than D..Z without S has letters.
    std::vector<StickSpec> sticks;
    for (int i = 0; i < 21; ++i) {
        const std::string image = temp / ("many-" + std::to_string(i) + ".img");
        test::MakeImage(image, 512);
        sticks.push_back(Stick(image));
    }
    std::string error;
    ASSERT_TRUE(InitDriveTable(fake.Settings(sticks), error)) << error;
    std::string letters;
    for (size_t i = 0; i < Disks().size(); ++i) {
        letters += Disks()[i].letter;
        EXPECT_EQ(Disks()[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(letters, "DEFGHIJKLMNOPQRTUVWXYZ");
    EXPECT_EQ(Disks().back().devicePath, sticks[19].image);
    EXPECT_EQ(FindDiskByLetter('S'), nullptr);
}

TEST_F(DriveTableTest, InstanceIdYieldsTheSerialByTheUsualRule) {
    InitOrFail();
    const std::vector<std::pair<int, std::string>> serials = {
        {1, "0123ABCD"}, {2, ""}, {3, "SN-A"}, {4, ""}};
    for (const auto& [number, serial] : serials) {
        std::string id;
        ASSERT_TRUE(QueryInstanceId(number, id)) << number;
        EXPECT_EQ(id.rfind("USBSTOR\\DISK&VEN_", 0), 0u) << id;
        EXPECT_EQ(SerialFromInstanceId(id), serial) << id;
    }
    std::string id;
    ASSERT_TRUE(QueryInstanceId(3, id));
    EXPECT_EQ(id, "USBSTOR\\DISK&VEN_Quvo&PROD_Virtual_Stick\\SN-A&0");
    EXPECT_FALSE(QueryInstanceId(9, id));
}

// Windows refuses a USB serial with a comma or a character outside printable ASCII and makes
// up an id instead, which yields no serial; the case of an accepted one stays as read.
TEST_F(DriveTableTest, SerialsWindowsRefusesGiveNoSerial) {
    const struct {
        const char* device;
        std::string serial;
        std::string expected;
    } cases[] = {
        {"sdd", "abc,def", ""},
        {"sde",
         "AB\x01"
         "CD",
         ""},
        {"sdf", "AB\tCD", ""},
        {"sdg",
         "\xC3\x9C"
         "BER01",
         ""},  // a letter outside ASCII
        {"sdh",
         "AB\x7F"
         "CD",
         ""},
        {"sdi", "lower0a", "lower0a"},
        {"sdj", "With Space~", "With Space~"},
    };
    int minor = 48;
    for (const auto& c : cases) {
        fake.AddUsbDisk(c.device, c.serial, true, 2048, "ACME", "Stick",
                        "8:" + std::to_string(minor));
        minor += 16;
    }
    InitOrFail();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const auto disk = std::find_if(Disks().begin(), Disks().end(), [&](const DiskEntry& d) {
            return d.devicePath == fake.devRoot + "/" + c.device;
        });
        ASSERT_NE(disk, Disks().end());
        std::string id;
        ASSERT_TRUE(QueryInstanceId(disk->number, id));
        EXPECT_EQ(SerialFromInstanceId(id), c.expected) << id;
        // A made-up id still has the form the parsing expects: its last part holds a '&'.
        EXPECT_EQ(id.rfind("USBSTOR\\DISK&VEN_ACME&PROD_Stick\\", 0), 0u) << id;
    }
}

TEST_F(DriveTableTest, DosDeviceNameTellsPartitionFromWholeDisk) {
    InitOrFail();
    const std::vector<std::pair<char, std::string>> names = {
        {'D', "\\Device\\Harddisk1\\Partition1"},
        {'E', "\\Device\\Harddisk2\\Partition0"},
        {'F', "\\Device\\Harddisk3\\Partition1"},
        {'G', "\\Device\\Harddisk4\\Partition0"},
    };
    for (const auto& [letter, expected] : names) {
        std::string name;
        ASSERT_TRUE(QueryDosDevice(letter, name)) << letter;
        EXPECT_EQ(name, expected);
    }
    std::string name;
    EXPECT_FALSE(QueryDosDevice('C', name));
}

TEST_F(DriveTableTest, MountPointsOfEachShareVolume) {
    const std::string realA = test::RealPath(imageA);
    fake.AddMount("8:17", fake.devRoot + "/sdb1", "/media/user/MY\\040STICK");
    fake.AddMount("8:17", fake.devRoot + "/sdb1", "/mnt/bind");
    fake.AddMount("8:17", "/dev/disk/by-label/STICK", "/mnt/by-number");
    fake.AddMount("8:18", fake.devRoot + "/sdb2", "/mnt/second-partition");
    fake.AddLoop("loop1", realA, 63 * 512, "7:1");
    fake.AddMount("7:1", fake.devRoot + "/loop1", "/mnt/image");
    fake.AddLoop("loop2", realA, 0, "7:2");  // the whole image: not the share volume
    fake.AddMount("7:2", fake.devRoot + "/loop2", "/mnt/whole-image");
    fake.AddLoop("loop3", realA, 0, "7:3");
    fake.AddPartition("loop3", 1, 63, 2000, "259:0");
    fake.AddMount("259:0", fake.devRoot + "/loop3p1", "/mnt/loop-partition");
    InitOrFail();

    const std::map<char, std::vector<std::string>> expected = {
        {'D', {"/media/user/MY STICK", "/mnt/bind", "/mnt/by-number"}},
        {'E', {}},
        {'F', {"/mnt/image", "/mnt/loop-partition"}},
        {'G', {}},
    };
    for (const auto& [letter, mountPoints] : expected) {
        ASSERT_NE(FindDiskByLetter(letter), nullptr);
        EXPECT_EQ(FindDiskByLetter(letter)->mountPoints, mountPoints) << letter;
    }
}

TEST_F(DriveTableTest, RefreshKeepsTheLettersOfDisksThatStay) {
    InitOrFail();
    fake.RemoveDisk("sdb");
    std::filesystem::remove(imageA);
    fake.AddUsbDisk("sdd", "NEW-ONE", true, 1024 * 1024, "ACME", "Other", "8:48");
    RefreshDriveTable();

    std::vector<std::tuple<char, int, std::string>> table;
    for (const DiskEntry& disk : Disks()) {
        table.emplace_back(disk.letter, disk.number, disk.devicePath);
    }
    const std::vector<std::tuple<char, int, std::string>> expected = {
        {'D', 1, fake.devRoot + "/sdd"}, {'E', 2, fake.devRoot + "/sdc"}, {'G', 4, imageB}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(FindDiskByLetter('D')->serial, "NEW-ONE");

    // The image comes back: it takes the lowest free letter and number again.
    test::MakeImage(imageA, 1 * kMiB);
    RefreshDriveTable();
    ASSERT_NE(FindDiskByLetter('F'), nullptr);
    EXPECT_EQ(FindDiskByLetter('F')->devicePath, imageA);
    EXPECT_EQ(FindDiskByLetter('F')->number, 3);
    EXPECT_EQ(FindDiskByLetter('F')->volumeOffset, 0u);  // no partition table any more
}

// A worker that found a disk before the UI thread refreshed the table reads on unharmed:
// under the address sanitizer a freed entry would be reported here.
TEST_F(DriveTableTest, EntriesFoundBeforeARefreshStayReadable) {
    InitOrFail();
    const DiskEntry* held = FindDiskByLetter('G');
    ASSERT_NE(held, nullptr);
    const std::vector<DiskEntry>* heldTable = &Disks();
    fake.RemoveDisk("sdb");
    std::filesystem::remove(imageA);
    RefreshDriveTable();
    ASSERT_EQ(FindDiskByLetter('D'), nullptr);

    EXPECT_EQ(held->devicePath, imageB);
    EXPECT_EQ(held->number, 4);
    ASSERT_EQ(heldTable->size(), 4u);
    EXPECT_EQ(heldTable->front().devicePath, fake.devRoot + "/sdb");
    EXPECT_EQ(Disks().size(), 2u);
}

TEST_F(DriveTableTest, UnusableImagesAreRefusedWithAReason) {
    struct Case {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, "no such file"},
        {"directory", [](const std::string& p) { test::MakeDirectories(p); }, "not a regular file"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"link loop",
         [](const std::string& p) {
             test::MakeLink(p + ".other", p);
             test::MakeLink(p, p + ".other");
         },
         "loop of symbolic links"},
        {"odd size", [](const std::string& p) { test::MakeImage(p, 1000); },
         "not a multiple of 512"},
        {"empty", [](const std::string& p) { test::MakeImage(p, 0); }, "smaller than one sector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = temp / ("bad-" + std::to_string(&c - cases.data()));
        c.make(image);
        std::string error;
        EXPECT_FALSE(InitDriveTable(fake.Settings({Stick(imageB), Stick(image)}), error));
        EXPECT_NE(error.find(image), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(Disks().empty());
    }
    std::string error;
    EXPECT_FALSE(InitDriveTable(fake.Settings({Stick(imageB), Stick(imageB)}), error));
    EXPECT_NE(error.find("given twice"), std::string::npos) << error;
}

TEST_F(DriveTableTest, RuntimeDirectoryThatIsALinkIsRefused) {
    test::MakeDirectories(temp / "elsewhere");
    ASSERT_EQ(::chmod((temp / "elsewhere").c_str(), 0700), 0);
    test::MakeLink(temp / "elsewhere", fake.runtimeDir);
    std::string error;
    EXPECT_FALSE(Init(error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere/dosdevices"));
}

TEST_F(DriveTableTest, BusTypeOfAFileFollowsItsBlockDevice) {
    InitOrFail();
    const std::string file = temp / "program";
    test::WriteFile(file, "x");
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const std::string devNumber =
        std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));

    int bus = -1;
    errno = 0;
    EXPECT_FALSE(QueryBusTypeOfFile(file, bus));  // no such block device: cannot be told
    EXPECT_EQ(errno, ENODEV);

    const std::vector<std::pair<std::string, int>> cases = {
        {"sdb/sdb1", BUS_TYPE_USB}, {"sdc", BUS_TYPE_USB}, {"sda/sda1", BUS_TYPE_SATA}};
    for (const auto& [device, expected] : cases) {
        fake.MapDevNumber(devNumber, device);
        bus = -1;
        EXPECT_TRUE(QueryBusTypeOfFile(file, bus)) << device;
        EXPECT_EQ(bus, expected) << device;
    }
    // A loop device over a table image counts as that stick.
    fake.AddLoop("loop5", test::RealPath(imageA), 63 * 512, "7:5");
    fake.MapDevNumber(devNumber, "loop5");
    EXPECT_TRUE(QueryBusTypeOfFile(file, bus));
    EXPECT_EQ(bus, BUS_TYPE_USB);
    // A loop device over a file of the same file system leads back to itself: give up.
    fake.AddLoop("loop6", test::RealPath(file), 0, "7:6");
    fake.MapDevNumber(devNumber, "loop6");
    EXPECT_FALSE(QueryBusTypeOfFile(file, bus));
    EXPECT_FALSE(QueryBusTypeOfFile(temp / "no-such-file", bus));
}

}  // namespace
}  // namespace quvo
