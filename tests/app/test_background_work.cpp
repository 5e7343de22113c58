// The window's runner of long work and its status-bar sign, without a
// window: results come back on the GUI thread, Cancel returns at once and
// drops the result, a newer job of the same kind supersedes the running
// one, another kind is refused, and no thread outlives the runner.
#include "app/background_work.h"
#include "app/work_indicator.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using sorvane::BackgroundWork;
using sorvane::Progress;
using Kind = sorvane::BackgroundWork::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// Work of `blocks` blocks of one millisecond each, told on its progress;
// counts the threads that are inside it.
BackgroundWork::Work slow_work(int blocks, std::atomic<int>& inside, std::function<void()> commit)
{
    // `inside` is captured by reference and must stay alive until the worker has left. The commit
    // is handed back, not called here: the runner calls it later on the GUI thread, or drops it
    // when the job was cancelled or superseded.
    return [blocks, &inside, commit = std::move(commit)](Progress& progress) -> BackgroundWork::Commit {
        ++inside;
        // The destructor counts the thread out however the job is left, by return or by an
        // exception, so `inside` at 0 means that no worker is in the loop.
        struct Leave {
            std::atomic<int>& inside;
            ~Leave() { --inside; }
        } leave{inside};
        progress.set_stage("Filtering 1:00:00 of audio");
        progress.start(static_cast<std::uint64_t>(blocks));
        for (int b = 0; b < blocks; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Each advance is a point where a cancelled job can stop, so a worker leaves within
            // about one block.
            progress.advance(1);
        }
        return commit;
    };
}

}  // namespace

class BackgroundWorkTest : public QObject {
    Q_OBJECT

private slots:
    void resultComesBackOnTheGuiThread()
    {
        BackgroundWork work;
        std::atomic<int> inside{0};
        QThread* committed_on = nullptr;
        // The spy is set up before the start so that it cannot miss the signal.
        QSignalSpy finished(&work, &BackgroundWork::finished);
        QVERIFY(work.start(Kind::filter, slow_work(5, inside, [&] { committed_on = QThread::currentThread(); })));
        QVERIFY(work.busy());
        QCOMPARE(*work.running(), Kind::filter);
        QVERIFY(finished.wait(5000));
        // The test itself runs on the GUI thread, so its own thread is the one to compare with.
        QCOMPARE(committed_on, QThread::currentThread());
        QVERIFY(!work.busy());
        QCOMPARE(finished.count(), 1);
    }

    void cancelReturnsAtOnceAndCommitsNothing()
    {
        BackgroundWork work;
        std::atomic<int> inside{0};
        bool committed = false;
        // 100000 blocks of at least 1 ms take 100 s or more, so this job can only end through the
        // cancel within the test's time.
        QVERIFY(work.start(Kind::load, slow_work(100000, inside, [&] { committed = true; })));
        // Waits until the worker is in its loop; otherwise the later wait for 0 could pass without
        // a thread having been stopped.
        QTRY_COMPARE(inside.load(), 1);
        QSignalSpy finished(&work, &BackgroundWork::finished);
        QSignalSpy cancelled(&work, &BackgroundWork::cancelled);
        work.cancel();
        // Nothing has processed events since cancel(), so both signals must have been emitted
        // inside that call.
        QCOMPARE(cancelled.count(), 1);
        // At once: no waiting for the worker.
        QVERIFY(!work.busy());
        QVERIFY(work.report().stage.empty());
        QCOMPARE(finished.count(), 1);
        // The worker stops at its next block.
        QTRY_COMPARE_WITH_TIMEOUT(inside.load(), 0, 1000);
        // Leaves time for a late commit to arrive through the event loop before the test says that
        // there was none.
        QTest::qWait(20);
        QVERIFY(!committed);
    }

    void newerJobOfTheSameKindWinsAndOtherKindsAreRefused()
    {
        BackgroundWork work;
        std::atomic<int> inside{0};
        std::vector<int> committed;
        QSignalSpy finished(&work, &BackgroundWork::finished);
        QSignalSpy started(&work, &BackgroundWork::started);
        // Four starts in a row are all accepted, and each replaces the one before, so only the
        // commit of the last, i = 3, may run.
        for (int i = 0; i < 4; ++i)
            QVERIFY(work.start(Kind::filter, slow_work(30, inside, [&committed, i] { committed.push_back(i); })));
        QVERIFY(!work.start(Kind::save, slow_work(1, inside, [&] { committed.push_back(-1); })));
        QCOMPARE(*work.running(), Kind::filter);
        QVERIFY(finished.wait(5000));
        QTest::qWait(50);
        QCOMPARE(committed, std::vector<int>{3});
        // The four jobs count as one stretch of work: one started and one finished signal, not
        // four.
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        // Free again: any kind starts.
        QVERIFY(work.start(Kind::save, slow_work(1, inside, [&] { committed.push_back(-1); })));
        QVERIFY(finished.wait(5000));
        QCOMPARE(committed, (std::vector<int>{3, -1}));
    }

    void failureIsThrownOnTheGuiThread()
    {
        BackgroundWork work;
        QVERIFY(work.start(Kind::report, [](Progress&) -> BackgroundWork::Commit { throw std::logic_error("bug"); }));
        bool thrown = false;
        // The exception leaves the queued call: caught here around the
        // event processing that delivers it.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The deadline ends the loop if the exception never arrives, so the test fails instead of
        // hanging.
        while (work.busy() && Clock::now() < deadline) {
            try {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            } catch (const std::logic_error&) {
                thrown = true;
            }
        }
        QVERIFY(thrown);
        QVERIFY(!work.busy());
    }

    void destroyingTheRunnerLeavesNoThread()
    {
        // Declared outside the block below so that they outlive the runner and can still be read
        // after its destructor.
        std::atomic<int> inside{0};
        bool committed = false;
        {
            BackgroundWork work;
            QVERIFY(work.start(Kind::project, slow_work(100000, inside, [&] { committed = true; })));
            QTRY_COMPARE(inside.load(), 1);
            // ~BackgroundWork cancels and joins.
        }
        // A plain comparison without a retry: the destructor has joined the thread, so the count
        // must already be 0.
        QCOMPARE(inside.load(), 0);
        // Delivers anything still queued, so that a commit left behind by the destroyed runner
        // would show up here.
        QCoreApplication::processEvents();
        QVERIFY(!committed);
    }

    void indicatorShowsAfterAWhileAndCancels()
    {
        QWidget window;
        BackgroundWork work;
        auto* indicator = new sorvane::WorkIndicator(work, window, &window);
        window.show();
        std::atomic<int> inside{0};
        bool committed = false;

        // Short work shows nothing.
        QSignalSpy finished(&work, &BackgroundWork::finished);
        // About 20 ms of work, over before the indicator's delay has passed, so it must not flash
        // up.
        QVERIFY(work.start(Kind::noise, slow_work(20, inside, [&] { committed = true; })));
        QVERIFY(finished.wait(5000));
        QVERIFY(committed);
        QVERIFY(!indicator->isVisible());

        committed = false;
        QVERIFY(work.start(Kind::filter, slow_work(100000, inside, [&] { committed = true; })));
        QTest::qWait(100);
        // Still hidden after 100 ms although the job is running; the next line gives it up to 2 s
        // to appear.
        QVERIFY(!indicator->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(indicator->isVisible(), 2000);
        QVERIFY2(indicator->text().startsWith(QStringLiteral("Filtering 1:00:00 of audio… ")),
                 qPrintable(indicator->text()));
        QVERIFY(indicator->text().endsWith(QStringLiteral(" %")));
        QTest::mouseClick(indicator->cancel_button(), Qt::LeftButton);
        QVERIFY(!work.busy());
        QVERIFY(!indicator->isVisible());

        // Esc cancels too.
        QVERIFY(work.start(Kind::filter, slow_work(100000, inside, [&] { committed = true; })));
        QTRY_VERIFY_WITH_TIMEOUT(indicator->isVisible(), 2000);
        // The key goes to the window, not to the indicator, so Esc works without the focus on the
        // cancel button.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!work.busy());
        // cancel() does not wait for the worker, so this call does; after it the count can be
        // compared without a retry.
        work.wait();
        QCOMPARE(inside.load(), 0);
        QVERIFY(!committed);
    }

    void textGivesStageAndWholePercent()
    {
        // The percentage is cut, not rounded: 0.429 gives 42.9 and shows as 42, so 100 % does not
        // appear before the work is done. A negative fraction shows as 0 %.
        QCOMPARE(sorvane::work_text("Filtering 1:00:00 of audio", 0.429),
                 QStringLiteral("Filtering 1:00:00 of audio… 42 %"));
        QCOMPARE(sorvane::work_text("Saving lecture.wav", 1.0), QStringLiteral("Saving lecture.wav… 100 %"));
        QCOMPARE(sorvane::work_text("Loading a.wav", -1.0), QStringLiteral("Loading a.wav… 0 %"));
    }
};

QTEST_MAIN(BackgroundWorkTest)
#include "test_background_work.moc"
