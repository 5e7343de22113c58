/*
 * Checks an undo history that holds one present design with steps behind and ahead of it. The
 * tests push designs, walk back and forth with undo and redo, and compare the design that comes
 * back, or nullopt at either end, where the present one stays as it was. They also pin what
 * changes the steps: a push after an undo drops what could be redone, a design equal to the
 * present one takes no step, the oldest steps fall off at the limit, and reset empties both sides.
 */
#include "session/design_history.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane {
namespace {

FilterDesign design(int n)
{
    return {"[" + std::to_string(n) + "]", "[1, 1]", "1.0"};
}

TEST(DesignHistory, UndoAndRedoWalkTheSteps)
{
    DesignHistory history(design(0));
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.present(), design(0));

    history.push(design(1));
    history.push(design(2));
    EXPECT_EQ(history.undo(), design(1));
    EXPECT_EQ(history.undo(), design(0));
    EXPECT_FALSE(history.can_undo());
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.present(), design(0));
    EXPECT_EQ(history.redo(), design(1));
    EXPECT_EQ(history.redo(), design(2));
    EXPECT_EQ(history.redo(), std::nullopt);
    EXPECT_EQ(history.present(), design(2));
    EXPECT_EQ(history.undo(), design(1));
    EXPECT_TRUE(history.can_redo());
}

TEST(DesignHistory, ANewDesignClearsWhatCouldBeRedone)
{
    DesignHistory history(design(0));
    history.push(design(1));
    history.push(design(2));
    (void)history.undo();
    (void)history.undo();
    history.push(design(7));
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.redo(), std::nullopt);
    EXPECT_EQ(history.present(), design(7));
    EXPECT_EQ(history.undo(), design(0));
    EXPECT_FALSE(history.can_undo());
}

TEST(DesignHistory, TheSameDesignTakesNoStep)
{
    DesignHistory history(design(0));
    history.push(design(1));
    (void)history.undo();
    history.push(design(0));  // the present one: the redo step survives
    EXPECT_EQ(history.undo_steps(), 0u);
    EXPECT_EQ(history.redo(), design(1));
    FilterDesign other_frequency = design(1);
    other_frequency.design_freq_text = "1000";
    // Only the frequency text differs from design(1), which is enough to make a new step.
    history.push(other_frequency);
    EXPECT_EQ(history.undo(), design(1));
}

TEST(DesignHistory, KeepsTheNewestHundredSteps)
{
    DesignHistory history(design(0));
    for (int n = 1; n <= 150; ++n)
        history.push(design(n));
    // The history has seen 151 designs, 0 to 150. With 150 present, the 100 steps behind it are
    // 149 down to 50; 0 to 49 are gone.
    EXPECT_EQ(history.undo_steps(), 100u);
    std::optional<FilterDesign> last;
    for (int n = 149; n >= 50; --n) {
        last = history.undo();
        ASSERT_EQ(last, design(n));
    }
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.present(), design(50));
    EXPECT_EQ(history.redo_steps(), 100u);
    for (int n = 51; n <= 150; ++n)
        ASSERT_EQ(history.redo(), design(n));
    EXPECT_FALSE(history.can_redo());
}

TEST(DesignHistory, ResetForgetsEverything)
{
    // With a limit of 3, five pushes leave 2, 3 and 4 behind the present 5.
    DesignHistory history(design(0), 3);
    for (int n = 1; n <= 5; ++n)
        history.push(design(n));
    EXPECT_EQ(history.undo_steps(), 3u);
    (void)history.undo();
    history.reset(design(9));
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.can_redo());
    EXPECT_EQ(history.present(), design(9));
}

}  // namespace
}  // namespace sorvane
