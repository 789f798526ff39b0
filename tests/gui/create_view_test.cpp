// The create dialog's view on a virtual stick: the controls it binds, the sizes kept in step
// from the edits and the trackbar, and a real create whose worker reports through window
// messages while the view refuses to close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <string>
#include <vector>

#include "StickTestSupport.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/DeviceEvents.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "gui_test_support.h"
#include "pool/RandomPool.h"

namespace quvo::test {
namespace {

using D = CCreateVolumeContainerDlg;

class CreateViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
        SetFatalExitHandler([this](const std::string& message) { m_fatal.push_back(message); });
    }
    void TearDown() override {
        PoolStop(true);
        ForgetStickFacts();
        SetDeviceEventsEnabled(1);
        EXPECT_TRUE(m_fatal.empty()) << m_fatal.front();
    }

    void UseStick(uint64_t usableMb) {
        const std::string image = m_folder.Image("stick.img", LAYOUT_OVERHEAD + usableMb * MB);
        ASSERT_TRUE(UseSticks(m_folder, {{image, "4C530001", false}}));
        ASSERT_NE(GetUSBDiskLetter(), 0);
        g_usbSerial = GetUSBDiskSerial(GetUSBDiskLetter());
    }

    static uint64_t MinimumShareMb() { return GetCurrentAppFileSize() / MB + 3; }

    StickFolder m_folder;
    std::vector<std::string> m_fatal;
};

QString Number(uint64_t value) {
    return QString::number(value);
}

TEST_F(CreateViewTest, EditsAndTheTrackbarKeepTheSizesInStep) {
    UseStick(1000);
    const uint64_t largest = 1000 - MinimumShareMb();
    D dialog;
    ViewScript script;
    script.Then(D::IDD, [&](QDialog& view) {
        auto* total = ControlOf<QLineEdit>(view, D::IDC_TOTAL_SIZE);
        auto* encrypt = ControlOf<QLineEdit>(view, D::IDC_ENCRYPT_SIZE);
        auto* share = ControlOf<QLineEdit>(view, D::IDC_SHARE_SIZE);
        auto* slider = ControlOf<QSlider>(view, D::IDC_SLIDER);
        EXPECT_EQ(total->text(), QStringLiteral("1000"));
        EXPECT_TRUE(total->isReadOnly());
        EXPECT_EQ(encrypt->text(), QStringLiteral("800"));
        EXPECT_EQ(share->text(), QStringLiteral("200"));
        EXPECT_EQ(slider->minimum(), 1);
        EXPECT_EQ(slider->maximum(), static_cast<int>(largest));
        EXPECT_EQ(slider->value(), 800);
        EXPECT_TRUE(ControlOf<QRadioButton>(view, D::IDC_FAT32)->isChecked());
        EXPECT_TRUE(ControlOf<QProgressBar>(view, D::IDC_PROGRESS)->isHidden());

        // Typing a share size moves the encrypt size and the trackbar.
        share->selectAll();
        QTest::keyClicks(share, QStringLiteral("300"));
        EXPECT_EQ(encrypt->text(), QStringLiteral("700"));
        EXPECT_EQ(slider->value(), 700);
        // An encrypt size beyond the largest is cut back.
        encrypt->selectAll();
        QTest::keyClicks(encrypt, QStringLiteral("9999"));
        EXPECT_EQ(encrypt->text(), Number(largest));
        EXPECT_EQ(share->text(), Number(1000 - largest));

        // Moving the trackbar changes nothing until it is let go.
        slider->setSliderDown(true);
        slider->setValue(2);
        EXPECT_EQ(encrypt->text(), Number(largest));
        slider->setSliderDown(false);  // released: below the minimum it snaps to 5 MB
        EXPECT_EQ(encrypt->text(), Number(D::kMinimumEncryptMb));
        EXPECT_EQ(share->text(), Number(1000 - D::kMinimumEncryptMb));
        EXPECT_EQ(slider->value(), static_cast<int>(D::kMinimumEncryptMb));

        ControlOf<QRadioButton>(view, D::IDC_NTFS)->click();
        EXPECT_TRUE(ControlOf<QRadioButton>(view, D::IDC_NTFS)->isChecked());
        EXPECT_FALSE(ControlOf<QRadioButton>(view, D::IDC_FAT32)->isChecked());
        view.reject();
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDCANCEL);
    EXPECT_EQ(dialog.m_encryptMb, D::kMinimumEncryptMb);
}

// What the view showed while the worker ran.
struct WorkingSample {
    std::vector<int> enabled;
    bool progressShown = false;
    int progress = 0;
    bool closeRefused = false;
};

TEST_F(CreateViewTest, ARealCreateReportsProgressAndCannotBeClosedMeanwhile) {
    const uint64_t shareMb = MinimumShareMb() + 4;
    UseStick(shareMb + 64);
    D dialog;
    std::vector<WorkingSample> samples;
    QTimer sampler;
    QDialog* createView = nullptr;
    QObject::connect(&sampler, &QTimer::timeout, [&]() {
        if (createView == nullptr || !dialog.Working() || dialog.Ended() ||
            QApplication::activeModalWidget() != createView) {
            return;
        }
        WorkingSample sample;
        for (const Control& control : dialog.Controls()) {
            QWidget* widget = ControlOf<QWidget>(*createView, control.id);
            if (widget != nullptr && widget->isEnabled()) {
                sample.enabled.push_back(control.id);
            }
        }
        auto* progress = ControlOf<QProgressBar>(*createView, D::IDC_PROGRESS);
        sample.progressShown = !progress->isHidden();
        sample.progress = progress->value();
        createView->close();
        sample.closeRefused = createView->isVisible() && !dialog.Ended();
        samples.push_back(sample);
    });
    sampler.start(2);

    ViewScript script;
    script
        .Then(D::IDD,
              [&](QDialog& view) {
                  createView = &view;
                  auto* share = ControlOf<QLineEdit>(view, D::IDC_SHARE_SIZE);
                  share->selectAll();
                  QTest::keyClicks(share, Number(shareMb));
                  Click(view, IDOK);
              })
        .Then(CConfirmationDlg::IDD, [](QDialog& view) { Click(view, CConfirmationDlg::IDC_YES); })
        .Then(
            CPwdInputDlg::IDD,
            [](QDialog& view) {
                for (const int id : {CPwdInputDlg::IDC_PASSWORD, CPwdInputDlg::IDC_CONFIRMATION}) {
                    QTest::keyClicks(ControlOf<QLineEdit>(view, id),
                                     QStringLiteral("stick password"));
                }
                QTest::keyClicks(ControlOf<QLineEdit>(view, CPwdInputDlg::IDC_REMINDER),
                                 QStringLiteral("hint"));
                Click(view, IDOK);
            })
        .Then(CInformationDlg::IDD, [](QDialog& view) { Click(view, CInformationDlg::IDC_OK); });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
    sampler.stop();
    EXPECT_EQ(dialog.m_reminder.View(), L"hint");

    ASSERT_FALSE(samples.empty()) << "the worker ended before the view was looked at";
    int last = 0;
    for (const WorkingSample& sample : samples) {
        EXPECT_EQ(sample.enabled, std::vector<int>{D::IDC_HINT});
        EXPECT_TRUE(sample.progressShown);
        EXPECT_TRUE(sample.closeRefused);
        EXPECT_GE(sample.progress, last);
        last = sample.progress;
    }
}

}  // namespace
}  // namespace quvo::test
