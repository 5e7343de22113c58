/*
 * Shows the modal file dialogs and message boxes over the given parent and turns the user's answer
 * into a plain value: a path, a bool, an optional or a SaveChoice. Cancelling a path dialog gives
 * an empty string, so callers test for that before using the path. No state is kept from one call
 * to the next. The boxes are widgets, so every call belongs on the GUI thread.
 */
#include "app/dialogs.h"

#include "app/pole_zero/root_value_dialog.h"
#include "app/test_signal_dialog.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace sorvane {

QString QtDialogs::open_file(QWidget* parent, const QString& title, const QStringList& filters)
{
    // Qt splits the filter string at ";;": "WAV files (*.wav)" and "All files (*)" are joined into
    // "WAV files (*.wav);;All files (*)".
    return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(QStringLiteral(";;")));
}

QString QtDialogs::save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                             const QStringList& filters)
{
    return save_file_at(parent, title, default_suffix, filters, QString());
}

QString QtDialogs::save_file_at(QWidget* parent, const QString& title, const QString& default_suffix,
                                const QStringList& filters, const QString& suggested_path)
{
    // A dialog object is built here because the static getSaveFileName() has no parameter for a
    // default suffix.
    QFileDialog dialog(parent, title, suggested_path, filters.join(QStringLiteral(";;")));
    // A QFileDialog opens files unless told otherwise.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // With "wav", a typed "take1" comes back as "take1.wav", while "take1.flac" keeps its ending.
    dialog.setDefaultSuffix(default_suffix);
    // constFirst() must not be called on an empty list, hence the second test.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title)
{
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDialogs::open_file_in(QWidget* parent, const QString& title, const QStringList& filters,
                                const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filters.join(QStringLiteral(";;")));
}

QString QtDialogs::choose_folder_in(QWidget* parent, const QString& title, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

std::optional<std::complex<double>> QtDialogs::root_value(QWidget* parent, const QString& title,
                                                         std::complex<double> current)
{
    return ask_root_value(parent, title, current);
}

bool QtDialogs::restore_work(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Restore Unsaved Work"), text, QMessageBox::NoButton, parent);
    QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(restore);
    box.exec();
    // The added buttons have no standard code for exec() to return, so the clicked one is compared
    // by pointer; the box owns it and is still alive here. Anything but Restore gives false.
    return box.clickedButton() == restore;
}

std::optional<TestSignalRequest> QtDialogs::test_signal(QWidget* parent, const TestSignalRequest& initial)
{
    return ask_test_signal(parent, initial);
}

SaveChoice QtDialogs::ask_save_changes(QWidget* parent, const QString& question, const QString& details)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Work"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("save_changes_box"));
    box.setInformativeText(details);
    box.setDefaultButton(QMessageBox::Save);
    // Escape and the title bar's close button then count as Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::save;
    case QMessageBox::Discard:
        return SaveChoice::discard;
    // Cancel lands here, so only an explicit Save or Discard lets the caller go on.
    default:
        return SaveChoice::cancel;
    }
}

}  // namespace sorvane
