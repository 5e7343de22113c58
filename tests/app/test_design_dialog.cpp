// The "Design from pass/stop template" and "Scale H(s)" dialogs on their own:
// each keystroke updates the order and margins or says what is wrong, the
// design button is offered only for a design, and pressing it hands over
// exactly the design that was shown. Renders both dialogs to PNG when
// SORVANE_RENDER_DIR is set.
#include "app/panels/design_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace sorvane;

// Both dialogs are built without a parent and with a callback that records what it is handed, so
// no main window or session takes part.
class DesignDialogTest : public QObject {
    Q_OBJECT

private:
    static void save(QWidget& widget, const QString& name)
    {
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so both
        // skip the rendering.
        const QByteArray dir = qgetenv("SORVANE_RENDER_DIR");
        if (!dir.isEmpty())
            widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

private slots:
    void everyKeystrokeUpdatesTheOrderAndMargins()
    {
        int applied = 0;
        DesignRequest applied_request;
        DesignResult applied_result;
        // The callback copies the request and the result, so they can still be compared after the
        // click has returned.
        DesignDialog dialog(44100, [&](const DesignRequest& request, const DesignResult& result) {
            ++applied;
            applied_request = request;
            applied_result = result;
            return true;
        }, nullptr);
        dialog.show();
        auto* band = dialog.findChild<QComboBox*>("design_band");
        auto* family = dialog.findChild<QComboBox*>("design_family");
        auto* pass = dialog.findChild<QLineEdit*>("design_pass");
        auto* stop = dialog.findChild<QLineEdit*>("design_stop");
        auto* result = dialog.findChild<QLabel*>("design_result");
        auto* button = dialog.findChild<QPushButton*>("design_apply");
        QVERIFY(band && family && pass && stop && result && button);

        // The default low-pass answers at once.
        QVERIFY(dialog.preview().result);
        QVERIFY(result->text().startsWith("Butterworth low-pass, order "));
        QVERIFY(button->isEnabled());

        // A band-pass typed key by key: one edge is not yet a band.
        family->setCurrentIndex(static_cast<int>(FilterFamily::elliptic));
        band->setCurrentIndex(static_cast<int>(FilterBand::bandpass));
        QCOMPARE(result->text(), QStringLiteral("A band-pass filter needs two pass edges and two stop edges, in Hz."));
        QVERIFY(!button->isEnabled());
        // keyClicks adds to the text already in the box, so the default edge has to go first.
        pass->clear();
        QTest::keyClicks(pass, "300, 3400");
        stop->clear();
        // The pass band runs from 300 to 3400 Hz, so an upper stop edge of 500 cuts through it and
        // the template is refused.
        QTest::keyClicks(stop, "200, 500");
        QVERIFY(result->text().startsWith("For a band-pass the pass band must lie inside the stop edges"));
        // One more key turns 500 into 5000. Now 200 < 300 and 3400 < 5000, and the same box holds
        // a valid template.
        QTest::keyClicks(stop, "0");   // 200, 5000
        QVERIFY2(dialog.preview().result, qPrintable(result->text()));
        QVERIFY(result->text().startsWith("Elliptic band-pass, order "));
        QVERIFY(result->text().contains("Applied filter at 44100 Hz: worst margin "));
        save(dialog, "design_dialog");

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(applied, 1);
        // The coefficients are compared without a tolerance: the design handed over has to be the
        // previewed one, not one worked out again with other rounding.
        QCOMPARE(applied_result.filter.num, dialog.preview().result->filter.num);
        QCOMPARE(applied_result.filter.den, dialog.preview().result->filter.den);
        QCOMPARE(applied_request.limits.stop_hz, (std::vector<double>{200.0, 5000.0}));
        QVERIFY(applied_result.meets_template);

        // A given order too high for a band is refused, never doubled.
        dialog.findChild<QRadioButton*>("design_given_order")->setChecked(true);
        // A band-pass has twice the degree of the order asked for, so 12 gives 24 and is refused,
        // while 3 would give 6.
        dialog.findChild<QSpinBox*>("design_order")->setValue(12);
        QVERIFY(result->text().startsWith("A band-pass of order 12 has a denominator of degree 24"));
        QVERIFY(!button->isEnabled());

        // Without a recording only H(s) can be the target.
        dialog.findChild<QSpinBox*>("design_order")->setValue(3);
        // A rate of 0 stands for no recording. The order went back to 3 first, so the refusal now
        // comes from the rate and not from the order.
        dialog.set_sample_rate(0);
        QVERIFY(result->text().startsWith("Load a recording first"));
        dialog.findChild<QRadioButton*>("design_target_analog")->setChecked(true);
        QVERIFY(dialog.preview().result);
        QVERIFY(!result->text().contains("Applied filter"));
    }

    void scaleDialogStatesTheSubstitutionAndHandsOverTheScaledH()
    {
        // Coefficients run from the highest power down: (s² + 1)/(s² + 0.1s + 1), a notch at 1
        // rad/s.
        const AnalogFilter band_stop{{1, 0, 1}, {1, 0.1, 1}};
        std::vector<AnalogFilter> applied;
        ScaleDialog dialog(band_stop, [&](const AnalogFilter& h) {
            applied.push_back(h);
            return true;
        }, nullptr);
        dialog.show();
        auto* words = dialog.findChild<QLabel*>("scale_words");
        auto* centre = dialog.findChild<QLineEdit*>("scale_centre");
        auto* button = dialog.findChild<QPushButton*>("scale_apply");
        QVERIFY(words && centre && button);
        QVERIFY(words->text().startsWith("s is replaced by s/ω0 with ω0 = 2π·50 Hz = 314.159 rad/s"));
        save(dialog, "scale_dialog");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(applied.size(), std::size_t{1});
        // Putting s/ω0 for s in s² + 1 and multiplying by ω0² gives s² + ω0². The middle
        // coefficient stays exactly 0 and the last becomes about 98696, which is why the tolerance
        // is relative to ω0².
        const double w0 = 2 * std::numbers::pi * 50;
        QCOMPARE(applied[0].num[1], 0.0);
        QVERIFY(std::abs(applied[0].num[2] - w0 * w0) < 1e-9 * w0 * w0);

        // The old text is replaced in one go, and both the words and the button have to follow
        // without another press.
        centre->setText("-3");
        QCOMPARE(words->text(), QStringLiteral("The frequency must be a positive number of Hz."));
        QVERIFY(!button->isEnabled());
    }
};

// The class is declared in this .cpp file, so the moc output is included below to give its
// Q_OBJECT code a place to be compiled.
QTEST_MAIN(DesignDialogTest)
#include "test_design_dialog.moc"
