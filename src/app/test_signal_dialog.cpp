/*
 * Asks for the settings of a generated test signal and hands them back only when they form a valid
 * request. Every edit runs update_fields, which enables the fields that matter for the chosen kind
 * and has read_fields parse and check them. The outcome is kept in request_: it holds a value
 * while the fields are valid and is empty otherwise, and the Generate button follows it.
 * ask_test_signal wraps the dialog in one modal call.
 */
#include "app/test_signal_dialog.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/text_format.h"
#include "base/trim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string>

namespace sorvane {

namespace {

// In the order of TestSignalKind.
const char* const kind_texts[] = {"Sine",        "Square (band-limited)", "Sawtooth (band-limited)", "Impulse",
                                  "Step",        "Sweep",                 "White noise",             "Pink noise",
                                  "Brown noise", "Sum of tones"};

// Writes the list in the comma-separated form the frequency field is edited in; an empty list
// gives an empty field.
QString frequencies_text(const std::vector<double>& frequencies_hz)
{
    QStringList items;
    for (const double f : frequencies_hz)
        items << QString::fromStdString(shortest_repr(f));
    return items.join(QStringLiteral(", "));
}

// The kinds that use the seed. It decides both whether the seed field is enabled and whether its
// text is parsed.
bool is_noise(TestSignalKind kind)
{
    return kind == TestSignalKind::white || kind == TestSignalKind::pink || kind == TestSignalKind::brown;
}

}  // namespace

TestSignalDialog::TestSignalDialog(QWidget* parent, const TestSignalRequest& initial) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Generate Test Signal"));
    setObjectName(QStringLiteral("test_signal_dialog"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("A signal made for probing a filter becomes the recording; the project "
                                            "keeps its settings, so no file is needed."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    kind_box_ = new QComboBox(this);
    kind_box_->setObjectName(QStringLiteral("test_signal_kind"));
    // The position in the box is cast to and from TestSignalKind, so texts and enum must keep the
    // same order: index 0 is Sine, 5 is Sweep, 9 is Sum of tones. A new kind has to be added at
    // the same place in both.
    for (const char* text : kind_texts)
        kind_box_->addItem(QString::fromUtf8(text));
    kind_box_->setCurrentIndex(static_cast<int>(initial.kind));
    form->addRow(QStringLiteral("Signal"), kind_box_);

    frequency_edit_ = new QLineEdit(frequencies_text(initial.frequencies_hz), this);
    frequency_edit_->setObjectName(QStringLiteral("test_signal_frequency"));
    frequency_label_ = new QLabel(QStringLiteral("Frequency (Hz)"), this);
    form->addRow(frequency_label_, frequency_edit_);

    // An unset end frequency is shown as an empty field, and read_fields turns an empty field back
    // into an unset value.
    to_edit_ = new QLineEdit(initial.to_hz ? QString::fromStdString(shortest_repr(*initial.to_hz)) : QString(), this);
    to_edit_->setObjectName(QStringLiteral("test_signal_to"));
    // By the rule in this text, a rate of 44100 gives 0.45 * 44100 = 19845, which is below 20000
    // and so is used; at 48000 the product is 21600 and 20000 applies.
    to_edit_->setPlaceholderText(QStringLiteral("20000, or 0.45 of the rate when lower"));
    form->addRow(QStringLiteral("Sweep to (Hz)"), to_edit_);
    log_box_ = new QCheckBox(QStringLiteral("Logarithmic (each octave takes the same time)"), this);
    log_box_->setObjectName(QStringLiteral("test_signal_log"));
    log_box_->setChecked(initial.log_sweep);
    form->addRow(QString(), log_box_);

    amplitude_box_ = new QDoubleSpinBox(this);
    amplitude_box_->setObjectName(QStringLiteral("test_signal_amplitude"));
    amplitude_box_->setRange(0.01, 1.0);
    amplitude_box_->setSingleStep(0.05);
    amplitude_box_->setDecimals(2);
    // The box clamps to its range and rounds to its decimals, so an initial 0.333 becomes 0.33 and
    // is read back as that.
    amplitude_box_->setValue(initial.amplitude);
    amplitude_box_->setToolTip(QStringLiteral("The peak of the signal; 1 is full scale"));
    form->addRow(QStringLiteral("Amplitude"), amplitude_box_);

    duration_box_ = new QDoubleSpinBox(this);
    duration_box_->setObjectName(QStringLiteral("test_signal_duration"));
    duration_box_->setRange(0.001, TestSignalRequest::max_duration_s);
    duration_box_->setDecimals(3);
    duration_box_->setValue(initial.duration_s);
    duration_box_->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Duration"), duration_box_);

    rate_box_ = new QSpinBox(this);
    rate_box_->setObjectName(QStringLiteral("test_signal_rate"));
    // The range must be set before the value: a new QSpinBox stops at 99 and would cut a rate such
    // as 44100 down to that.
    rate_box_->setRange(TestSignalRequest::min_rate, TestSignalRequest::max_rate);
    rate_box_->setValue(initial.sample_rate);
    rate_box_->setSuffix(QStringLiteral(" Hz"));
    form->addRow(QStringLiteral("Sample rate"), rate_box_);

    // A text field, because QSpinBox holds an int and ends at 2147483647, far below the largest
    // seed that read_fields names in its message.
    seed_edit_ = new QLineEdit(QString::number(initial.seed), this);
    seed_edit_->setObjectName(QStringLiteral("test_signal_seed"));
    seed_edit_->setToolTip(QStringLiteral("The same seed gives the same noise"));
    form->addRow(QStringLiteral("Seed of the noise"), seed_edit_);
    layout->addLayout(form);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("test_signal_summary"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    generate_button_ = buttons->addButton(QStringLiteral("Generate"), QDialogButtonBox::AcceptRole);
    generate_button_->setObjectName(QStringLiteral("test_signal_generate"));
    generate_button_->setDefault(true);
    // Accepts only with a valid request, so a dialog that ends as accepted has a value for
    // request() to return.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (request_)
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the initial values are set and all widgets exist, because update_fields also
    // touches the summary and the Generate button. The direct call at the end then brings
    // everything into its first state.
    connect(kind_box_, &QComboBox::currentIndexChanged, this, [this] { update_fields(); });
    for (QLineEdit* edit : {frequency_edit_, to_edit_, seed_edit_})
        connect(edit, &QLineEdit::textChanged, this, [this] { update_fields(); });
    connect(log_box_, &QCheckBox::toggled, this, [this] { update_fields(); });
    for (QDoubleSpinBox* box : {amplitude_box_, duration_box_})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { update_fields(); });
    connect(rate_box_, &QSpinBox::valueChanged, this, [this] { update_fields(); });
    update_fields();
}

// Builds a request from the fields or throws Error with a text meant for the user. Fields the
// chosen kind does not use are skipped and keep the defaults of TestSignalRequest, so leftover
// text in a disabled field cannot block the dialog.
TestSignalRequest TestSignalDialog::read_fields() const
{
    TestSignalRequest request;
    request.kind = static_cast<TestSignalKind>(kind_box_->currentIndex());
    if (uses_frequency(request.kind))
        request.frequencies_hz = parse_frequency_list(frequency_edit_->text().toStdString());
    if (request.kind == TestSignalKind::sweep) {
        request.log_sweep = log_box_->isChecked();
        // Copied into a string within the same statement, so nothing refers to the temporary text
        // afterwards.
        const std::string to = std::string(trim(to_edit_->text().toStdString()));
        if (!to.empty()) {
            const auto value = read_number(to);
            // The finite check also turns away an infinity or NaN, should the text be read as one.
            if (!value || !std::isfinite(*value))
                throw Error("The sweep's end is a number of Hz, such as 5000; '" + to + "' is not one.");
            request.to_hz = *value;
        }
    }
    request.amplitude = amplitude_box_->value();
    request.duration_s = duration_box_->value();
    request.sample_rate = rate_box_->value();
    if (is_noise(request.kind)) {
        const std::string seed = std::string(trim(seed_edit_->text().toStdString()));
        const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
        // from_chars stops at the first character that does not fit and still reports success, so
        // the end position is checked too: "42abc" stops at "a" and is rejected. A number too
        // large for the seed is reported through ec.
        if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size())
            throw Error("The seed is a whole number from 0 to 18446744073709551615; '" + seed + "' is not one.");
    }
    // Checks the request as a whole once all fields are in; an Error from here is shown in the
    // dialog like those above.
    check_test_signal(request);
    return request;
}

void TestSignalDialog::update_fields()
{
    const auto kind = static_cast<TestSignalKind>(kind_box_->currentIndex());
    frequency_edit_->setEnabled(uses_frequency(kind));
    // A sweep uses the same field for its start frequency and the sum of tones uses it for a list,
    // so the label and placeholder change with the kind.
    frequency_label_->setText(kind == TestSignalKind::sweep   ? QStringLiteral("From (Hz)")
                              : kind == TestSignalKind::tones ? QStringLiteral("Frequencies (Hz)")
                                                              : QStringLiteral("Frequency (Hz)"));
    frequency_edit_->setPlaceholderText(kind == TestSignalKind::tones ? QStringLiteral("440, 660, 880")
                                                                      : QStringLiteral("440"));
    to_edit_->setEnabled(kind == TestSignalKind::sweep);
    log_box_->setEnabled(kind == TestSignalKind::sweep);
    seed_edit_->setEnabled(is_noise(kind));
    try {
        // If reading throws, the assignment does not happen and request_ would keep the last valid
        // settings; the reset in the handler prevents that.
        request_ = read_fields();
        problem_.clear();
        // Removes the red left by an earlier problem.
        summary_->setStyleSheet(QString());
        summary_->setText(QString::fromStdString(describe_test_signal(*request_)));
    } catch (const Error& e) {
        request_.reset();
        problem_ = QString::fromUtf8(e.what());
        summary_->setStyleSheet(QStringLiteral("color: darkred;"));
        summary_->setText(problem_);
    }
    generate_button_->setEnabled(request_.has_value());
}

std::optional<TestSignalRequest> TestSignalDialog::request() const
{
    // Empty while the fields do not form a valid request.
    return request_;
}

std::optional<TestSignalRequest> ask_test_signal(QWidget* parent, const TestSignalRequest& initial)
{
    TestSignalDialog dialog(parent, initial);
    // exec blocks until the dialog closes. Cancelling gives an empty result, which tells the
    // caller to change nothing, even if the fields were valid.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

}  // namespace sorvane
