/*
 * Drives the pole-zero plot with synthetic mouse and key events, and the exact-value dialog with a
 * timer, and checks the filters that come out. A plot test sets a filter, turns roots into pixels
 * through the plot's own axes, presses, moves and releases there, then compares the emitted
 * coefficients and the plot's root form with the pointer position mapped back by s_at(). Signal
 * spies separate the live drag frames (filter_dragged) from the applied result (filter_released).
 * Each plot test gets a fresh widget, warning list and value prompt, so none depends on another.
 * Coefficients run from the highest power down, so back() is the constant term.
 */
#include "app/dialogs.h"
#include "app/pole_zero/pole_zero_plot.h"
#include "dsp/pole_zero.h"

#include <qcustomplot.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <complex>

using namespace sorvane;

namespace {

// Roots of an emitted filter, upper members of pairs and real roots only.
std::vector<Complex> upper_poles(const AnalogFilter& h)
{
    std::vector<Complex> out;
    // A real root has an imaginary part of 0 and passes the test, so one pair and one real pole
    // give two entries, not three.
    for (const Complex& p : poles(h))
        if (p.imag() >= 0.0)
            out.push_back(p);
    return out;
}

// The tolerance is relative to b but never tighter than for magnitude 1: with tol 1e-9, roots near
// 0.05 may differ by 1e-9, and roots near 400 by 4e-7.
bool near(Complex a, Complex b, double tol)
{
    return std::abs(a - b) <= tol * std::max(1.0, std::abs(b));
}

// The filter is the signal's first argument. The spy must already hold an emission, because last()
// needs a non-empty list.
AnalogFilter last_filter(const QSignalSpy& spy)
{
    return spy.last().at(0).value<AnalogFilter>();
}

// Sends a move with the left button reported as held, which is what a drag needs. The button
// argument is NoButton because a move is not caused by a button. sendEvent() delivers at once, so
// the plot has handled the move on return.
void move_to(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                      Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test slot; the other private slots are the
// tests.
class PoleZeroPlotTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PoleZeroPlot> plot;
    // Filled by the sink set in init(), which captures this; a test reads it to see that an edit
    // was refused with a message.
    QStringList warnings;

private slots:
    // The window must be exposed at its fixed size before a test turns coordinates into pixels.
    // The prompt answers nothing, as Cancel would, until a test sets its own.
    void init()
    {
        plot = std::make_unique<PoleZeroPlot>();
        plot->resize(1000, 600);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
        warnings.clear();
        plot->set_warning_sink([this](const QString& message) { warnings << message; });
        plot->set_value_prompt([](const QString&, Complex) { return std::optional<Complex>(); });
    }

    void cleanup() { plot.reset(); }

    // Dragging one member of a pair moves both; the emitted H keeps H(0) and
    // the numerator box.
    void dragMovesAPairWithItsConjugate()
    {
        // The poles are -0.05 ± j0.99875, and H(0) = 1/1.
        plot->set_filter({{1}, {1, 0.1, 1}});
        plot->replot_now();
        QSignalSpy dragged(plot.get(), &PoleZeroPlot::filter_dragged);
        QSignalSpy released(plot.get(), &PoleZeroPlot::filter_released);
        QWidget* s = plot->s_plane();
        // The form stores the pair once, by its upper member, so the lower one is drawn at -imag.
        const Complex pair = plot->form()->den.roots[0].value;
        // Grab the lower member, two pixels right of its centre.
        const QPointF lower(plot->s_plane()->xAxis->coordToPixel(pair.real()),
                            plot->s_plane()->yAxis->coordToPixel(-pair.imag()));
        // Rounding to whole pixels shifts the press a little more, so the true grab offset is
        // lower - press and not exactly two pixels.
        const QPoint press = (lower + QPointF(2, 0)).toPoint();
        QTest::mousePress(s, Qt::LeftButton, {}, press);
        // Two moves give two drag frames, and the release adds none. Pixel y grows downwards, so
        // +60 in all takes the lower member further from the real axis.
        move_to(s, press + QPoint(-40, 30));
        const QPoint end = press + QPoint(-80, 60);
        move_to(s, end);
        QTest::mouseRelease(s, Qt::LeftButton, {}, end);

        QCOMPARE(dragged.count(), 2);
        QCOMPARE(released.count(), 1);
        const AnalogFilter h = last_filter(released);
        // The release must apply just what the last drag frame showed.
        QCOMPARE(last_filter(dragged).den, h.den);
        QCOMPARE(h.num, std::vector<double>{1});
        QCOMPARE(h.den.size(), 3u);
        // With the numerator still {1}, H(0) stays 1 only if the whole denominator is rescaled:
        // for a pair at p it becomes (s² - 2 Re(p) s + |p|²) / |p|².
        QCOMPARE(h.den.back(), 1.0);  // H(0) = 1 kept
        // The grabbed member stays under the pointer (less the grab offset);
        // its conjugate mirrors it.
        const Complex grabbed = plot->s_at(QPointF(end) + (lower - QPointF(press)));
        QVERIFY(grabbed.imag() < 0.0);
        const std::vector<Complex> roots = poles(h);
        QCOMPARE(roots.size(), 2u);
        QVERIFY(near(roots[0], std::conj(roots[1]), 1e-12));
        QVERIFY(near(roots[0], grabbed, 1e-9) || near(roots[1], grabbed, 1e-9));
        // The form holds the root as it was placed, while poles(h) works back from coefficients
        // and needs the tolerances above.
        QCOMPARE(plot->form()->den.roots[0].value, std::conj(grabbed));
    }

    void realRootStaysOnTheAxisUnlessShiftIsHeld()
    {
        plot->set_filter({{2}, {1, 3, 2}});  // poles -2 and -1
        plot->replot_now();
        QSignalSpy released(plot.get(), &PoleZeroPlot::filter_released);
        QWidget* s = plot->s_plane();
        const RootRef pole_at_minus_1{RootKind::pole, 1};
        // A RootRef index follows the order of the form's roots, so first make sure that index 1
        // is the pole at -1 and not the one at -2.
        QVERIFY(std::abs(plot->form()->den.roots[1].value - Complex(-1, 0)) < 1e-12);

        // The root keeps its offset from the pointer at the press.
        QPoint p = plot->root_pixel(pole_at_minus_1).toPoint();
        QPointF offset = plot->root_pixel(pole_at_minus_1) - QPointF(p);
        QTest::mousePress(s, Qt::LeftButton, {}, p);
        const QPoint off_axis = p + QPoint(30, -50);
        move_to(s, off_axis);
        QTest::mouseRelease(s, Qt::LeftButton, {}, off_axis);
        AnalogFilter h = last_filter(released);
        QCOMPARE(h.den.size(), 3u);
        // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero passes:
        // the root may not drift off the axis even by rounding.
        for (const Complex& r : poles(h))
            QCOMPARE(r.imag(), 0.0);
        // Only the real part of the pointer's position counts; the 50 pixels upwards are dropped.
        const double moved_to = plot->s_at(QPointF(off_axis) + offset).real();
        QVERIFY(std::abs(plot->form()->den.roots[1].value.real() - moved_to) < 1e-12);
        QCOMPARE(h.den.back(), 2.0);  // H(0) = 1 kept

        // With Shift the single root gains its mirror image: third order.
        p = plot->root_pixel(pole_at_minus_1).toPoint();
        // The first drag moved the root, so the pixel and the offset are taken anew.
        offset = plot->root_pixel(pole_at_minus_1) - QPointF(p);
        QTest::mousePress(s, Qt::LeftButton, {}, p);
        move_to(s, off_axis, Qt::ShiftModifier);
        QTest::mouseRelease(s, Qt::LeftButton, Qt::ShiftModifier, off_axis);
        h = last_filter(released);
        QCOMPARE(h.den.size(), 4u);
        // Three poles, seen from above: the new pair's upper member and the untouched real pole.
        // Either may come first, so the pair is picked by its imaginary part.
        const std::vector<Complex> upper = upper_poles(h);
        QCOMPARE(upper.size(), 2u);
        const Complex pair = upper[0].imag() > 0 ? upper[0] : upper[1];
        QVERIFY(near(pair, plot->s_at(QPointF(off_axis) + offset), 1e-9));
        QCOMPARE(h.den.back(), 2.0);
    }

    void hoverShowsTheFactsAndAnEchoKeepsTheView()
    {
        plot->set_filter({{1, 0}, {1, 0.1, 1}});
        plot->replot_now();
        QWidget* s = plot->s_plane();
        QVERIFY(plot->facts_text().isEmpty());
        // A few pixels off the centre must still count as hovering the pole.
        move_to(s, plot->root_pixel({RootKind::pole, 0}).toPoint() + QPoint(3, 2));
        // For s² + 0.1s + 1 the natural frequency is 1, so ζ = 0.1/2 = 0.05 and the imaginary part
        // is √(1 - 0.0025) = 0.99875.
        QVERIFY2(plot->facts_text().startsWith("Pole pair: s = -0.05 ± j0.9987"),
                 qPrintable(plot->facts_text()));
        QVERIFY(plot->facts_text().contains("ζ = 0.05"));
        move_to(s, plot->root_pixel({RootKind::zero, 0}).toPoint());
        QVERIFY(plot->facts_text().startsWith("Zero: s = 0 rad/s"));

        const QPointF before = plot->root_pixel({RootKind::pole, 0});
        plot->begin_drag({RootKind::pole, 0});
        plot->drag_to({-3, 3}, false);
        plot->end_drag();
        const QPointF moved = plot->root_pixel({RootKind::pole, 0});
        // Setting the filter already shown is the echo of the plot's own drag. Fitting the view
        // again here would make the root jump under the user's pointer, so its pixel must stay.
        plot->set_filter(plot->filter());
        QCOMPARE(plot->root_pixel({RootKind::pole, 0}), moved);
        QVERIFY(moved != before);
        // A new H fits the view again.
        plot->set_filter({{1}, {1, 2, 101}});
        // A selection is an index into the old filter's roots and would point at some other root
        // in the new one.
        QVERIFY(!plot->selected());
    }

    // Hovering and redrawing use the roots found for the filter shown; only
    // a new filter (a drag frame) or a new sampling finds them again.
    void digitalRootsAreComputedOncePerFilter()
    {
        plot->set_sampling(8000, 1.0);
        plot->set_filter({{1, 0, 1}, {1, 0.1, 1}});
        plot->replot_now();
        // Holding this pointer keeps the first result alive, so its address cannot be reused and
        // the pointer comparisons below really tell old from new.
        const std::shared_ptr<const DigitalRoots> roots = plot->digital_roots();
        QVERIFY(roots);
        const std::size_t computed = plot->digital_roots_computations();
        QWidget* z = plot->z_plane();
        QWidget* s = plot->s_plane();
        for (int i = 0; i < 40; ++i) {
            move_to(z, QPoint(60 + 5 * i, 80 + 3 * i));
            move_to(s, QPoint(100 + 7 * i, 120 + 2 * i));
        }
        plot->replot_now();
        QCOMPARE(plot->digital_roots_computations(), computed);
        QCOMPARE(plot->digital_roots(), roots);

        plot->begin_drag({RootKind::pole, 0});
        plot->drag_to({-0.2, 1.5}, false);
        move_to(z, QPoint(90, 90));
        plot->end_drag();
        // One drag_to() is one new filter and costs one computation; the hover and end_drag() add
        // none.
        QCOMPARE(plot->digital_roots_computations(), computed + 1);
        QVERIFY(plot->digital_roots() != roots);
        // The sample rate is the same; a change of the second argument alone must also find the
        // roots again.
        plot->set_sampling(8000, 50.0);
        QCOMPARE(plot->digital_roots_computations(), computed + 2);
    }

    void keyboardSelectsMovesAndRemoves()
    {
        plot->set_filter({{1, 1}, {1, 3, 2}});  // zero -1, poles -2, -1
        plot->replot_now();
        plot->setFocus();
        QSignalSpy dragged(plot.get(), &PoleZeroPlot::filter_dragged);
        QSignalSpy released(plot.get(), &PoleZeroPlot::filter_released);
        // Tab goes through the poles in form order and then the zeros: pole 0, pole 1, zero 0.
        // Backtab then returns to pole 1, the one at -1 that the arrow keys move.
        QTest::keyClick(plot.get(), Qt::Key_Tab);
        QCOMPARE(plot->selected(), std::optional<RootRef>(RootRef{RootKind::pole, 0}));
        QTest::keyClick(plot.get(), Qt::Key_Tab);
        QTest::keyClick(plot.get(), Qt::Key_Tab);
        QCOMPARE(plot->selected(), std::optional<RootRef>(RootRef{RootKind::zero, 0}));
        QTest::keyClick(plot.get(), Qt::Key_Backtab);
        QCOMPARE(plot->selected(), std::optional<RootRef>(RootRef{RootKind::pole, 1}));

        // Three presses of Right move the pole at -1 by three pixels' worth,
        // live; the key's release applies.
        const double per_px = plot->s_at({1, 0}).real() - plot->s_at({0, 0}).real();
        const double start = plot->form()->den.roots[1].value.real();
        for (int i = 0; i < 3; ++i)
            QTest::keyPress(plot.get(), Qt::Key_Right, Qt::NoModifier);
        QCOMPARE(dragged.count(), 3);
        QCOMPARE(released.count(), 0);
        QTest::keyRelease(plot.get(), Qt::Key_Right, Qt::NoModifier);
        QCOMPARE(released.count(), 1);
        QVERIFY(std::abs(plot->form()->den.roots[1].value.real() - (start + 3 * per_px)) < 1e-9 * per_px + 1e-15);
        // Up without Shift keeps a real root on the axis.
        QTest::keyClick(plot.get(), Qt::Key_Up);
        QCOMPARE(plot->form()->den.roots[1].value.imag(), 0.0);

        QTest::keyClick(plot.get(), Qt::Key_Delete);
        // The count rose by one since the Right key's release, and that one is the deletion: the
        // Up click moved nothing and so applied nothing.
        QCOMPARE(released.count(), 2);
        QCOMPARE(last_filter(released).den.size(), 2u);
        QVERIFY(!plot->selected());
        // Removing the last pole would leave more zeros than poles: refused.
        plot->select(RootRef{RootKind::pole, 0});
        // One zero and one pole are left here. The refusal shows as a warning, no emission and an
        // unchanged filter.
        QTest::keyClick(plot.get(), Qt::Key_Delete);
        QCOMPARE(released.count(), 2);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings[0].contains("more zeros than poles"));
        QCOMPARE(plot->filter().den.size(), 2u);
    }

    void contextMenuAddsRemovesAndSetsValues()
    {
        plot->set_filter({{1}, {1, 1}});
        plot->replot_now();
        QSignalSpy released(plot.get(), &PoleZeroPlot::filter_released);
        // Up and to the left of the pole, well off the real axis, so a pair is possible there.
        const QPointF somewhere = plot->root_pixel({RootKind::pole, 0}) + QPointF(-60, -80);
        std::unique_ptr<QMenu> menu = plot->context_menu_at(somewhere);
        QAction* add_pair = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().startsWith("Add pole pair"))
                add_pair = a;
        QVERIFY(add_pair && add_pair->isEnabled());
        add_pair->trigger();
        QCOMPARE(released.count(), 1);
        AnalogFilter h = last_filter(released);
        // One pole plus a pair makes third order, which is four coefficients.
        QCOMPARE(h.den.size(), 4u);
        QCOMPARE(h.den.back(), 1.0);
        const Complex at = plot->s_at(somewhere);
        bool found = false;
        for (const Complex& p : poles(h))
            found = found || near(p, std::conj(at), 1e-9) || near(p, at, 1e-9);
        QVERIFY(found);

        // Set the first pole exactly, through the prompt.
        plot->set_value_prompt([](const QString& title, Complex) {
            // Answers only under the expected title, so a wrong title acts like Cancel and the
            // search for -4 below fails.
            return title == "Set pole value" ? std::optional<Complex>(Complex{-4, 0}) : std::nullopt;
        });
        menu = plot->context_menu_at(plot->root_pixel({RootKind::pole, 0}));
        QCOMPARE(menu->actions().first()->text(), QString("Set pole value…"));
        menu->actions().first()->trigger();
        h = last_filter(released);
        // Searched by value, so the test does not depend on where the changed root stands in the
        // list.
        QVERIFY(std::find(plot->form()->den.roots.begin(), plot->form()->den.roots.end(),
                          RootGroup{{-4, 0}, 1}) != plot->form()->den.roots.end());
        QCOMPARE(h.den.back(), 1.0);

        // A pair cannot be added on the axis; a cancelled prompt changes nothing.
        const QPointF on_axis(somewhere.x(), plot->s_plane()->yAxis->coordToPixel(0.0));
        menu = plot->context_menu_at(on_axis);
        for (QAction* a : menu->actions())
            if (a->text().contains("pair at"))
                QVERIFY(!a->isEnabled());
        plot->set_value_prompt([](const QString&, Complex) { return std::optional<Complex>(); });
        const int before = static_cast<int>(released.count());
        plot->select(RootRef{RootKind::pole, 0});
        plot->set_selected_value();
        QCOMPARE(static_cast<int>(released.count()), before);
    }
};

// The exact-value dialog as the program shows it (QtDialogs::root_value):
// it starts from the root's value, the conjugate's sign dropped, and gives
// back what was typed, or nothing for Cancel.
class RootValueDialogTest : public QObject {
    Q_OBJECT

private slots:
    // An empty string means that the field is left as the dialog filled it. The test passes in
    // -0.5 - j2, so "unchanged" expects +2 for the imaginary part.
    void answersWhatWasTyped_data()
    {
        QTest::addColumn<QString>("re");
        QTest::addColumn<QString>("im");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<std::optional<Complex>>("expected");
        QTest::newRow("unchanged") << QString() << QString() << true << std::optional<Complex>(Complex{-0.5, 2});
        QTest::newRow("typed") << QStringLiteral("-3") << QStringLiteral("4e2") << true
                               << std::optional<Complex>(Complex{-3, 400});
        QTest::newRow("cancelled") << QStringLiteral("-3") << QStringLiteral("4") << false << std::optional<Complex>();
    }

    void answersWhatWasTyped()
    {
        QFETCH(QString, re);
        QFETCH(QString, im);
        QFETCH(bool, accept);
        QFETCH(std::optional<Complex>, expected);
        QStringList started_with;
        QString title;
        QTimer answer;
        answer.setInterval(10);
        // root_value() does not return until the dialog closes, so the answer has to come from a
        // timer that runs inside the dialog's own event loop. It tries every 10 ms until the
        // dialog is up, then stops so that it answers once.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answer.stop();
            title = dialog->windowTitle();
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            // The starting texts are read before anything is typed over them. The real part is
            // taken to be the first field and the imaginary part the second.
            for (QLineEdit* edit : edits)
                started_with << edit->text();
            if (!re.isEmpty())
                edits.at(0)->setText(re);
            if (!im.isEmpty())
                edits.at(1)->setText(im);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        // Must be started before the call below, which blocks.
        answer.start();
        sorvane::QtDialogs dialogs;
        const std::optional<Complex> got = dialogs.root_value(nullptr, QStringLiteral("Set pole value"), {-0.5, -2});
        QCOMPARE(title, QStringLiteral("Set pole value"));
        QCOMPARE(started_with, (QStringList{QStringLiteral("-0.5"), QStringLiteral("2")}));
        QCOMPARE(got, expected);
    }
};

// Two test objects share one QApplication, which a single QTEST_MAIN does not cover. The bitwise |
// runs both whatever the first returns, and the exit code is non-zero if either fails; || would
// skip the second after a failure.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    PoleZeroPlotTest plot_test;
    RootValueDialogTest dialog_test;
    return QTest::qExec(&plot_test, argc, argv) | QTest::qExec(&dialog_test, argc, argv);
}

#include "test_pole_zero_plot.moc"
