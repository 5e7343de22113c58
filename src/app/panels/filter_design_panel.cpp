/*
 * Lets the user type a transfer function as two coefficient texts and a design frequency, and has
 * the controller apply it. The controller holds the typed design: edits in the boxes are sent to
 * it, and the boxes are filled from it when it changes elsewhere. The showing_ flag is raised
 * while code fills the boxes, so that this does not come back as an edit. During a drag the boxes
 * show the dragged H without making it the typed design. The two dialogs are created on first use
 * and hand their results back through callbacks that apply them.
 */
#include "app/panels/filter_design_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "app/shown_template.h"
#include "app/panels/design_dialog.h"
#include "dsp/pole_zero.h"
#include "dsp/figure_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// A size of 0 keeps the inherited font, and a null colour sets no style sheet.
QLabel* filter_label(const QString& text, QWidget* parent, int arial_size = 0, const char* colour = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (arial_size > 0)
        label->setFont(arial(arial_size));
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A multi-line box two text lines high in Courier 10.
QPlainTextEdit* coefficient_box(const QString& object_name, const QString& text, QWidget* parent)
{
    auto* box = new QPlainTextEdit(text, parent);
    box->setObjectName(object_name);
    QFont courier(QStringLiteral("Courier"), 10);
    // Where no Courier is installed, the hint asks for another typewriter face.
    courier.setStyleHint(QFont::TypeWriter);
    box->setFont(courier);
    // Tab moves on to the next field instead of putting a tab character among the coefficients.
    box->setTabChangesFocus(true);
    const QFontMetrics metrics(courier);
    // Frame and document margin occur at the top and at the bottom, so each counts twice: a frame
    // of 1 and a margin of 4 pixels add 10 to the height of the two lines.
    const int frame = 2 * box->frameWidth() + static_cast<int>(2 * box->document()->documentMargin());
    box->setFixedHeight(2 * metrics.lineSpacing() + frame);
    return box;
}

// Leaves a box alone when it already holds the text, because setPlainText puts the cursor back to
// the start and clears the undo history, which would disturb someone typing in it.
void show_text(QPlainTextEdit* box, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    if (box->toPlainText() != wanted)
        box->setPlainText(wanted);
}

// Coefficients run from the highest power down. The band-pass example is s / (s^2 + 0.1s + 1): at
// s = j the denominator is 0.1j, so the gain at 1 rad/s is 10. In the band-stop example the
// numerator s^2 + 1 is zero at that same point.
const QString instructions = QStringLiteral(
    "Design your own filter by entering coefficients:\n"
    "H(s) = (num[0]s^n + ... + num[n]) / (den[0]s^m + ... + den[m])\n"
    "\n"
    "Examples for assignment tasks:\n"
    "• Task 1a (All-pass): num=[1], den=[1]  \n"
    "• Task 1b (Band-stop): num=[1,0,1], den=[1,0.1,1]\n"
    "• Task 1c (Band-pass): num=[1,0], den=[1,0.1,1]\n"
    "\n"
    "💡 Tip: Add noise first to test how well your filter handles noisy signals!");

}  // namespace

FilterDesignPanel::FilterDesignPanel(Controller& controller, ShownTemplate& shown_template, QWidget* parent)
    : QGroupBox(QStringLiteral("🎛️ Custom Transfer Function Design"), parent), controller_(controller), shown_template_(shown_template)
{
    setObjectName(QStringLiteral("filter_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    layout->addWidget(filter_label(instructions, this, 8));

    const FilterDesign defaults;
    layout->addSpacing(10);
    layout->addWidget(filter_label(QStringLiteral("Numerator coefficients (highest to lowest power of s):"), this));
    layout->addSpacing(2);
    numerator_entry_ = coefficient_box(QStringLiteral("numerator_entry"),
                                       QString::fromStdString(defaults.numerator_text), this);
    layout->addWidget(numerator_entry_);

    layout->addSpacing(5);
    layout->addWidget(filter_label(QStringLiteral("Denominator coefficients (highest to lowest power of s):"), this));
    layout->addSpacing(2);
    denominator_entry_ = coefficient_box(QStringLiteral("denominator_entry"),
                                         QString::fromStdString(defaults.denominator_text), this);
    layout->addWidget(denominator_entry_);

    // The design frequency is the pre-warp frequency of the bilinear
    // transform: analog and digital responses agree exactly there.
    layout->addSpacing(5);
    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(filter_label(QStringLiteral("Design frequency (Hz, for digital conversion):"), row));
    row_layout->addStretch(1);
    design_freq_ = new QLineEdit(QString::fromStdString(defaults.design_freq_text), row);
    design_freq_->setObjectName(QStringLiteral("design_freq"));
    const QFontMetrics metrics(design_freq_->font());
    // Room for ten digits plus 12 pixels: with digits 8 pixels wide the box is 92 pixels wide.
    design_freq_->setFixedWidth(10 * metrics.horizontalAdvance(QLatin1Char('0')) + 12);
    row_layout->addWidget(design_freq_);
    layout->addWidget(row);

    auto* hint = filter_label(QString::fromStdString(design_frequency_hint()), this, 8, "gray");
    hint->setWordWrap(true);
    hint->setObjectName(QStringLiteral("design_freq_hint"));
    layout->addWidget(hint);

    layout->addSpacing(10);
    edited_mark_ = filter_label(QStringLiteral("✎ Edited, not applied yet: press \"🔄 Apply Custom Filter\" to hear "
                                               "and see it"),
                                this, 8, "#b35900");
    edited_mark_->setObjectName(QStringLiteral("design_edited_mark"));
    edited_mark_->setWordWrap(true);
    edited_mark_->hide();
    layout->addWidget(edited_mark_);
    apply_button_ = new QPushButton(QStringLiteral("🔄 Apply Custom Filter"), this);
    apply_button_->setObjectName(QStringLiteral("apply_filter_button"));
    connect(apply_button_, &QPushButton::clicked, this, &FilterDesignPanel::apply_custom_filter);
    layout->addWidget(apply_button_);
    auto* design_row = new QWidget(this);
    auto* design_row_layout = new QHBoxLayout(design_row);
    design_row_layout->setContentsMargins(0, 4, 0, 0);
    auto* design_button = new QPushButton(QStringLiteral("📐 Design from Pass/Stop Template…"), design_row);
    design_button->setObjectName(QStringLiteral("design_from_template_button"));
    auto* scale_button = new QPushButton(QStringLiteral("↔ Scale H(s)…"), design_row);
    scale_button->setObjectName(QStringLiteral("scale_filter_button"));
    design_row_layout->addWidget(design_button, 1);
    design_row_layout->addWidget(scale_button, 1);
    layout->addWidget(design_row);
    connect(design_button, &QPushButton::clicked, this, &FilterDesignPanel::open_design_dialog);
    connect(scale_button, &QPushButton::clicked, this, &FilterDesignPanel::open_scale_dialog);

    connect(numerator_entry_, &QPlainTextEdit::textChanged, this, &FilterDesignPanel::on_text_edited);
    connect(denominator_entry_, &QPlainTextEdit::textChanged, this, &FilterDesignPanel::on_text_edited);
    connect(design_freq_, &QLineEdit::textChanged, this, &FilterDesignPanel::on_text_edited);
    connect(&controller_, &Controller::changed, this, [this](const Changes& changes) {
        // show_typed_design refreshes the edited mark as well, so the mark is updated by itself
        // only when the filter changed and the typed design did not.
        if (changes.typed_design)
            show_typed_design();
        else if (changes.filter)
            show_edited_mark();
    });
    // An H dragged on the planes shows its texts; after the drag, the typed ones.
    connect(&controller_, &Controller::previewing, this, [this](const AnalogFilter& filter) {
        // Goes through showing_, so the controller's typed design stays as it was and can be put
        // back when the preview ends.
        show_coefficient_texts(coefficients_text(filter.num), coefficients_text(filter.den));
    });
    connect(&controller_, &Controller::preview_ended, this, &FilterDesignPanel::show_typed_design);
    // Replaces the default texts given to the boxes above with the design the controller holds,
    // and sets the edited mark for the first time.
    show_typed_design();
}

void FilterDesignPanel::apply_custom_filter()
{
    // Takes the controller's copy instead of reading the boxes: on_text_edited has already passed
    // on what was typed, and texts shown by a preview are not meant here.
    controller_.apply_design(controller_.typed_design());
}

void FilterDesignPanel::on_text_edited()
{
    // textChanged is also emitted when code sets a text. Without this test a preview would
    // overwrite the typed design, and filling the first box would send it on together with the old
    // text of the second.
    if (showing_)
        return;
    // Whichever box changed, all three texts are sent together, in the order numerator,
    // denominator, design frequency.
    controller_.set_typed_design({numerator_entry_->toPlainText().toStdString(),
                                  denominator_entry_->toPlainText().toStdString(), design_freq_->text().toStdString()});
    show_edited_mark();
}

void FilterDesignPanel::show_coefficient_texts(const std::string& numerator, const std::string& denominator)
{
    showing_ = true;
    show_text(numerator_entry_, numerator);
    show_text(denominator_entry_, denominator);
    showing_ = false;
}

void FilterDesignPanel::show_typed_design()
{
    const FilterDesign& design = controller_.typed_design();
    show_coefficient_texts(design.numerator_text, design.denominator_text);
    // The flag is a plain bool and not a counter: show_coefficient_texts has lowered it on its way
    // out, so it must be raised again for the frequency box.
    showing_ = true;
    // setText moves the cursor to the end, so an equal text is not set again.
    if (design_freq_->text() != QString::fromStdString(design.design_freq_text))
        design_freq_->setText(QString::fromStdString(design.design_freq_text));
    showing_ = false;
    show_edited_mark();
}

// Sets the label, the default button and the bold style in both directions, so the same call that
// shows the mark also clears it.
void FilterDesignPanel::show_edited_mark()
{
    const bool edited = controller_.design_edited();
    edited_mark_->setVisible(edited);
    apply_button_->setDefault(edited);
    apply_button_->setStyleSheet(edited ? QStringLiteral("QPushButton { font-weight: bold; color: #b35900; }")
                                        : QString());
}

void FilterDesignPanel::open_design_dialog()
{
    const SessionState& s = controller_.state();
    // A rate of 0 tells the dialog that no recording is loaded.
    const int rate = s.sample_rate ? *s.sample_rate : 0;
    // The dialog, its callback and its connection are made only once; later calls reuse them. Its
    // parent is the window and not this panel.
    if (design_dialog_ == nullptr) {
        design_dialog_ = new DesignDialog(rate, [this](const DesignRequest& request, const DesignResult& result) {
            // The texts and the design frequency into the boxes, applied as
            // one step (undone in one).
            FilterDesign design = controller_.typed_design();
            design.numerator_text = result.numerator_text;
            design.denominator_text = result.denominator_text;
            design.design_freq_text = shortest_number(result.design_freq_hz);
            // The limits are handed over before the design is applied, whatever apply_design then
            // returns.
            shown_template_.set(request.limits);
            return controller_.apply_design(design);
        }, window());
        design_dialog_->setObjectName(QStringLiteral("design_dialog"));
        // With the dialog as context object, Qt drops the connection when the dialog is destroyed.
        connect(&controller_, &Controller::changed, design_dialog_, [this](const Changes& changes) {
            if (changes.recording) {
                const SessionState& now = controller_.state();
                design_dialog_->set_sample_rate(now.sample_rate ? *now.sample_rate : 0);
            }
        });
    }
    design_dialog_->set_sample_rate(rate);
    design_dialog_->show();
    design_dialog_->raise();
}

void FilterDesignPanel::open_scale_dialog()
{
    const SessionState& s = controller_.state();
    // Without a current filter the dialog starts from H(s) = 1/(s + 1), a low-pass with its corner
    // at 1 rad/s. Replacing s by s/1000 turns it into 1000/(s + 1000), so the scale factor is
    // directly the new corner.
    const AnalogFilter present = s.current_filter ? *s.current_filter : AnalogFilter{{1.0}, {1.0, 1.0}};
    if (scale_dialog_ == nullptr) {
        scale_dialog_ = new ScaleDialog(present, [this](const AnalogFilter& scaled) {
            // Only the coefficients are passed on; the dialog supplies no design frequency.
            return controller_.apply_coefficients(coefficients_text(scaled.num), coefficients_text(scaled.den));
        }, window());
        scale_dialog_->setObjectName(QStringLiteral("scale_dialog"));
        connect(&controller_, &Controller::changed, scale_dialog_, [this](const Changes& changes) {
            const SessionState& now = controller_.state();
            // If the filter is gone, the dialog keeps the last H it was given. The next opening
            // sets it again, then to the low-pass fallback.
            if (changes.filter && now.current_filter)
                scale_dialog_->set_filter(*now.current_filter);
        });
    }
    scale_dialog_->set_filter(present);
    scale_dialog_->show();
    scale_dialog_->raise();
}

}  // namespace sorvane
