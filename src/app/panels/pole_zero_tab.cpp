#include "app/panels/pole_zero_tab.h"

#include "app/fonts.h"
#include "app/main_window.h"
#include "app/panels/filter_design_panel.h"
#include "base/error.h"
#include "dsp/coefficient_parser.h"
#include "dsp/pole_zero.h"
#include "figures/pole_zero_plot.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <optional>

namespace sorvane {

namespace {

// The H the session describes: the applied one, else the one its design
// texts give (nullopt when they do not parse).
std::optional<AnalogFilter> session_filter(const SessionState& s)
{
    if (s.current_filter)
        return s.current_filter;
    try {
        return AnalogFilter{parse_coefficients(s.typed_design.numerator_text),
                            parse_coefficients(s.typed_design.denominator_text)};
    } catch (const Error&) {
        return std::nullopt;
    }
}

QString design_text(const FilterDesign& d)
{
    return QStringLiteral("%1 / %2").arg(QString::fromStdString(d.numerator_text),
                                         QString::fromStdString(d.denominator_text));
}

}  // namespace

const ActionTexts& PoleZeroTab::history_texts()
{
    static const ActionTexts texts{QStringLiteral("Could not restore that filter"),
                                   QStringLiteral("Could not restore that filter: ")};
    return texts;
}

PoleZeroTab::PoleZeroTab(MainWindow& window, QWidget* parent) : QWidget(parent), window_(window)
{
    setObjectName(QStringLiteral("pole_zero_tab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(6, 4, 6, 0);
    auto* hint = new QLabel(QStringLiteral("Drag a pole (×) or zero (○) to change H(s); Shift takes a real root "
                                           "off the axis. Right-click to add, remove or set a root."),
                            row);
    hint->setFont(arial(9));
    hint->setStyleSheet(QStringLiteral("color: gray;"));
    hint->setWordWrap(true);
    row_layout->addWidget(hint, 1);
    undo_button_ = new QPushButton(QStringLiteral("↶ Undo"), row);
    undo_button_->setObjectName(QStringLiteral("undo_filter_button"));
    undo_button_->setToolTip(QStringLiteral("Undo the last change of H(s) (Ctrl+Z)"));
    redo_button_ = new QPushButton(QStringLiteral("↷ Redo"), row);
    redo_button_->setObjectName(QStringLiteral("redo_filter_button"));
    redo_button_->setToolTip(QStringLiteral("Redo the change of H(s) undone last (Ctrl+Shift+Z)"));
    row_layout->addWidget(undo_button_);
    row_layout->addWidget(redo_button_);
    layout->addWidget(row);

    plot_ = new PoleZeroPlot(this);
    plot_->setObjectName(QStringLiteral("pole_zero_plot"));
    layout->addWidget(plot_, 1);

    plot_->set_value_prompt([this](const QString& title, Complex current) {
        return window_.dialogs().root_value(&window_, title, current);
    });
    plot_->set_warning_sink(
        [this](const QString& message) { window_.dialogs().warning(&window_, QStringLiteral("Warning"), message); });
    connect(plot_, &PoleZeroPlot::filter_dragged, this, &PoleZeroTab::on_dragged);
    connect(plot_, &PoleZeroPlot::filter_released, this, &PoleZeroTab::on_released);
    connect(undo_button_, &QPushButton::clicked, this, &PoleZeroTab::undo);
    connect(redo_button_, &QPushButton::clicked, this, &PoleZeroTab::redo);

    auto* undo_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &window_);
    auto* redo_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &window_);
    connect(undo_key, &QShortcut::activated, this, &PoleZeroTab::undo);
    connect(redo_key, &QShortcut::activated, this, &PoleZeroTab::redo);

    show_session_filter();
    update_history_buttons();
}

void PoleZeroTab::show_session_filter()
{
    const SessionState& s = window_.session().state();
    plot_->set_sampling(s.sample_rate, s.design_freq_hz);
    if (const std::optional<AnalogFilter> filter = session_filter(s))
        plot_->set_filter(*filter);
}

void PoleZeroTab::show_changes(const Changes& changes)
{
    if (changes.filter || changes.recording)
        window_.redraw([this] { show_session_filter(); });
    update_history_buttons();
}

void PoleZeroTab::update_history_buttons()
{
    undo_button_->setEnabled(window_.session().can_undo());
    redo_button_->setEnabled(window_.session().can_redo());
}

// A drag frame: texts and figures only; the recording is filtered on release.
void PoleZeroTab::on_dragged(const AnalogFilter& filter)
{
    window_.filter_design_panel().show_coefficient_texts(coefficients_text(filter.num),
                                                         coefficients_text(filter.den));
    emit previewing(filter);
}

void PoleZeroTab::on_released(const AnalogFilter& filter)
{
    FilterDesignPanel& panel = window_.filter_design_panel();
    panel.show_coefficient_texts(coefficients_text(filter.num), coefficients_text(filter.den));
    panel.apply_custom_filter();
    // A failed (or refused) application changed nothing: the views that
    // followed the drag show the applied H again.
    const std::optional<AnalogFilter>& applied = window_.session().state().current_filter;
    if (applied != filter) {
        show_session_filter();
        emit preview_ended();
    }
}

void PoleZeroTab::undo()
{
    step_history(false);
}

void PoleZeroTab::redo()
{
    step_history(true);
}

void PoleZeroTab::step_history(bool forward)
{
    Session& session = window_.session();
    if (forward ? !session.can_redo() : !session.can_undo()) {
        window_.update_status(forward ? QStringLiteral("Nothing to redo.") : QStringLiteral("Nothing to undo."));
        return;
    }
    const FilterDesign before = session.state().applied_design;
    const bool done = window_.perform(history_texts(), [&] { return forward ? session.redo() : session.undo(); });
    update_history_buttons();
    if (!done)
        return;
    const FilterDesign& after = session.state().applied_design;
    window_.update_status(forward ? QStringLiteral("Redid H(s) = %1 (was %2)").arg(design_text(after), design_text(before))
                                  : QStringLiteral("Undid H(s) = %1; back to %2").arg(design_text(before), design_text(after)));
}

}  // namespace sorvane
