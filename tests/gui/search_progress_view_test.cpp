// The search's progress view: it follows the worker's figures, its Cancel stops the worker
// within a second, and it closes by itself when the worker ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "dialogs/SearchProgress.h"
#include "gui_test_support.h"

namespace quvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Work that reports half of its candidates done and runs until cancelled or `limit`.
CSearchProgress::Work HalfDoneWork(std::chrono::milliseconds limit, bool& cancelled) {
    return [limit, &cancelled](const std::atomic<bool>& cancel,
                               const CSearchProgress::Report& report) {
        report({200, 100, 7, 12});
        const Clock::time_point start = Clock::now();
        while (!cancel.load() && Clock::now() - start < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancelled = cancel.load();
    };
}

QProgressDialog* ShownView() {
    return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
}

TEST(SearchProgressViewTest, ShowsTheFiguresAndCancelStopsTheSearchWithinASecond) {
    GuiFrontEnd();
    bool cancelled = false;
    CSearchProgress search(HalfDoneWork(std::chrono::seconds(20), cancelled));
    int value = -1;
    QString label;
    Clock::time_point pressed{};
    QTimer press;
    press.setSingleShot(true);
    QObject::connect(&press, &QTimer::timeout, [&] {
        QProgressDialog* view = ShownView();
        ASSERT_NE(view, nullptr);
        value = view->value();
        label = view->labelText();
        pressed = Clock::now();
        QPushButton* cancel = view->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    press.start(400);
    search.Run();
    const auto took = Clock::now() - pressed;
    EXPECT_TRUE(cancelled);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(value, 50);
    EXPECT_TRUE(label.contains(QStringLiteral("50% searched"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("7 headers tried"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("about 12 s left"))) << label.toStdString();
    EXPECT_EQ(ShownView(), nullptr);
}

// The close signals reject every open dialog: the search must stop with its view.
TEST(SearchProgressViewTest, ARejectedViewCancelsTheSearch) {
    GuiFrontEnd();
    bool cancelled = false;
    CSearchProgress search(HalfDoneWork(std::chrono::seconds(20), cancelled));
    QTimer reject;
    reject.setSingleShot(true);
    QObject::connect(&reject, &QTimer::timeout, [] {
        QProgressDialog* view = ShownView();
        ASSERT_NE(view, nullptr);
        view->reject();
    });
    reject.start(300);
    const Clock::time_point start = Clock::now();
    search.Run();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(SearchProgressViewTest, TheViewClosesWhenTheSearchEnds) {
    GuiFrontEnd();
    bool cancelled = true;
    CSearchProgress search(HalfDoneWork(std::chrono::milliseconds(300), cancelled));
    search.Run();
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(search.Finished());
    EXPECT_EQ(ShownView(), nullptr);
}

}  // namespace
}  // namespace quvo::test
