#pragma once

#include "app/dialogs.h"

#include <cstdio>

namespace sorvane {

// Dialogs for benchmarks: no file is chosen, and a warning or an error is
// printed to standard error instead of waiting for a click.
class QuietDialogs final : public Dialogs {
public:
    QString open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
    std::optional<std::complex<double>> root_value(QWidget*, const QString&, std::complex<double>) override
    {
        return std::nullopt;
    }
    void warning(QWidget*, const QString&, const QString& text) override { report(text); }
    bool restore_work(QWidget*, const QString&) override { return false; }
    SaveChoice ask_save_changes(QWidget*, const QString&, const QString&) override { return SaveChoice::discard; }
    void information(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override { report(text); }

private:
    static void report(const QString& text) { std::fprintf(stderr, "dialog: %s\n", qPrintable(text)); }
};

}  // namespace sorvane
