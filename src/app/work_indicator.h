#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace sorvane {

class BackgroundWork;

// The status bar's sign of long work: once a job of `work` has run for
// 300 ms, what it does and how far it is ("Filtering 1:00:00 of audio…
// 42 %") and a "Cancel" button; Esc anywhere in `window` cancels too.
// Hidden again as soon as the job ends. A job shorter than 300 ms shows
// nothing at all.
class WorkIndicator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int show_after_ms = 300;

    WorkIndicator(BackgroundWork& work, QWidget& window, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }

private:
    void refresh();

    BackgroundWork& work_;
    QLabel* label_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
};

// "Filtering 1:00:00 of audio… 42 %" for a stage and a fraction done.
[[nodiscard]] QString work_text(const std::string& stage, double fraction);

}  // namespace sorvane
