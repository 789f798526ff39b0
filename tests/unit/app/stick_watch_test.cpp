// The stick watch's three events on a fake system: D: an image whose share partition is
// mounted at two places through a loop device, E: an image that nobody mounted.
#include "app/StickWatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/DriveTable.h"
#include "platform_test_support.h"

namespace quvo {
namespace {

using test::FakeSystem;
using test::Stick;
using test::TempDir;

struct Paths {
    FakeSystem& fake;
    std::string imageD;
    std::string imageE;
};

struct WatchCase {
    const char* name;
    char watched;
    std::function<void(Paths&)> change;
    bool handleRemoved;
    bool volumeDismounted;
    bool diskRemoved;
    bool wakes;  // the window is woken at once (the fake mount table is a plain file: it is not)
};

// True when `fd` becomes readable within `milliseconds`.
bool Readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) == 1 && (entry.revents & POLLIN) != 0;
}

class StickWatchTest : public ::testing::TestWithParam<WatchCase> {
  protected:
    StickWatchTest() : fake(temp.path()) {
        test::MakeImage(imageD, 1024 * 1024);
        test::WriteMbr(imageD, 0x06, 63, 1000);
        test::MakeImage(imageE, 1024 * 1024);
        test::WriteMbr(imageE, 0x06, 63, 1000);
        fake.AddLoop("loop4", test::RealPath(imageD), 63 * 512, "7:4");
        fake.AddMount("7:4", fake.devRoot + "/loop4", "/mnt/share");
        fake.AddMount("7:4", fake.devRoot + "/loop4", "/mnt/share-again");
    }

    TempDir temp;
    FakeSystem fake;
    std::string imageD = temp / "d.img";
    std::string imageE = temp / "e.img";
};

TEST_P(StickWatchTest, TellsTheEventsApart) {
    const WatchCase& param = GetParam();
    std::string error;
    ASSERT_TRUE(InitDriveTable(fake.Settings({Stick(imageD), Stick(imageE)}), error)) << error;
    StickWatch watch;
    ASSERT_TRUE(watch.Start(param.watched));
    watch.WatchDisks();
    EXPECT_FALSE(watch.HandleRemoved());
    EXPECT_FALSE(watch.VolumeDismounted());
    EXPECT_FALSE(watch.DiskRemoved());
    ASSERT_GE(watch.EventDescriptor(), 0);
    watch.ConsumeEvents();

    Paths paths{fake, imageD, imageE};
    param.change(paths);
    if (param.wakes) {
        EXPECT_TRUE(Readable(watch.EventDescriptor(), 2000));
    }
    EXPECT_EQ(watch.HandleRemoved(), param.handleRemoved);
    EXPECT_EQ(watch.VolumeDismounted(), param.volumeDismounted);
    EXPECT_EQ(watch.DiskRemoved(), param.diskRemoved);

    // A stopped watch reports nothing of its own stick.
    watch.Stop();
    EXPECT_FALSE(watch.HandleRemoved());
    EXPECT_FALSE(watch.VolumeDismounted());
}

void UnmountAll(Paths& paths) {
    paths.fake.ClearMounts();
}

void UnmountOnce(Paths& paths) {
    paths.fake.ClearMounts();
    paths.fake.AddMount("7:4", paths.fake.devRoot + "/loop4", "/mnt/share-again");
}

void MountElsewhere(Paths& paths) {
    // Unmounted from both of its places and mounted at a new one: it was dismounted.
    paths.fake.ClearMounts();
    paths.fake.AddMount("7:4", paths.fake.devRoot + "/loop4", "/media/user/STICK");
}

void UnlinkD(Paths& paths) {
    ASSERT_EQ(::unlink(paths.imageD.c_str()), 0);
}

void MoveE(Paths& paths) {
    ASSERT_EQ(std::rename(paths.imageE.c_str(), (paths.imageE + ".moved").c_str()), 0);
}

std::string CaseName(const ::testing::TestParamInfo<WatchCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Events, StickWatchTest,
    ::testing::Values(
        WatchCase{"ShareUnmounted", 'D', UnmountAll, false, true, false, false},
        WatchCase{"ShareStillMountedOnce", 'D', UnmountOnce, false, false, false, false},
        WatchCase{"ShareMovedElsewhere", 'D', MountElsewhere, false, true, false, false},
        WatchCase{"UnmountedShareGivesNoDismount", 'E', UnmountAll, false, false, false, false},
        WatchCase{"HeldImageUnlinked", 'D', UnlinkD, true, false, true, true},
        WatchCase{"OtherImageMoved", 'D', MoveE, false, false, true, true}),
    CaseName);

}  // namespace
}  // namespace quvo
