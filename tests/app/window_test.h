#pragma once

#include "app/main_window.h"
#include "recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QtTest>

#include <memory>

namespace sorvane::testing {

// A Qt Test object whose every test function gets a window of its own, with
// recorded dialogs and a temporary folder, both gone after the function.
// A test object that needs more before its window opens defines its own
// init() and calls this one.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<TempDir> dir_;

    template <typename T>
    T* child(const QString& name)
    {
        return window_->findChild<T*>(name);
    }

    template <typename T>
    T* child(const char* name)
    {
        return child<T>(QLatin1String(name));
    }

protected slots:
    void init()
    {
        dir_ = std::make_unique<TempDir>();
        QVERIFY(open_app(window_, dialogs_));
    }

    void cleanup()
    {
        window_.reset();
        dialogs_.reset();
        dir_.reset();
    }
};

}  // namespace sorvane::testing
