#pragma once

#include "media/test_signals.h"

#include <QString>
#include <QStringList>

#include <complex>
#include <optional>

class QWidget;

namespace sorvane {

// The answer to the question whether to save unsaved work first.
enum class SaveChoice { save, discard, cancel };

// Every file dialog and message box of the program goes through this seam,
// so that tests can answer the dialogs and record the messages instead of
// blocking on a modal window. An empty path means the user cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // filters: entries such as "WAV files (*.wav)", the first one selected.
    virtual QString open_file(QWidget* parent, const QString& title, const QStringList& filters) = 0;
    // default_suffix ("wav") is appended to a typed name without extension.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                              const QStringList& filters) = 0;
    // As save_file, opening in the folder of suggested_path with its file
    // name filled in; an empty suggestion opens where save_file does. The
    // default ignores the suggestion.
    virtual QString save_file_at(QWidget* parent, const QString& title, const QString& default_suffix,
                                 const QStringList& filters, const QString& suggested_path)
    {
        (void)suggested_path;
        return save_file(parent, title, default_suffix, filters);
    }
    virtual QString choose_folder(QWidget* parent, const QString& title) = 0;
    // As open_file and choose_folder, starting in `folder` (beside the
    // recording or the open project); an empty folder starts where they
    // usually do. The defaults ignore the folder.
    virtual QString open_file_in(QWidget* parent, const QString& title, const QStringList& filters,
                                 const QString& folder)
    {
        (void)folder;
        return open_file(parent, title, filters);
    }
    virtual QString choose_folder_in(QWidget* parent, const QString& title, const QString& folder)
    {
        (void)folder;
        return choose_folder(parent, title);
    }

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;

    // Asks for the exact value of a pole or zero in rad/s, starting from
    // `current`; nullopt when the user cancels.
    virtual std::optional<std::complex<double>> root_value(QWidget* parent, const QString& title,
                                                          std::complex<double> current) = 0;
    // Asks for a test signal to generate ("Generate Test Signal"), its
    // fields filled from `initial`; nothing when the user cancels. The
    // default cancels.
    virtual std::optional<TestSignalRequest> test_signal(QWidget* parent, const TestSignalRequest& initial)
    {
        (void)parent;
        (void)initial;
        return std::nullopt;
    }
    // Asks whether to restore work an unclean exit left behind (`text` says
    // what it is): true for "Restore", false for "Discard".
    virtual bool restore_work(QWidget* parent, const QString& text) = 0;
    // Before the window closes or its work is replaced: whether to save the
    // unsaved work first ("Save", "Discard", "Cancel"). `question` is the
    // one-line question, `details` what the work holds and what each answer
    // does. Closing the box without an answer is Cancel.
    virtual SaveChoice ask_save_changes(QWidget* parent, const QString& question, const QString& details) = 0;
};

// The real dialogs of the desktop.
class QtDialogs final : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters) override;
    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                      const QStringList& filters) override;
    QString save_file_at(QWidget* parent, const QString& title, const QString& default_suffix,
                         const QStringList& filters, const QString& suggested_path) override;
    QString choose_folder(QWidget* parent, const QString& title) override;
    QString open_file_in(QWidget* parent, const QString& title, const QStringList& filters,
                         const QString& folder) override;
    QString choose_folder_in(QWidget* parent, const QString& title, const QString& folder) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<std::complex<double>> root_value(QWidget* parent, const QString& title,
                                                  std::complex<double> current) override;
    bool restore_work(QWidget* parent, const QString& text) override;
    std::optional<TestSignalRequest> test_signal(QWidget* parent, const TestSignalRequest& initial) override;
    SaveChoice ask_save_changes(QWidget* parent, const QString& question, const QString& details) override;
};

}  // namespace sorvane
