#pragma once

#include "app/dialogs.h"

#include <memory>

namespace sorvane {

// Passes every dialog on to `inner`, showing the normal arrow cursor while
// the dialog is up: an action running under a BusyCursor may ask for a file
// or report a failure, and the user must not be shown a wait cursor then.
class ArrowCursorDialogs final : public Dialogs {
public:
    explicit ArrowCursorDialogs(std::shared_ptr<Dialogs> inner);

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
    SaveChoice ask_save_changes(QWidget* parent, const QString& question, const QString& details) override;

private:
    std::shared_ptr<Dialogs> inner_;
};

}  // namespace sorvane
