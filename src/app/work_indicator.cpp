/*
 * Shows the progress of a background job as a label and a button. The signals of BackgroundWork
 * steer it: `started` starts a 100 ms timer whose ticks call refresh, and `finished` stops the
 * timer and hides the widget. refresh waits until the job has run long enough, then copies its
 * report into the label. The button and Esc both end in BackgroundWork::cancel.
 */
#include "app/work_indicator.h"

#include "app/background_work.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace sorvane {

QString work_text(const std::string& stage, double fraction)
{
    // Rounds down, so 0.999 shows as 99 and not as 100; a fraction outside 0 to 1 is clamped
    // first.
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    return QString::fromStdString(stage) + QStringLiteral("… ") + QString::number(percent) + QStringLiteral(" %");
}

WorkIndicator::WorkIndicator(BackgroundWork& work, QWidget& window, QWidget* parent)
    : QWidget(parent), work_(work)
{
    setObjectName(QStringLiteral("work_indicator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("work_text"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("work_cancel"));
    cancel_->setToolTip(QStringLiteral("Stop this work and leave everything as it was (Esc)"));
    layout->addWidget(label_);
    layout->addWidget(cancel_);
    hide();

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &WorkIndicator::refresh);
    connect(&work_, &BackgroundWork::started, this, [this] {
        timer_->start();
        refresh();
    });
    connect(&work_, &BackgroundWork::finished, this, [this] {
        timer_->stop();
        hide();
    });
    connect(cancel_, &QPushButton::clicked, &work_, &BackgroundWork::cancel);
    // Esc belongs to the work only while there is some: the rest of the
    // time it stays with the widgets that use it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setContext(Qt::WindowShortcut);
    escape->setEnabled(false);
    connect(&work_, &BackgroundWork::started, escape, [escape] { escape->setEnabled(true); });
    connect(&work_, &BackgroundWork::finished, escape, [escape] { escape->setEnabled(false); });
    connect(escape, &QShortcut::activated, &work_, [this] {
        if (work_.busy())
            work_.cancel();
    });
}

QString WorkIndicator::text() const
{
    // Empty while hidden, although the label still holds the text of its last report.
    return isVisible() ? label_->text() : QString();
}

void WorkIndicator::refresh()
{
    if (!work_.busy()) {
        hide();
        return;
    }
    // At 250 ms this returns with the widget still hidden; the first tick at 300 ms or later shows
    // it.
    if (work_.elapsed_s() * 1000.0 < show_after_ms)
        return;
    const Progress::Report report = work_.report();
    label_->setText(work_text(report.stage, report.fraction));
    show();
}

}  // namespace sorvane
