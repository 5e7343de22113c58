/*
 * Follows a Progress through stages, over-counting and cancellation, with a listener that records
 * or reacts to what it is told, and checks clock_time, which writes seconds as clock text.
 */
#include "base/progress.h"
#include "base/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

TEST(Progress, CountsStagesAndStopsOnceCancelledFromAnyThread)
{
    std::vector<double> told;
    Progress progress([&told](const Progress& p) { told.push_back(p.fraction()); });
    EXPECT_EQ(progress.report().fraction, 0.0) << "before any stage";
    progress.set_stage("Filtering 1:00:00 of audio");
    progress.start(4);
    progress.advance(1);
    progress.advance(2);
    EXPECT_EQ(progress.report().stage, "Filtering 1:00:00 of audio");
    EXPECT_EQ(progress.report().fraction, 0.75);
    // This makes 3 + 5 steps of 4, and the fraction stops at 1.
    progress.advance(5);
    EXPECT_EQ(progress.fraction(), 1.0) << "more than the total counts as all";
    progress.start(10);
    EXPECT_EQ(progress.fraction(), 0.0) << "a new stage starts from nothing";
    // One entry for each start and advance so far; set_stage and reading the fraction tell the
    // listener nothing.
    EXPECT_EQ(told, (std::vector<double>{0.0, 0.25, 0.75, 1.0, 0.0}));

    // The join makes sure the cancel is done before the checks; the exceptions then rise in the
    // thread that reports, not in the one that cancelled.
    std::thread([&progress] { progress.cancel(); }).join();
    EXPECT_TRUE(progress.cancelled());
    EXPECT_THROW(progress.advance(1), Cancelled);
    EXPECT_THROW(progress.start(1), Cancelled);
    EXPECT_THROW(progress.check(), Cancelled);
    EXPECT_THROW(progress.set_stage("Saving"), Cancelled);
    // A null progress is none: nothing to count, nothing to stop.
    EXPECT_NO_THROW(advance_progress(nullptr, 1));
    EXPECT_NO_THROW(check_progress(nullptr));
}

TEST(Progress, ListenerMayCancelAtTheReportItIsToldOf)
{
    // The listener gets only a const reference, so it cancels through this pointer, which must be
    // set before a report reaches 0.5. Here that is step 1 of 2, and the same advance throws.
    Progress* self = nullptr;
    Progress progress([&self](const Progress& p) {
        if (p.fraction() >= 0.5)
            self->cancel();
    });
    self = &progress;
    progress.start(2);
    EXPECT_THROW(progress.advance(1), Cancelled);
}

TEST(ClockTime, ShowsMinutesAndHoursAsAClockDoes)
{
    // Fractions of a second are dropped; 43387 = 12 * 3600 + 3 * 60 + 7.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0:00"},       {42.9, "0:42"},      {180.0, "3:00"},  {3599.5, "59:59"},
                 {3600.0, "1:00:00"}, {43387.0, "12:03:07"}, {-5.0, "0:00"}, {std::nan(""), "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(clock_time(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace sorvane
