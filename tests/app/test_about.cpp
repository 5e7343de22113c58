/*
 * Drives the About dialog from a real main window: its texts and layout, the ways it closes, and
 * how it blocks input meanwhile. Qt Test calls init and cleanup around each test, so each one
 * starts with a new window and a new recorder of dialogs. The tests open the dialog through the
 * main window's own button and find its widgets by object name. Closing only posts the dialog's
 * deletion, so a test that expects it gone holds it in a QPointer and calls flush_deletions before
 * it looks.
 */
#include "app/about_dialog.h"
#include "app/build_info.h"
#include "app/main_window.h"
#include "app/maker_notice.h"
#include "recording_dialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include <portaudio.h>
#include <sndfile.h>

// The window system's close request, as a platform plugin hands it on when
// the window manager's close button is pressed. Qt exports it from QtGui
// without public headers.
class QWindowSystemInterface {
public:
    // Serves only as a template argument that picks the kind of delivery, so it needs no
    // definition.
    class SynchronousDelivery;
    // Declared without a body, so the linker has to find the instance in QtGui. Class, nesting,
    // names and signature are part of the symbol and have to match Qt's exactly; a difference
    // shows up when linking, not when compiling.
    template <typename Delivery>
    static bool handleCloseEvent(QWindow* window);
};

using sorvane::AboutDialog;
using sorvane::testing::RecordingDialogs;

// Qt Test runs the private slots as tests, apart from init, cleanup and those ending in _data. The
// helpers stand in the plain private section so that they are not run.
class AboutTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<sorvane::MainWindow> window_;
    // Shared with the main window, which asks its questions through it; the tests read from it
    // what was shown.
    std::shared_ptr<RecordingDialogs> dialogs_;

    // Returns a dialog that the main window owns, or null when none appeared. findChild takes the
    // first one it meets, so an earlier dialog has to be deleted, not just closed, before this is
    // called again.
    AboutDialog* open_about()
    {
        auto* button = window_->findChild<QPushButton*>(QStringLiteral("about_button"));
        button->click();  // returns at once: the dialog does not block
        auto* dialog = window_->findChild<AboutDialog*>();
        // The result is dropped on purpose: a timeout is no failure here, and the tests check what
        // they need themselves.
        if (dialog)
            [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(dialog);
        return dialog;
    }

    static QString label_text(const QWidget* dialog, const char* name)
    {
        // A missing label gives a text with its name in it, so the comparison fails with a
        // readable message instead of a crash on a null pointer.
        const auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }

    // Posted deletions run here, as they would in the event loop.
    static void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void init()
    {
        // When this fails, Qt Test skips the test function, so the tests can rely on window_ being
        // there.
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    void cleanup()
    {
        // Destroys an About dialog that is still open too, as it is a child of the window; some
        // tests leave theirs open for this.
        window_.reset();
    }

    void showsEveryTextInAFixedWindow()
    {
        AboutDialog* dialog = open_about();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("About - Sorvane"));
        QCOMPARE(dialog->parentWidget(), window_.get());

        QCOMPARE(label_text(dialog, "about_title"), QStringLiteral("🎵 Sorvane"));
        QCOMPARE(label_text(dialog, "about_subtitle"), QStringLiteral("Tavrel Course - Frequency Domain Filter Design"));
        QStringList sections;
        for (auto* group : dialog->findChildren<QGroupBox*>())
            sections << QString(group->title()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        QCOMPARE(sections, (QStringList{QStringLiteral("📋 Application Description"),
                                        QStringLiteral("📄 Copyright & License"),
                                        QStringLiteral("⚙️ Technical Information")}));

        // Compared character by character: the two spaces before the line break after
        // "visualization" and after "Eliminates specific frequency ranges" belong to the text and
        // must survive any tidying.
        const QString description = QStringLiteral(
            "This educational tool supports Tavrel course Assignment Task 1 by providing:\n"
            "\n"
            "• Interactive filter design with custom transfer functions\n"
            "• Real-time audio processing and visualization  \n"
            "• Gaussian white noise addition for filter testing\n"
            "• Frequency spectrum analysis and Bode plot generation\n"
            "• Time domain signal comparison\n"
            "• Mathematical analysis and stability assessment\n"
            "• Professional plots export for presentations\n"
            "\n"
            "Students can design three types of filters:\n"
            "  → All-Pass Filter (Task 1a): Passes audio without frequency changes\n"
            "  → Band-Stop Filter (Task 1b): Eliminates specific frequency ranges  \n"
            "  → Band-Pass Filter (Task 1c): Allows only specific frequency ranges\n"
            "\n"
            "Advanced noise testing features:\n"
            "  → SNR-based noise: Add noise relative to signal power (5-50 dB SNR)\n"
            "  → Constant amplitude noise: Add flat noise floor at specified dB level (-80 to -10 dB)\n"
            "  → Compare filter performance under different noise conditions\n"
            "  → Understand real-world audio processing challenges");
        QCOMPARE(label_text(dialog, "about_description"), description);

        const sorvane::MakerNotice notice = sorvane::read_maker_notice();
        QCOMPARE(label_text(dialog, "about_notice"), notice.about_notice);
        const QStringList technical = label_text(dialog, "about_technical").split(QLatin1Char('\n'));
        // A failed QCOMPARE leaves the function, so the indices 0 to 3 below are reached only with
        // four lines there.
        QCOMPARE(technical.size(), 4);
        QVERIFY2(technical[0].startsWith(QStringLiteral("Built with: C++20, Qt ")), qPrintable(technical[0]));
        QCOMPARE(technical[1], QStringLiteral("Version: 1.0 (2025)"));
        QCOMPARE(technical[2], notice.author_line);
        QCOMPARE(technical[3], QStringLiteral("Course: Tavrel - Control Systems Engineering"));

        // Not resizable, 600 wide, at least 500 high.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QCOMPARE(dialog->width(), 600);
        QVERIFY(dialog->height() >= 500);

        // "✓ Close" lies inside the window whatever the screen height.
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("about_close_button"));
        QCOMPARE(close->text(), QStringLiteral("✓ Close"));
        QVERIFY(close->isVisible());
        // isVisible is also true for a button that its parent cuts off, so the button's rectangle
        // is moved into the dialog's coordinates and has to fit there completely.
        const QRect close_rect(close->mapTo(dialog, QPoint(0, 0)), close->size());
        QVERIFY2(dialog->rect().contains(close_rect), "the Close button is cut off");
    }

    // Titles starting with a colour emoji were cut short by the style.
    void groupTitlesAreNotCutOff()
    {
        AboutDialog* dialog = open_about();
        QVERIFY(dialog);
        auto boxes = dialog->findChildren<QGroupBox*>();
        boxes += window_->findChildren<QGroupBox*>();
        // Keeps the loop from passing on an empty list. The search from the main window goes down
        // into the dialog as well, so its three boxes count twice and at least three more have to
        // come from the main window.
        QVERIFY(boxes.size() >= 9);
        for (const QGroupBox* box : boxes) {
            // Built by hand because QGroupBox keeps its own initStyleOption protected. The style
            // needs the title and the label part to work out the label's rectangle.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // Measured as it is drawn, with "&&" as one character; counting both would ask for
            // more room than the title needs.
            const int text_width = box->fontMetrics().size(Qt::TextShowMnemonic, box->title()).width();
            QVERIFY2(label.width() >= text_width,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(box->title()).arg(label.width()).arg(text_width)));
        }
        dialog->close();
    }

    void builtWithNamesTheLibrariesAtTheirRunTimeVersions()
    {
        const QString text = sorvane::built_with();
        const PaVersionInfo* pa = Pa_GetVersionInfo();
        QString sndfile = QString::fromLatin1(sf_version_string());
        // Keeps what follows the first dash, the version without the library's name. Without a
        // dash indexOf gives -1, and mid(0) leaves the string whole.
        sndfile = sndfile.mid(sndfile.indexOf(QLatin1Char('-')) + 1);
        // Most entries stop after a dot, so a later minor or patch release still passes while a
        // major version that merely starts with the same digit does not.
        for (const QString& expected :
             {QStringLiteral("C++20"), QStringLiteral("Qt ") + QLatin1String(qVersion()), QStringLiteral("QCustomPlot 2."),
              QStringLiteral("PortAudio %1.%2.").arg(pa->versionMajor).arg(pa->versionMinor),
              QStringLiteral("libsndfile ") + sndfile, QStringLiteral("FFTW 3."), QStringLiteral("Eigen 3.")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + text));
    }

    // Supplies the rows for the test of the same name, which runs once per row with its own init
    // and cleanup. The last row closes the main window instead of the dialog.
    void everyWayOfClosingDestroysIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("window manager") << QStringLiteral("wm");
        QTest::newRow("main window closes") << QStringLiteral("main");
    }

    void everyWayOfClosingDestroysIt()
    {
        QFETCH(QString, how);
        QPointer<AboutDialog> dialog = open_about();
        QVERIFY(dialog);
        if (how == QLatin1String("button"))
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("about_close_button")), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog.data(), Qt::Key_Escape);
        else if (how == QLatin1String("wm"))
            dialog->close();
        else
            window_->close();
        // The test does not return to an event loop, so the posted deletion has to be run by hand;
        // the QPointer then turns null by itself.
        flush_deletions();
        QVERIFY(dialog.isNull());
    }

    // Guards the close request being dropped while the dialog held the
    // input: closing the main window ends the program whatever is open.
    void closeRequestOnTheMainWindowClosesItWhileOpen()
    {
        QPointer<AboutDialog> dialog = open_about();
        QVERIFY(dialog);
        // Synchronous delivery means the close has been handled when the call returns, so the
        // state can be checked without waiting.
        QVERIFY(QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            window_->windowHandle()));
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->status_text(), QStringLiteral("Shutting down..."));
        flush_deletions();
        QVERIFY(dialog.isNull());
    }

    void eachOpeningBuildsANewDialog()
    {
        QPointer<AboutDialog> first = open_about();
        QVERIFY(first);
        // Leaves a mark on the first dialog: if it were only hidden and shown again, the second
        // would still say "changed".
        first->findChild<QLabel*>(QStringLiteral("about_title"))->setText(QStringLiteral("changed"));
        first->close();
        flush_deletions();
        QVERIFY(first.isNull());

        AboutDialog* second = open_about();
        QVERIFY(second);
        QCOMPARE(window_->findChildren<AboutDialog*>().size(), 1);
        QCOMPARE(label_text(second, "about_title"), QStringLiteral("🎵 Sorvane"));
        second->close();
    }

    // Input reaches the main window through the window system, where modal
    // blocking happens.
    void mainWindowTakesNoInputWhileOpen()
    {
        auto* load = window_->findChild<QPushButton*>(QStringLiteral("load_button"));
        const QPoint on_load = load->mapTo(window_.get(), load->rect().center());
        QPointer<AboutDialog> dialog = open_about();
        QVERIFY(dialog);

        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, on_load);
        QTest::keyClick(window_->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        // The load button and Ctrl+O would have left a file dialog in the recorder, so an empty
        // list means that neither got through.
        QVERIFY(dialogs_->shown.empty());

        dialog->close();
        flush_deletions();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The same click at the same point now opens the file dialog. This shows that the point
        // does hit the button, and that the click before was blocked and had not simply missed.
        // The recorder has no answer queued, which counts as a cancel, so no file is loaded.
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, on_load);
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].kind, QStringLiteral("open"));
    }
};

// Provides main with the application object. The moc file comes after the class because Q_OBJECT
// is used in a source file, and the generated code needs the full class definition.
QTEST_MAIN(AboutTest)
#include "test_about.moc"
