#pragma once

#include <QString>
#include <QStringList>

#include <complex>
#include <optional>

class QWidget;

namespace sorvane {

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

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;

    // Asks for the exact value of a pole or zero in rad/s, starting from
    // `current`; nullopt when the user cancels.
    virtual std::optional<std::complex<double>> root_value(QWidget* parent, const QString& title,
                                                          std::complex<double> current) = 0;
    // Asks whether to restore work an unclean exit left behind (`text` says
    // what it is): true for "Restore", false for "Discard". The default
    // discards.
    virtual bool restore_work(QWidget* parent, const QString& text)
    {
        (void)parent;
        (void)text;
        return false;
    }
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
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<std::complex<double>> root_value(QWidget* parent, const QString& title,
                                                  std::complex<double> current) override;
    bool restore_work(QWidget* parent, const QString& text) override;
};

}  // namespace sorvane
