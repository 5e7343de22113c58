#pragma once

#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/panels/analysis_tab.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/playback_panel.h"
#include "app/panels/presets_panel.h"
#include "wait_for_work.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <deque>
#include <memory>
#include <vector>

namespace sorvane::testing {

// Answers file dialogs from a queue (an empty answer, or an empty queue, is
// a cancel) and records every dialog and message box instead of showing it.
class RecordingDialogs final : public Dialogs {
public:
    struct Shown {
        // "open", "save", "folder", "warning", "information", "error", "root",
        // "restore", "save_changes"
        QString kind;
        QString title;
        QString text;   // message text; for file dialogs the filters joined by ";;"
    };

    std::deque<QString> answers;
    // Answers of the root-value prompt, in order; none left is a cancel.
    std::deque<std::complex<double>> root_answers;
    // Answers of the question whether to restore work left behind, in
    // order; none left is "Discard". restore_asked counts the questions.
    std::deque<bool> restore_answers;
    int restore_asked = 0;
    // Answers of the test-signal dialog, in order; none left is a cancel.
    // last_test_signal_initial: the fields the last one opened with.
    std::deque<TestSignalRequest> test_signal_answers;
    std::optional<TestSignalRequest> last_test_signal_initial;
    // Answers of the question whether to save unsaved work first, in order;
    // none left is "Discard" (a test that closes its window goes on).
    // Recorded as "save_changes" with the question as title and the
    // details as text.
    std::deque<SaveChoice> save_answers;
    std::vector<Shown> shown;
    QString last_default_suffix;
    QString last_suggested_path;   // of the last save dialog; empty when none was suggested
    QString last_start_folder;     // of the last open or folder dialog; empty when none was given

    QString open_file(QWidget*, const QString& title, const QStringList& filters) override
    {
        last_start_folder.clear();
        shown.push_back({QStringLiteral("open"), title, filters.join(QStringLiteral(";;"))});
        return next_answer();
    }
    QString save_file(QWidget*, const QString& title, const QString& default_suffix,
                      const QStringList& filters) override
    {
        last_default_suffix = default_suffix;
        last_suggested_path.clear();
        shown.push_back({QStringLiteral("save"), title, filters.join(QStringLiteral(";;"))});
        return next_answer();
    }
    QString save_file_at(QWidget* parent, const QString& title, const QString& default_suffix,
                         const QStringList& filters, const QString& suggested_path) override
    {
        const QString answer = save_file(parent, title, default_suffix, filters);
        last_suggested_path = suggested_path;
        return answer;
    }
    QString choose_folder(QWidget*, const QString& title) override
    {
        last_start_folder.clear();
        shown.push_back({QStringLiteral("folder"), title, QString()});
        return next_answer();
    }
    QString open_file_in(QWidget* parent, const QString& title, const QStringList& filters,
                         const QString& folder) override
    {
        const QString answer = open_file(parent, title, filters);
        last_start_folder = folder;
        return answer;
    }
    QString choose_folder_in(QWidget* parent, const QString& title, const QString& folder) override
    {
        const QString answer = choose_folder(parent, title);
        last_start_folder = folder;
        return answer;
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        shown.push_back({QStringLiteral("warning"), title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        shown.push_back({QStringLiteral("information"), title, text});
    }
    void error(QWidget*, const QString& title, const QString& text) override
    {
        shown.push_back({QStringLiteral("error"), title, text});
    }

    std::optional<std::complex<double>> root_value(QWidget*, const QString& title,
                                                  std::complex<double> current) override
    {
        shown.push_back({QStringLiteral("root"), title,
                         QStringLiteral("%1 %2").arg(current.real()).arg(current.imag())});
        if (root_answers.empty())
            return std::nullopt;
        const std::complex<double> answer = root_answers.front();
        root_answers.pop_front();
        return answer;
    }

    bool restore_work(QWidget*, const QString& text) override
    {
        ++restore_asked;
        shown.push_back({QStringLiteral("restore"), QStringLiteral("Restore Unsaved Work"), text});
        if (restore_answers.empty())
            return false;
        const bool answer = restore_answers.front();
        restore_answers.pop_front();
        return answer;
    }

    std::optional<TestSignalRequest> test_signal(QWidget*, const TestSignalRequest& initial) override
    {
        last_test_signal_initial = initial;
        shown.push_back({QStringLiteral("test_signal"), QStringLiteral("Generate Test Signal"),
                         QString::fromStdString(describe_test_signal(initial))});
        if (test_signal_answers.empty())
            return std::nullopt;
        TestSignalRequest answer = test_signal_answers.front();
        test_signal_answers.pop_front();
        return answer;
    }

    SaveChoice ask_save_changes(QWidget*, const QString& question, const QString& details) override
    {
        shown.push_back({QStringLiteral("save_changes"), question, details});
        if (save_answers.empty())
            return SaveChoice::discard;
        const SaveChoice answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    }

    // The dialogs of one kind shown so far, in order.
    [[nodiscard]] std::vector<Shown> shown_of(const QString& kind) const
    {
        std::vector<Shown> out;
        for (const auto& s : shown)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }

    // Messages (warning, information, error) shown so far, in order.
    [[nodiscard]] std::vector<Shown> messages() const
    {
        std::vector<Shown> out;
        for (const auto& s : shown)
            if (s.kind == QLatin1String("warning") || s.kind == QLatin1String("information") ||
                s.kind == QLatin1String("error"))
                out.push_back(s);
        return out;
    }

private:
    QString next_answer()
    {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A fresh main window, shown on the offscreen platform, its dialogs answered
// by `dialogs`. False when it never showed.
template <class RecordingKind>
bool open_app(std::unique_ptr<MainWindow>& window, std::shared_ptr<RecordingKind>& dialogs)
{
    dialogs = std::make_shared<RecordingKind>();
    window = std::make_unique<MainWindow>(dialogs);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

}  // namespace sorvane::testing
