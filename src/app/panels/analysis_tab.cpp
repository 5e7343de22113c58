// The analysis tab: its lock page, the access check and the report page.
#include "app/panels/analysis_tab.h"

#include "dsp/report.h"
#include "access/access_code.h"
#include "app/fonts.h"
#include "app/controller.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvane {

namespace {

QLabel* centred_label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Stands in the report box until the first report replaces it.
const QString kIntroduction = QStringLiteral(
    "🎯 TRANSFER FUNCTION ANALYSIS\n"
    "\n"
    "This tab provides:\n"
    "• Mathematical representation H(s) of your filter\n"
    "• Polynomial coefficients for your presentation slides  \n"
    "• Pole and zero locations for stability analysis\n"
    "• MATLAB and Python code snippets\n"
    "• Detailed stability assessment\n"
    "\n"
    "👉 Apply a filter to see the complete analysis here!\n"
    "\n"
    "Examples to try:\n"
    "• Load preset filters (All-Pass, Band-Stop, Band-Pass)\n"
    "• Enter custom coefficients like [1] and [1, 1] for a simple low-pass filter\n"
    "• Check how different coefficients affect stability\n");

constexpr int kWrongCodeMessageMs = 3000;

}  // namespace

// Builds both pages but puts only the lock page in the tabs. This page stays an explicitly hidden
// child of the tab widget, so that it does not appear over the tabs when they are shown.
AnalysisTab::AnalysisTab(Controller& controller, QTabWidget* tabs)
    : QWidget(tabs), controller_(controller), tabs_(tabs)
{
    setObjectName(QStringLiteral("analysis_tab_frame"));
    hide();
    setup_analysis_tab_content();
    lock_page_ = make_lock_page();
    tabs_->addTab(lock_page_, QStringLiteral("🔒 Advanced Analysis"));
    // Connected from the start, also while locked: update_transfer_function_analysis does the
    // check, so early signals have no effect.
    connect(&controller_, &Controller::changed, this, &AnalysisTab::show_changes);
}

// Fills this page once. Later updates change only the text in tf_analysis_, so the layout is never
// rebuilt.
void AnalysisTab::setup_analysis_tab_content()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("📊 Mathematical Representation & Stability Analysis"),
                             this);
    title->setFont(arial(14, true));
    layout->addWidget(title);
    layout->addSpacing(2);
    auto* subtitle = new QLabel(QStringLiteral("Transfer function H(s), coefficients, poles/zeros, "
                                               "stability analysis, and code for presentations"),
                                this);
    subtitle->setFont(arial(10));
    subtitle->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(subtitle);
    layout->addSpacing(10);

    tf_analysis_ = new QTextEdit(this);
    tf_analysis_->setObjectName(QStringLiteral("tf_analysis"));
    tf_analysis_->setFont(QFont(QStringLiteral("Courier"), 10));
    tf_analysis_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Breaks at word ends where it can and inside a word where it must, so a long coefficient or
    // code line stays within the width of the box.
    tf_analysis_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tf_analysis_->setAcceptRichText(false);
    // A bar that is always there keeps the text width the same whether the report is short or
    // long, so the lines do not wrap anew when it grows.
    tf_analysis_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tf_analysis_->setPlainText(kIntroduction);
    tf_analysis_->setReadOnly(true);
    // Stretch 1 gives the box all the height left over by the two labels.
    layout->addWidget(tf_analysis_, 1);
}

// Returns the page without a parent; addTab in the constructor then takes ownership. The entry,
// status label, hint and timer are kept in members because check_password and unlock_analysis_tab
// use them later.
QWidget* AnalysisTab::make_lock_page()
{
    auto* page = new QFrame;
    page->setObjectName(QStringLiteral("lock_page"));
    auto* outer = new QVBoxLayout(page);
    auto* inner = new QFrame(page);
    outer->addWidget(inner);
    auto* centring = new QVBoxLayout(inner);
    auto* block = new QWidget(inner);
    // Equal stretches above and below keep the block in the vertical middle at any window height.
    centring->addStretch(1);
    centring->addWidget(block, 0, Qt::AlignCenter);
    centring->addStretch(1);

    auto* layout = new QVBoxLayout(block);
    layout->setSpacing(0);
    layout->addWidget(centred_label(QStringLiteral("🔒 Advanced Mathematical Analysis"),
                                    arial(16, true), block), 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(centred_label(QStringLiteral("This section contains detailed transfer function "
                                                   "analysis\nand stability assessment for advanced users."),
                                    arial(11), block), 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(centred_label(QStringLiteral("Enter access code:"), arial(12), block), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(10);

    password_entry_ = new QLineEdit(block);
    password_entry_->setObjectName(QStringLiteral("password_entry"));
    password_entry_->setFont(arial(12));
    password_entry_->setAlignment(Qt::AlignCenter);
    password_entry_->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*".
    password_entry_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Room for 20 digits plus 12 pixels: with a digit 8 pixels wide, 20 * 8 + 12 = 172. The font
    // must be set before this line, as the width is taken from its metrics.
    password_entry_->setFixedWidth(password_entry_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20 + 12);
    // Enter and the button below lead to the same check.
    connect(password_entry_, &QLineEdit::returnPressed, this, &AnalysisTab::check_password);
    layout->addWidget(password_entry_, 0, Qt::AlignHCenter);
    layout->addSpacing(15);

    auto* button = new QPushButton(QStringLiteral("🔓 Access Analysis"), block);
    button->setObjectName(QStringLiteral("access_analysis_button"));
    connect(button, &QPushButton::clicked, this, &AnalysisTab::check_password);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    password_status_ = new QLabel(block);
    password_status_->setObjectName(QStringLiteral("password_status"));
    password_status_->setFont(arial(10));
    password_status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(password_status_);  // full block width: any message fits

    // Without a configured code nothing can unlock: say so, and how to set one.
    access_code_hint_ = new QLabel(block);
    access_code_hint_->setObjectName(QStringLiteral("access_code_hint"));
    access_code_hint_->setFont(arial(10));
    access_code_hint_->setAlignment(Qt::AlignCenter);
    access_code_hint_->setStyleSheet(QStringLiteral("color: gray;"));
    access_code_hint_->setText(
        QStringLiteral("No access code is configured, so the analysis cannot be unlocked.\n"
                       "An instructor sets one with: sorvane-cli set-access-code\n"
                       "(it reads six digits from standard input), then restarts Sorvane."));
    // Decided once, when the page is built; check_password asks for the stored hash again at each
    // attempt.
    access_code_hint_->setVisible(configured_access_code_hash().isEmpty());
    layout->addSpacing(10);
    layout->addWidget(access_code_hint_);

    // One timer for the wrong-code message: each attempt restarts it, so the
    // message stays for 3 s after the latest attempt.
    password_status_timer_ = new QTimer(password_status_);
    // Single shot: the message is cleared once, and the timer then rests until the next failed
    // attempt.
    password_status_timer_->setSingleShot(true);
    password_status_timer_->setInterval(kWrongCodeMessageMs);
    connect(password_status_timer_, &QTimer::timeout, password_status_, &QLabel::clear);
    return page;
}

// Compares the entry with the stored hash and either unlocks or shows why not. A failed attempt
// leaves the lock page in place with an empty entry.
void AnalysisTab::check_password()
{
    const QString attempt = password_entry_->text();
    const QString stored = configured_access_code_hash();
    // The empty test comes first, so verify_access_code is never called without a stored hash and
    // no entry can match an absent code.
    if (!stored.isEmpty() && verify_access_code(attempt, stored)) {
        unlock_analysis_tab();
        return;
    }
    password_status_->setText(stored.isEmpty() ? QStringLiteral("❌ No access code is configured")
                                               : QStringLiteral("❌ Incorrect access code"));
    password_status_->setStyleSheet(QStringLiteral("color: red;"));
    password_entry_->clear();
    // Starting a timer that is already running begins its interval again, so an older attempt
    // cannot cut the new message short.
    password_status_timer_->start();
}

// Swaps the lock page for this page and brings the report up to date. A second call returns at
// once, since the lock page is then no longer in the tabs and has no index to give.
void AnalysisTab::unlock_analysis_tab()
{
    if (analysis_unlocked_)
        return;
    // Must be set before the update at the end, which does nothing while this is false.
    analysis_unlocked_ = true;
    // The lock page leaves the tabs but lives on hidden: this may run inside
    // its button's click.
    const int lock_index = tabs_->indexOf(lock_page_);
    // Removing first and inserting at the same index keeps the other tabs in place: a lock page at
    // index 3 gives way to this page at index 3. removeTab does not delete the page.
    tabs_->removeTab(lock_index);
    const int index = tabs_->insertTab(lock_index, this, QStringLiteral("📊 Mathematical Analysis"));
    tabs_->setCurrentIndex(index);
    password_entry_->clear();
    controller_.set_status(QStringLiteral("🔓 Advanced mathematical analysis unlocked!"));
    // A filter applied while the tab was locked left the report unwritten, so it is written now.
    if (controller_.state().current_filter)
        update_transfer_function_analysis();
}

void AnalysisTab::update_transfer_function_analysis()
{
    const SessionState& s = controller_.state();
    if (!analysis_unlocked_ || !s.current_filter)
        return;
    // Without a recording there is no sample rate, and the report is built with 0 in its place.
    const ReportInput input{*s.current_filter, s.sample_rate.value_or(0), s.working_signal, s.filtered_audio,
                            s.has_noise};
    const std::string report = build_report(input);
    tf_analysis_->setReadOnly(false);
    // Replaces the whole text, so nothing of the introduction or of an earlier report remains.
    tf_analysis_->setPlainText(QString::fromStdString(report));
    tf_analysis_->setReadOnly(true);
}

void AnalysisTab::show_changes(const Changes& changes)
{
    // Other changes leave the report as it stands. The rewrite is handed to the controller's
    // redraw rather than called directly.
    if (changes.filter || changes.recording)
        controller_.redraw([this] { update_transfer_function_analysis(); });
}

}  // namespace sorvane
