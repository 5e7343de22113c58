/*
 * Drives the whole main window with key, mouse and drop events and checks which operation each one
 * reaches. The window gets its dialogs through a probe that notes the override cursor and passes
 * the call on to a recorder, so a key press can be told by the dialog it brings up. A fresh window
 * is shown and made active before each case and destroyed after it, and then no override cursor
 * may be left. The last two cases test the busy cursor and the arrow cursor over dialogs with
 * objects of their own, apart from that window.
 */
#include "app/window_parts.h"
#include "app/player.h"
#include "app/about_dialog.h"
#include "app/arrow_cursor_dialogs.h"
#include "app/busy_cursor.h"
#include "app/file_drop.h"
#include "app/main_window.h"
#include "recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QtTest>

#include <cmath>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// The override cursor at this moment: -1 for none.
int cursor_now()
{
    // Qt returns null when no override is set. The arrow has shape 0, so -1 cannot be mistaken for
    // it.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? static_cast<int>(cursor->shape()) : -1;
}

// Records the override cursor each dialog was shown under, then answers
// through a RecordingDialogs.
class CursorProbe final : public sorvane::Dialogs {
public:
    // Holds what was shown; the tests read the kinds, titles and texts from here.
    RecordingDialogs inner;
    // One entry per dialog call, in call order, so cursors[0] belongs to the first dialog.
    std::vector<int> cursors;

    QString open_file(QWidget* p, const QString& t, const QStringList& f) override
    {
        // Taken before the call is passed on, so it is the cursor the dialog opened under. The
        // other overrides keep the same order.
        cursors.push_back(cursor_now());
        return inner.open_file(p, t, f);
    }
    QString save_file(QWidget* p, const QString& t, const QString& s, const QStringList& f) override
    {
        cursors.push_back(cursor_now());
        return inner.save_file(p, t, s, f);
    }
    QString choose_folder(QWidget* p, const QString& t) override
    {
        cursors.push_back(cursor_now());
        return inner.choose_folder(p, t);
    }
    std::optional<std::complex<double>> root_value(QWidget* p, const QString& t, std::complex<double> c) override
    {
        cursors.push_back(cursor_now());
        return inner.root_value(p, t, c);
    }
    void warning(QWidget* p, const QString& t, const QString& x) override
    {
        cursors.push_back(cursor_now());
        inner.warning(p, t, x);
    }
    void information(QWidget* p, const QString& t, const QString& x) override
    {
        cursors.push_back(cursor_now());
        inner.information(p, t, x);
    }
    void error(QWidget* p, const QString& t, const QString& x) override
    {
        cursors.push_back(cursor_now());
        inner.error(p, t, x);
    }
    bool restore_work(QWidget* p, const QString& x) override
    {
        cursors.push_back(cursor_now());
        return inner.restore_work(p, x);
    }
    sorvane::SaveChoice ask_save_changes(QWidget* p, const QString& q, const QString& x) override
    {
        cursors.push_back(cursor_now());
        return inner.ask_save_changes(p, q, x);
    }
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<sorvane::MainWindow> window_;
    // Shared with the window, so the test can read the record while the window uses the same
    // object.
    std::shared_ptr<CursorProbe> dialogs_;

    // Matches the whole visible label, emoji included, and returns null when no button has it; the
    // caller checks for that.
    QPushButton* button_labelled(const QString& text) const
    {
        for (auto* button : window_->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        // Focus may arrive after setFocus returns, so this waits for it. A key sent too early
        // would go to the widget that had the focus before.
        QTRY_VERIFY(widget->hasFocus());
    }

private slots:
    // Qt Test runs this before each data row too, so a dialog recorded for one key cannot be
    // counted for the next.
    void init()
    {
        dialogs_ = std::make_shared<CursorProbe>();
        window_ = std::make_unique<sorvane::MainWindow>(dialogs_);
        window_->show();
        window_->activateWindow();
        // Shortcuts and keyboard focus need an active window, so no key may be sent before this
        // holds.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        // The list is a copy, so deleting while walking it is allowed. A deleted dialog leaves its
        // parent's list of children, so the window does not delete it again.
        for (auto* about : window_->findChildren<sorvane::AboutDialog*>())
            delete about;
        window_.reset();
        // Checked with the window gone: a busy cursor that was set and not taken back would show
        // up here.
        QCOMPARE(cursor_now(), -1);
    }

    // With nothing loaded, each operation answers with its own dialog, which
    // tells which operation the key reached.
    void keysRunTheirOperation_data()
    {
        // The key and its modifiers travel as plain int and are cast back to the Qt types where
        // the key is pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("button");   // label of the button whose tooltip names the key
        QTest::addColumn<QString>("key_text");
        QTest::addColumn<QString>("kind");     // dialog kind shown, or "about"
        QTest::addColumn<QString>("text");     // its message, or its title for file dialogs
        // Whether the dialog comes up under the wait cursor. It does for loading, applying and
        // saving, but not for the two play keys.
        QTest::addColumn<bool>("busy");

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << "Load Audio File" << "Ctrl+O" << "open"
                                << "Select Audio File" << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << none << "Play Original" << "Space" << "warning"
                               << "No audio loaded." << false;
        QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << "Play Filtered"
                                     << "Shift+Space" << "warning" << "No filtered audio available." << false;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << "🔄 Apply Custom Filter" << "Ctrl+Return"
                                     << "warning" << "Please load an audio file first." << true;
        // Enter on the keypad has its own key code and carries KeypadModifier, so it needs a row
        // besides Return.
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                    << "🔄 Apply Custom Filter" << "Ctrl+Enter" << "warning"
                                    << "Please load an audio file first." << true;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << "💾 Save Filtered Audio" << "Ctrl+S" << "warning"
                                << "No filtered audio to save." << true;
        // An empty text means that the title is not compared; the kind "folder" already tells the
        // operation.
        QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << "📊 Save All Plots" << "Ctrl+Shift+S" << "folder" << QString() << true;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << "ℹ️ About" << "F1" << "about" << QString() << false;
    }

    void keysRunTheirOperation()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, button);
        QFETCH(QString, key_text);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, busy);

        // The row names the button by its label, and the button's tooltip has to name the key. The
        // key itself then goes to the window, not to this button.
        auto* target = button_labelled(button);
        QVERIFY2(target, qPrintable(QStringLiteral("no button ") + button));
        QVERIFY2(target->toolTip().contains(key_text), qPrintable(target->toolTip()));

        // The tabs take the focus so that no text box or button uses Space for itself before the
        // shortcut can.
        focus(window_->findChild<QTabWidget*>(QStringLiteral("tabs")));
        QTest::keyClick(window_->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // The About box does not come through the dialogs object, so it is looked for among the
        // window's children, and the checks on the record are skipped.
        if (kind == QLatin1String("about")) {
            QVERIFY(dialogs_->inner.shown.empty());
            QCOMPARE(window_->findChildren<sorvane::AboutDialog*>().size(), 1);
            return;
        }
        // Exactly one dialog: the key may neither be lost nor run its operation twice.
        QCOMPARE(dialogs_->inner.shown.size(), std::size_t{1});
        const auto& shown = dialogs_->inner.shown[0];
        QCOMPARE(shown.kind, kind);
        // A warning is told by its message, a file dialog by its title.
        if (!text.isEmpty())
            QCOMPARE(kind == QLatin1String("warning") ? shown.text : shown.title, text);
        // The window was given the probe directly, so a busy operation shows the wait cursor here.
        // The wrapper that puts the arrow over it is tested in the last case.
        QCOMPARE(dialogs_->cursors[0], busy ? int(Qt::WaitCursor) : -1);
    }

    // Space in a control that takes text types a blank there; nothing plays.
    void spaceTypesInEditors_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::newRow("duration entry") << QStringLiteral("playback_duration");
        QTest::newRow("numerator box") << QStringLiteral("numerator_entry");
        QTest::newRow("design frequency") << QStringLiteral("design_freq");
        QTest::newRow("access code") << QStringLiteral("password_entry");
        QTest::newRow("SNR spin box") << QStringLiteral("snr_var");
    }

    void spaceTypesInEditors()
    {
        QFETCH(QString, editor);
        auto* widget = window_->findChild<QWidget*>(editor);
        QVERIFY2(widget, qPrintable(editor));
        // A hidden widget cannot take the keyboard focus, so its page has to come up first.
        if (!widget->isVisible()) {
            // The analysis lock page, the last tab.
            auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("tabs"));
            tabs->setCurrentIndex(tabs->count() - 1);
        }
        focus(widget);
        // Space and Shift+Space are both play keys, so both are tried in the editor.
        QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
        QTest::keyClick(window_->windowHandle(), Qt::Key_Space, Qt::ShiftModifier);
        // Nothing is loaded, so a play key that got through would have shown a warning. An empty
        // record shows that the editor kept both keys.
        QVERIFY(dialogs_->inner.shown.empty());
        QVERIFY(!window_->controller().player().is_playing());
        // A spin box is neither of these two types, so for that row both casts give null and just
        // the checks above count.
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            QVERIFY2(line->text().contains(QLatin1Char(' ')), qPrintable(line->text()));
        if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
            QVERIFY2(box->toPlainText().contains(QLatin1Char(' ')), qPrintable(box->toPlainText()));
    }

    // A mouse click gives a button no focus, so Space still plays; a button
    // reached with Tab takes Space for itself.
    void spaceAndButtons()
    {
        auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("tabs"));
        auto* stop = window_->findChild<QPushButton*>(QStringLiteral("stop_button"));
        // The focus starts on a known widget, so the check after the click shows whether the
        // button took it.
        focus(tabs);
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        QVERIFY(!stop->hasFocus());
        QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
        // The one message is the play operation's complaint that no audio is loaded, so Space
        // reached the shortcut and not the stop button.
        QCOMPARE(dialogs_->inner.messages().size(), std::size_t{1});

        // Cleared so that the same status text, when it appears again, must come from the second
        // press.
        window_->update_status(QString());
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
        QTest::keyClick(window_->windowHandle(), Qt::Key_Space);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        // Still one message: this Space pressed the button and did not also try to play.
        QCOMPARE(dialogs_->inner.messages().size(), std::size_t{1});
    }

    void droppingAFileLoadsIt()
    {
        const TempDir dir;
        // The blank in the name has to survive the way into a file URL and back, and to read as a
        // blank in the status text.
        const auto path = dir.path() / "dropped tone.wav";
        std::vector<double> tone(4000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 8000.0);
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, tone);

        // Plain text holds no file, so the drag has to be refused on entering the window.
        QMimeData text_only;
        text_only.setText(QStringLiteral("hello"));
        QDragEnterEvent refused(QPoint(700, 450), Qt::CopyAction, &text_only, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData data;
        // The web address comes first on purpose: the window has to pass over it and load the
        // local file after it.
        data.setUrls({QUrl(QStringLiteral("https://example.org/a.wav")),
                      QUrl::fromLocalFile(QString::fromStdString(path.string()))});
        QDragEnterEvent enter(QPoint(700, 450), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(700, 450), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        QVERIFY(dialogs_->inner.shown.empty());
        QCOMPARE(window_->session().state().sample_rate, std::optional<int>(8000));
        QVERIFY(window_->session().state().working_signal);
        // All 4000 samples, half a second at 8000 Hz, have to arrive.
        QCOMPARE(window_->session().state().working_signal->size(), tone.size());
        QCOMPARE(window_->status_text(), QStringLiteral("Audio file loaded successfully: dropped tone.wav"));
    }

    void busyCursorLastsWhileAClickIsHandled()
    {
        QPushButton button(QStringLiteral("long"));
        // cursor_now() gives -1 or a shape from 0 up, so -2 still standing after the click would
        // mean that the handler did not run.
        int during = -2;
        connect(&button, &QPushButton::clicked, [&during] { during = cursor_now(); });
        // Set up after the handler is connected. Slots run in the order of connection, so the wait
        // cursor has to go on before clicked is sent, not in a later slot of that signal.
        sorvane::show_busy_while_clicked(&button);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(during, int(Qt::WaitCursor));
        QCOMPARE(cursor_now(), -1);

        // The same again from the keyboard, since Space presses a focused button without any mouse
        // event.
        during = -2;
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(during, int(Qt::WaitCursor));
        QCOMPARE(cursor_now(), -1);
    }

    void dialogsShowTheArrowOverABusyCursor()
    {
        auto probe = std::make_shared<CursorProbe>();
        sorvane::ArrowCursorDialogs dialogs(probe);
        // No override is set here, and the wrapper must not add one: the probe has to see -1.
        dialogs.warning(nullptr, QStringLiteral("Warning"), QStringLiteral("idle"));
        {
            // The busy cursor lasts for this block, so both dialogs inside it are asked for while
            // it is on.
            const sorvane::BusyCursor busy;
            [[maybe_unused]] const QString answer = dialogs.open_file(nullptr, QStringLiteral("Open"), {});
            dialogs.error(nullptr, QStringLiteral("Error"), QStringLiteral("busy"));
            // The arrow has to come off again after each dialog, leaving the wait cursor for the
            // rest of the work.
            QCOMPARE(cursor_now(), int(Qt::WaitCursor));
        }
        QCOMPARE(probe->cursors, (std::vector<int>{-1, int(Qt::ArrowCursor), int(Qt::ArrowCursor)}));
        QCOMPARE(probe->inner.shown.size(), std::size_t{3});
    }
};

QTEST_MAIN(DesktopTest)
#include "test_desktop.moc"
