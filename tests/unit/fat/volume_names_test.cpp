#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "FatFsTestSupport.h"

// Names and directories: long names in UTF-8, case, 8.3 aliases, directories that span
// clusters, and the rules of rename and removal.
namespace quvo::test {
namespace {

class VolumeNamesTest : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.valid());
        m_image = std::make_unique<FatImage>(m_dir.File("volume.img"), GetParam().sectors);
        ASSERT_TRUE(m_image->valid());
        ASSERT_TRUE(MountImage(*m_image, m_volume));
    }

    void Remount() {
        ASSERT_EQ(m_volume->Unmount(), 0);
        ASSERT_TRUE(MountImage(*m_image, m_volume));
    }

    // The short entries of a subdirectory, read from the image.
    std::map<std::string, uint32_t> ShortNamesIn(const std::string& path) {
        const uint32_t cluster = ShortEntries(RootBytes())[DirectoryShortName(path)];
        EXPECT_NE(cluster, 0u);
        return ShortEntries(m_image->ReadChain(cluster));
    }

    std::vector<uint8_t> RootBytes() {
        if (m_image->layout().fatType == 32) {
            return m_image->ReadChain(2);
        }
        return m_image->Read(m_image->RootOffset(), m_image->layout().rootDirectorySize);
    }

    static std::string DirectoryShortName(const std::string& path) {
        std::string name = path.substr(1);
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        return name + std::string(11 - name.size(), ' ');
    }

    TempDir m_dir;
    std::unique_ptr<FatImage> m_image;
    Mounted m_volume;
};

TEST_P(VolumeNamesTest, LongNamesKeepEveryCharacterAcrossRemount) {
    const std::vector<std::string> names = {
        "Ünïcödé файл 日本語.txt",
        "emoji 😀 pair.bin",
        "a name of exactly twenty six.c",
        std::string(255, 'n'),
        " leading blank",
        "dots.in.the.middle.tar.gz",
        "UPPER.TXT",
        "lower.txt",
        "MiXeD.TxT",
        "+plus,comma;semi=eq[1].txt",
    };
    ASSERT_EQ(m_volume->MakeDirectory("/d"), 0);
    for (const std::string& name : names) {
        ASSERT_EQ(PutFile(*m_volume.volume, "/d/" + name, name), 0) << name;
    }
    Remount();
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Names(*m_volume.volume, "/d"), sorted);
    for (const std::string& name : names) {
        std::string stored;
        ASSERT_EQ(GetFile(*m_volume.volume, "/d/" + name, stored), 0) << name;
        EXPECT_EQ(stored, name);
    }
    // An upper-case 8.3 name needs no long-name entry; the others do.
    const std::map<std::string, uint32_t> shortNames = ShortNamesIn("/d");
    EXPECT_EQ(shortNames.count("UPPER   TXT"), 1u);
    EXPECT_EQ(shortNames.count("LOWER   TXT"), 1u);
    // Characters a short name cannot hold become '_'; the name part ends at the first dot,
    // the extension starts after the last.
    EXPECT_EQ(shortNames.count("_PLUS_~1TXT"), 1u);
    EXPECT_EQ(shortNames.count("DOTS~1  GZ "), 1u);
}

TEST_P(VolumeNamesTest, NamesThatFatCannotHoldAreRefused) {
    fat::FileHandle handle = 0;
    struct Case {
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {"a:b", -EINVAL},          {"what?", -EINVAL},     {"star*", -EINVAL},
        {"quote\"", -EINVAL},      {"pipe|", -EINVAL},     {"back\\slash", -EINVAL},
        {"lt<", -EINVAL},          {"gt>", -EINVAL},       {"tab\t", -EINVAL},
        {"trailing.", -EINVAL},    {"trailing ", -EINVAL}, {std::string(256, 'x'), -ENAMETOOLONG},
        {"bad\xC3(utf8", -EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_volume->Create("/" + c.name, O_WRONLY, handle), c.expected);
        EXPECT_EQ(m_volume->MakeDirectory("/" + c.name), c.expected);
    }
    EXPECT_TRUE(Names(*m_volume.volume, "/").empty());
}

TEST_P(VolumeNamesTest, NamesDifferingInCaseAreOneFileWhoseCaseIsKept) {
    ASSERT_EQ(PutFile(*m_volume.volume, "/Report.Txt", "first"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/REPORT.TXT", "second"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/Été.txt", "accent"), 0);
    std::string stored;
    ASSERT_EQ(GetFile(*m_volume.volume, "/report.txt", stored), 0);
    EXPECT_EQ(stored, "second");
    ASSERT_EQ(GetFile(*m_volume.volume, "/éTÉ.TXT", stored), 0);
    EXPECT_EQ(stored, "accent");
    EXPECT_EQ(Names(*m_volume.volume, "/"), (std::vector<std::string>{"Report.Txt", "Été.txt"}));

    fat::FileHandle handle = 0;
    EXPECT_EQ(m_volume->Create("/rePORT.txt", O_WRONLY | O_EXCL, handle), -EEXIST);
    EXPECT_EQ(m_volume->MakeDirectory("/REPORT.txt"), -EEXIST);
    ASSERT_EQ(m_volume->MakeDirectory("/Folder"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/FOLDER/inside", "x"), 0);

    // Renaming to another case of the same name changes only the stored case.
    ASSERT_EQ(m_volume->Rename("/report.TXT", "/REPORT.txt", 0), 0);
    ASSERT_EQ(m_volume->Rename("/folder", "/FoLdEr", 0), 0);
    Remount();
    EXPECT_EQ(Names(*m_volume.volume, "/"),
              (std::vector<std::string>{"FoLdEr", "REPORT.txt", "Été.txt"}));
    ASSERT_EQ(GetFile(*m_volume.volume, "/report.txt", stored), 0);
    EXPECT_EQ(stored, "second");
    ASSERT_EQ(GetFile(*m_volume.volume, "/folder/INSIDE", stored), 0);
    EXPECT_EQ(stored, "x");
}

TEST_P(VolumeNamesTest, ShortNameCollisionsTakeNumericTailsThenHashes) {
    ASSERT_EQ(m_volume->MakeDirectory("/c"), 0);
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "/c/Long File Name " + std::to_string(i) + ".txt";
        ASSERT_EQ(PutFile(*m_volume.volume, name, std::to_string(i)), 0);
    }
    std::map<std::string, uint32_t> shortNames = ShortNamesIn("/c");
    ASSERT_EQ(shortNames.size(), 9u);  // with "." and ".."
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(shortNames.count("LONGFI~" + std::to_string(i) + "TXT"), 1u) << i;
    }
    // From the fifth on: two letters, four hex digits of a hash of the long name, "~1".
    size_t hashed = 0;
    for (const auto& [name, cluster] : shortNames) {
        if (name.rfind("LO", 0) == 0 && name.rfind("LONGFI~", 0) != 0) {
            EXPECT_TRUE(std::all_of(name.begin() + 2, name.begin() + 6, ::isxdigit)) << name;
            EXPECT_EQ(name.substr(6), "~1TXT") << name;
            ++hashed;
        }
    }
    EXPECT_EQ(hashed, 3u);
    // Each alias leads to its own file, as a long name does.
    std::string stored;
    ASSERT_EQ(GetFile(*m_volume.volume, "/c/longfi~2.txt", stored), 0);
    EXPECT_EQ(stored, "2");

    // A freed alias is taken again by the next name that needs it.
    ASSERT_EQ(m_volume->Unlink("/c/Long File Name 1.txt"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/c/Long File Name 8.txt", "8"), 0);
    ASSERT_EQ(GetFile(*m_volume.volume, "/c/LONGFI~1.TXT", stored), 0);
    EXPECT_EQ(stored, "8");
}

TEST_P(VolumeNamesTest, DirectoryLargerThanOneClusterListsEveryEntry) {
    ASSERT_EQ(m_volume->MakeDirectory("/many"), 0);
    // Each name takes three slots (two long-name parts and the short entry).
    const uint32_t slotsPerCluster = m_image->clusterBytes() / 32;
    const int count = static_cast<int>(slotsPerCluster) + 20;
    std::set<std::string> expected;
    for (int i = 0; i < count; ++i) {
        const std::string name = "entry number " + std::to_string(i) + " of many.dat";
        ASSERT_EQ(PutFile(*m_volume.volume, "/many/" + name, std::to_string(i)), 0) << name;
        expected.insert(name);
    }
    Remount();
    const std::vector<std::string> names = Names(*m_volume.volume, "/many");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    fat::FileAttributes attributes;
    ASSERT_EQ(m_volume->GetAttributes("/many", attributes), 0);
    EXPECT_GE(attributes.size, uint64_t{3} * m_image->clusterBytes());
    std::string stored;
    ASSERT_EQ(GetFile(*m_volume.volume,
                      "/many/entry number " + std::to_string(count - 1) + " of many.dat", stored),
              0);
    EXPECT_EQ(stored, std::to_string(count - 1));

    // Removing them all leaves a directory that rmdir accepts.
    for (const std::string& name : expected) {
        ASSERT_EQ(m_volume->Unlink("/many/" + name), 0);
    }
    EXPECT_EQ(m_volume->RemoveDirectory("/many"), 0);
}

TEST_P(VolumeNamesTest, FixedRootDirectoryFillsUp) {
    if (GetParam().fatType == 32) {
        GTEST_SKIP() << "the FAT32 root directory grows like any other";
    }
    // 512 slots: 512 upper-case 8.3 names, one slot each.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(m_volume->MakeDirectory("/D" + std::to_string(i)), 0) << i;
    }
    EXPECT_EQ(m_volume->MakeDirectory("/D512"), -ENOSPC);
    fat::FileHandle handle = 0;
    EXPECT_EQ(m_volume->Create("/F", O_WRONLY, handle), -ENOSPC);
    ASSERT_EQ(m_volume->RemoveDirectory("/D7"), 0);
    EXPECT_EQ(m_volume->MakeDirectory("/D512"), 0);
}

TEST_P(VolumeNamesTest, DirectoriesHoldDotEntriesAndRemoveOnlyWhenEmpty) {
    ASSERT_EQ(m_volume->MakeDirectory("/outer"), 0);
    ASSERT_EQ(m_volume->MakeDirectory("/outer/inner"), 0);
    EXPECT_EQ(m_volume->MakeDirectory("/outer"), -EEXIST);
    EXPECT_EQ(m_volume->MakeDirectory("/nowhere/x"), -ENOENT);
    EXPECT_TRUE(Names(*m_volume.volume, "/outer/inner").empty());

    // "." names the directory itself, ".." its parent (0 for the root).
    const std::map<std::string, uint32_t> outer = ShortNamesIn("/outer");
    const uint32_t outerCluster = ShortEntries(RootBytes())["OUTER      "];
    EXPECT_EQ(outer.at(".          "), outerCluster);
    EXPECT_EQ(outer.at("..         "), 0u);
    const uint32_t innerCluster = outer.at("INNER      ");
    const auto inner = ShortEntries(m_image->Read(m_image->ClusterOffset(innerCluster), 64));
    EXPECT_EQ(inner.at(".          "), innerCluster);
    EXPECT_EQ(inner.at("..         "), outerCluster);

    EXPECT_EQ(m_volume->RemoveDirectory("/outer"), -ENOTEMPTY);
    EXPECT_EQ(m_volume->RemoveDirectory("/"), -EBUSY);
    EXPECT_EQ(m_volume->Unlink("/outer"), -EISDIR);
    ASSERT_EQ(PutFile(*m_volume.volume, "/file", ""), 0);
    EXPECT_EQ(m_volume->RemoveDirectory("/file"), -ENOTDIR);
    std::vector<fat::DirectoryEntry> entries;
    EXPECT_EQ(m_volume->ReadDirectory("/file", entries), -ENOTDIR);
    ASSERT_EQ(m_volume->RemoveDirectory("/outer/inner"), 0);
    ASSERT_EQ(m_volume->RemoveDirectory("/outer"), 0);
    EXPECT_EQ(Names(*m_volume.volume, "/"), std::vector<std::string>{"file"});
}

TEST_P(VolumeNamesTest, RenameMovesReplacesAndRefusesWhatPosixRefuses) {
    ASSERT_EQ(m_volume->MakeDirectory("/a"), 0);
    ASSERT_EQ(m_volume->MakeDirectory("/a/b"), 0);
    ASSERT_EQ(m_volume->MakeDirectory("/empty"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/a/b/deep.txt", "deep"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/one", "1"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/two", "2"), 0);

    struct Case {
        const char* from;
        const char* to;
        unsigned flags;
        int expected;
    };
    const Case refused[] = {
        {"/a", "/a/b/c", 0, -EINVAL},  // into its own subtree
        {"/a", "/a/x", 0, -EINVAL},    // into itself
        {"/missing", "/x", 0, -ENOENT},
        {"/one", "/missing/x", 0, -ENOENT},
        {"/one", "/two/x", 0, -ENOTDIR},
        {"/one", "/a", 0, -EISDIR},       // a file onto a directory
        {"/empty", "/two", 0, -ENOTDIR},  // a directory onto a file
        {"/empty", "/a", 0, -ENOTEMPTY},  // onto a directory that is not empty
        {"/one", "/two", fat::kRenameNoReplace, -EEXIST},
        {"/one", "/bad:name", 0, -EINVAL},
        {"/one", "/x", 4, -EINVAL},  // flags we do not support
        {"/", "/x", 0, -EBUSY},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(m_volume->Rename(c.from, c.to, c.flags), c.expected);
    }

    // A file replaces a file; a directory replaces an empty directory and moves its subtree.
    ASSERT_EQ(m_volume->Rename("/one", "/two", 0), 0);
    ASSERT_EQ(m_volume->Rename("/a", "/empty", 0), 0);
    ASSERT_EQ(m_volume->Rename("/empty/b", "/b moved", 0), 0);
    ASSERT_EQ(m_volume->Rename("/two", "/b moved/two", 0), 0);
    EXPECT_EQ(m_volume->Rename("/b moved/two", "/b moved/two", 0), 0);
    Remount();
    EXPECT_EQ(Names(*m_volume.volume, "/"), (std::vector<std::string>{"b moved", "empty"}));
    EXPECT_TRUE(Names(*m_volume.volume, "/empty").empty());
    EXPECT_EQ(Names(*m_volume.volume, "/b moved"), (std::vector<std::string>{"deep.txt", "two"}));
    std::string stored;
    ASSERT_EQ(GetFile(*m_volume.volume, "/b moved/two", stored), 0);
    EXPECT_EQ(stored, "1");
    // The moved directory's ".." names its new parent, the root.
    const auto moved = ShortEntries(RootBytes());
    uint32_t movedCluster = 0;
    for (const auto& [name, cluster] : moved) {
        if (name.rfind("BMOVED", 0) == 0) {
            movedCluster = cluster;
        }
    }
    ASSERT_NE(movedCluster, 0u);
    const auto dots = ShortEntries(m_image->Read(m_image->ClusterOffset(movedCluster), 64));
    EXPECT_EQ(dots.at("..         "), 0u);
}

// Names written by other systems that no listing could show: the entry is listed under its
// short name, or with U+FFFD for what cannot be shown, and reads, renames and removes by it;
// the rest of the directory is untouched.
TEST_P(VolumeNamesTest, EntriesWithNamesNoListingCanShowStayListedAndReadable) {
    struct Case {
        const char* created;
        // Patches the slots of the entry's short entry and the long-name part before it.
        void (*patch)(uint8_t* shortEntry, uint8_t* lastLongPart);
        const char* listed;
    };
    const Case cases[] = {
        {"PLAIN.TXT", [](uint8_t* e, uint8_t*) { e[1] = '/'; }, "P\uFFFDAIN.TXT"},
        {"ZERO.TXT", [](uint8_t* e, uint8_t*) { e[1] = 0; }, "Z\uFFFDRO.TXT"},
        // Blank name and an extension of one dot: "..".
        {"DOTDOT.X", [](uint8_t* e, uint8_t*) { std::copy_n("        .  ", 11, e); }, "\uFFFD"},
        {"long slash name.txt", [](uint8_t*, uint8_t* l) { l[3] = '/'; }, "LONGSL~1.TXT"},
        {"long surrogate.txt", [](uint8_t*, uint8_t* l) { l[3] = 0x00, l[4] = 0xD8; },
         "LONGSU~1.TXT"},
        {"dots name.txt", [](uint8_t*, uint8_t* l) { l[1] = '.', l[2] = 0, l[3] = 0, l[4] = 0; },
         "DOTSNA~1.TXT"},
    };
    ASSERT_EQ(m_volume->MakeDirectory("/d"), 0);
    ASSERT_EQ(PutFile(*m_volume.volume, "/d/kept.txt", "kept"), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(PutFile(*m_volume.volume, std::string("/d/") + c.created, c.created), 0);
    }
    ASSERT_EQ(m_volume->Unmount(), 0);

    const uint32_t cluster = ShortEntries(RootBytes())[DirectoryShortName("/d")];
    ASSERT_NE(cluster, 0u);
    const uint64_t offset = m_image->ClusterOffset(cluster);
    std::vector<uint8_t> slots = m_image->Read(offset, m_image->clusterBytes());
    // The short entries in creation order, after ".", ".." and kept.txt.
    std::vector<size_t> shortSlots;
    for (size_t at = 0; at + 32 <= slots.size() && slots[at] != 0; at += 32) {
        if (slots[at] != '.' && (slots[at + 11] & 0x3F) != 0x0F) {
            shortSlots.push_back(at);
        }
    }
    ASSERT_EQ(shortSlots.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t at = shortSlots[i + 1];
        cases[i].patch(&slots[at],
                       (slots[at - 32 + 11] & 0x3F) == 0x0F ? &slots[at - 32] : nullptr);
    }
    m_image->Write(offset, slots);
    ASSERT_TRUE(MountImage(*m_image, m_volume));

    std::vector<std::string> expected = {"kept.txt"};
    for (const Case& c : cases) {
        expected.emplace_back(c.listed);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(*m_volume.volume, "/d"), expected);
    std::string stored;
    ASSERT_EQ(GetFile(*m_volume.volume, "/d/kept.txt", stored), 0);
    EXPECT_EQ(stored, "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        const std::string path = std::string("/d/") + c.listed;
        ASSERT_EQ(GetFile(*m_volume.volume, path, stored), 0);
        EXPECT_EQ(stored, c.created);
    }
    EXPECT_EQ(m_volume->Rename("/d/LONGSL~1.TXT", "/d/renamed.txt", 0), 0);
    ASSERT_EQ(GetFile(*m_volume.volume, "/d/renamed.txt", stored), 0);
    EXPECT_EQ(stored, "long slash name.txt");
    EXPECT_EQ(m_volume->Unlink("/d/P\uFFFDAIN.TXT"), 0);
    EXPECT_EQ(Names(*m_volume.volume, "/d").size(), expected.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Types, VolumeNamesTest, ::testing::ValuesIn(kFatKinds), KindName);

}  // namespace
}  // namespace quvo::test
