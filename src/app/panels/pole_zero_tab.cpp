/*
 * Joins the pole-zero plot to the session. While a root is dragged, each new filter goes to the
 * controller as a preview; on release it is turned into coefficient texts and applied. The plot is
 * filled again from the session after a relevant change or when a preview ends, so the session
 * decides what is finally shown. Undo and redo are the controller's actions, and the buttons here
 * only mirror them.
 */
#include "app/panels/pole_zero_tab.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "base/error.h"
#include "dsp/coefficient_parser.h"
#include "dsp/pole_zero.h"
#include "app/pole_zero/pole_zero_plot.h"

#include <QHBoxLayout>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace sorvane {

namespace {

// The H the session describes: the applied one, else the one its design
// texts give (nullopt when they do not parse).
std::optional<AnalogFilter> session_filter(const SessionState& s)
{
    // The applied filter wins over the typed texts, even when those have been edited since.
    if (s.current_filter)
        return s.current_filter;
    try {
        return AnalogFilter{parse_coefficients(s.typed_design.numerator_text),
                            parse_coefficients(s.typed_design.denominator_text)};
    } catch (const Error&) {
        // Typed texts may be unfinished, so a parse error is answered with no filter and without a
        // message.
        return std::nullopt;
    }
}

}  // namespace

PoleZeroTab::PoleZeroTab(Controller& controller, QWidget* parent) : QWidget(parent), controller_(controller)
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
    redo_button_ = new QPushButton(QStringLiteral("↷ Redo"), row);
    redo_button_->setObjectName(QStringLiteral("redo_filter_button"));
    row_layout->addWidget(undo_button_);
    row_layout->addWidget(redo_button_);
    layout->addWidget(row);

    plot_ = new PoleZeroPlot(this);
    plot_->setObjectName(QStringLiteral("pole_zero_plot"));
    layout->addWidget(plot_, 1);

    // The plot gets its dialog and its warnings through these two callbacks, so it does not have
    // to know the controller.
    plot_->set_value_prompt([this](const QString& title, Complex current) {
        return controller_.dialogs().root_value(controller_.dialog_parent(), title, current);
    });
    plot_->set_warning_sink([this](const QString& message) { controller_.warn(message.toStdString()); });
    connect(plot_, &PoleZeroPlot::filter_dragged, this, &PoleZeroTab::on_dragged);
    connect(plot_, &PoleZeroPlot::filter_released, this, &PoleZeroTab::on_released);
    connect(undo_button_, &QPushButton::clicked, controller_.undo_action(), &QAction::trigger);
    connect(redo_button_, &QPushButton::clicked, controller_.redo_action(), &QAction::trigger);
    // A push button does not follow an action by itself. The enabled state and the tooltip are
    // copied once now and again whenever the action reports a change.
    const auto follow_action = [](QPushButton* button, QAction* action) {
        const auto show = [button, action] {
            button->setEnabled(action->isEnabled());
            button->setToolTip(action->toolTip());
        };
        show();
        // With the button as context object, the connection ends when the button is deleted, so
        // the lambda cannot use it afterwards.
        connect(action, &QAction::changed, button, show);
    };
    follow_action(undo_button_, controller_.undo_action());
    follow_action(redo_button_, controller_.redo_action());
    connect(&controller_, &Controller::changed, this, &PoleZeroTab::show_changes);
    // The end of a preview need not come with a filter change, so it has its own connection to
    // bring the session's filter back.
    connect(&controller_, &Controller::preview_ended, this, &PoleZeroTab::show_session_filter);

    show_session_filter();
}

void PoleZeroTab::show_session_filter()
{
    const SessionState& s = controller_.state();
    // The sampling values are handed over even when there is no filter to show.
    plot_->set_sampling(s.sample_rate, s.design_freq_hz);
    // When the typed texts do not parse, the plot keeps the filter it already has instead of going
    // blank.
    if (const std::optional<AnalogFilter> filter = session_filter(s))
        plot_->set_filter(*filter);
}

void PoleZeroTab::show_changes(const Changes& changes)
{
    // Before the first application the planes show the typed texts.
    const bool typed_shown = !controller_.state().current_filter && changes.typed_design;
    // Once a filter is applied, a change to the typed texts alone does not redraw the plot.
    if (changes.filter || changes.recording || typed_shown)
        controller_.redraw([this] { show_session_filter(); });
}

// A drag frame: texts and figures only; the recording is filtered on release.
void PoleZeroTab::on_dragged(const AnalogFilter& filter)
{
    controller_.preview(filter);
}

// A failed (or refused) application changed nothing: the controller ends
// the preview, and the views that followed the drag show the applied H again.
void PoleZeroTab::on_released(const AnalogFilter& filter)
{
    // A monic denominator in 8 significant digits: the boxes show exactly
    // what is applied.
    BoxedFilter boxed;
    // The conversion can throw. The reason then goes to the status text and nothing is applied.
    try {
        boxed = boxed_filter(filter);
    } catch (const Error& e) {
        controller_.set_status(QStringLiteral("Could not apply the dragged filter: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The rounded texts are applied, not the dragged values: a coefficient of 1.23456789 goes in
    // as 1.2345679.
    controller_.apply_coefficients(boxed.numerator_text, boxed.denominator_text);
}

}  // namespace sorvane
