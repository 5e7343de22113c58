#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/busy_cursor.h"
#include "app/control_column.h"
#include "app/figure_menu_host.h"
#include "app/file_drop.h"
#include "app/fonts.h"
#include "app/group_title_style.h"
#include "app/project_menu.h"
#include "app/panels/analysis_tab.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/bode_tab.h"
#include "app/panels/designs_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/playback_panel.h"
#include "app/panels/pole_zero_tab.h"
#include "app/panels/presets_panel.h"
#include "app/panels/spectrum_tab.h"
#include "app/panels/step_impulse_tab.h"
#include "app/panels/time_domain_tab.h"
#include "base/error.h"
#include "figures/figure.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <new>

namespace sorvane {

namespace {

constexpr const char* kOutOfMemory =
    "not enough memory for this recording; close other programs or use a shorter recording";

QLabel* coloured_label(const QString& text, const QFont& font, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

QString key_text(const QList<QKeySequence>& keys)
{
    QStringList names;
    for (const auto& key : keys)
        names << key.toString(QKeySequence::NativeText);
    return names.join(QStringLiteral(" or "));
}

// Adds the key to the button's tooltip, keeping any tooltip it has.
void show_key_in_tooltip(QAbstractButton* button, const QString& description, const QString& keys)
{
    if (!button)
        return;
    const QString base = button->toolTip().isEmpty() ? description : button->toolTip();
    button->setToolTip(base + QStringLiteral(" (") + keys + QLatin1Char(')'));
}

// Lets a focused button claim Space before the window's shortcut sees it.
class SpaceForFocusedButton final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

MainWindow::MainWindow(std::shared_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(std::move(dialogs)), notice_(read_maker_notice())
{
    setWindowTitle(QStringLiteral("Sorvane - Tavrel Course @ ") + notice_.title_mark);
    resize(1400, 900);
    setMinimumSize(1100, 700);
    setup_gui();
    project_menu_ = new ProjectMenu(*this, menuBar());
    connect_panels();
    setup_desktop_bindings();
}

// The panels go before the session and the dialogs they use; the base class
// would delete them only after this object's members.
MainWindow::~MainWindow()
{
    delete takeCentralWidget();
}

void MainWindow::setup_gui()
{
    auto* central = new QWidget(this);
    auto* window_layout = new QVBoxLayout(central);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    setCentralWidget(central);

    setup_header(window_layout);

    // Main area: the 400-pixel control column and the tabbed view.
    auto* main_frame = new QWidget(central);
    auto* main_layout = new QHBoxLayout(main_frame);
    main_layout->setContentsMargins(10, 0, 10, 10);
    main_layout->setSpacing(10);
    window_layout->addWidget(main_frame, 1);

    auto* left = new QWidget(main_frame);
    left->setObjectName(QStringLiteral("left_column"));
    left->setFixedWidth(400);
    main_layout->addWidget(left);
    setup_scrollable_left_panel(left);

    auto* right = new QWidget(main_frame);
    main_layout->addWidget(right, 1);
    setup_plot_panel(right);

    setup_status_bar(window_layout);
}

void MainWindow::setup_header(QBoxLayout* window_layout)
{
    auto* header = new QFrame(centralWidget());
    header->setFrameStyle(QFrame::Panel | QFrame::Raised);
    header->setLineWidth(1);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(0);

    auto* row = new QWidget(header);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(10, 8, 10, 8);

    auto* titles = new QWidget(row);
    auto* titles_layout = new QVBoxLayout(titles);
    titles_layout->setContentsMargins(0, 0, 0, 0);
    titles_layout->setSpacing(2);
    titles_layout->addWidget(coloured_label(QStringLiteral("🎵 Sorvane - Tavrel Course"),
                                            arial(14, true), "navy", titles));
    titles_layout->addWidget(coloured_label(
        QStringLiteral("Design and analyze frequency domain filters for audio signals • "
                       "Assignment Task 1 Support Tool"),
        arial(10), "darkgray", titles));
    row_layout->addWidget(titles, 1);

    auto* about = new QPushButton(QStringLiteral("ℹ️ About"), row);
    about->setObjectName(QStringLiteral("about_button"));
    connect(about, &QPushButton::clicked, this, &MainWindow::show_about_dialog);
    row_layout->addWidget(about, 0, Qt::AlignVCenter);
    header_layout->addWidget(row);

    auto* strip_holder = new QWidget(header);
    auto* strip_holder_layout = new QVBoxLayout(strip_holder);
    strip_holder_layout->setContentsMargins(5, 0, 5, 5);
    auto* strip = new QFrame(strip_holder);
    strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    strip->setLineWidth(1);
    auto* strip_layout = new QVBoxLayout(strip);
    strip_layout->setContentsMargins(0, 3, 0, 3);
    auto* notice = coloured_label(notice_.header_notice, arial(8), "darkblue", strip);
    notice->setObjectName(QStringLiteral("notice_label"));
    notice->setAlignment(Qt::AlignCenter);
    strip_layout->addWidget(notice);
    strip_holder_layout->addWidget(strip);
    header_layout->addWidget(strip_holder);

    auto* header_holder = new QWidget(centralWidget());
    auto* holder_layout = new QVBoxLayout(header_holder);
    holder_layout->setContentsMargins(5, 5, 5, 5);
    holder_layout->addWidget(header);
    window_layout->addWidget(header_holder);
}

void MainWindow::setup_scrollable_left_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new ControlColumn(parent);
    canvas_->setObjectName(QStringLiteral("canvas"));
    layout->addWidget(canvas_);

    scrollable_frame_ = new QWidget;
    scrollable_frame_->setObjectName(QStringLiteral("scrollable_frame"));
    scrollable_frame_->setAutoFillBackground(false);
    setup_control_panel(scrollable_frame_);
    canvas_->setWidget(scrollable_frame_);

    QTimer::singleShot(100, this, &MainWindow::update_scroll_region);
}

void MainWindow::setup_control_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    audio_file_panel_ = new AudioFilePanel(*this, parent);
    playback_panel_ = new PlaybackPanel(*this, parent);
    noise_panel_ = new NoisePanel(*this, parent);
    filter_design_panel_ = new FilterDesignPanel(*this, parent);
    presets_panel_ = new PresetsPanel(*this, parent);
    designs_panel_ = new DesignsPanel(*this, parent);
    export_panel_ = new ExportPanel(*this, parent);
    for (QGroupBox* group : std::initializer_list<QGroupBox*>{audio_file_panel_, playback_panel_, noise_panel_,
                                                              filter_design_panel_, presets_panel_,
                                                              designs_panel_, export_panel_}) {
        if (group->layout())
            group->layout()->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(group);
    }
    layout->addStretch(1);
}

void MainWindow::setup_plot_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(parent);
    tabs_->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs_);

    spectrum_tab_ = new SpectrumTab(*this);
    bode_tab_ = new BodeTab(*this);
    time_domain_tab_ = new TimeDomainTab(*this);
    tabs_->addTab(spectrum_tab_, QStringLiteral("Frequency Spectrum"));
    tabs_->addTab(bode_tab_, QStringLiteral("Bode Plot"));
    tabs_->addTab(time_domain_tab_, QStringLiteral("Time Domain"));
    step_impulse_tab_ = new StepImpulseTab(*this);
    // "&&" shows as one ampersand: a single one would mark a mnemonic.
    tabs_->addTab(step_impulse_tab_, QStringLiteral("Step && Impulse"));

    // The analysis page is built now but shown only once the lock opens; the
    // tab adds its lock page as the last tab.
    analysis_tab_ = new AnalysisTab(*this, tabs_);

    // After the plot tabs, before the analysis tab (wherever that is).
    pole_zero_tab_ = new PoleZeroTab(*this);
    tabs_->insertTab(tabs_->indexOf(analysis_tab_->lock_page()), pole_zero_tab_, QStringLiteral("Poles && Zeros"));
    figure_menu_host_ = std::make_unique<DialogsFigureMenuHost>(*dialogs_, *this);
    for (Figure* figure : {spectrum_tab_->figure(), bode_tab_->figure(), time_domain_tab_->figure(),
                           step_impulse_tab_->figure()})
        figure->set_menu_host(figure_menu_host_.get());
}

void MainWindow::setup_status_bar(QBoxLayout* window_layout)
{
    auto* row = new QWidget(centralWidget());
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(10, 0, 10, 5);
    status_var_ = new QLabel(QStringLiteral("Ready - Load an audio file to begin"), row);
    status_var_->setObjectName(QStringLiteral("status_var"));
    status_var_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_var_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_var_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row_layout->addWidget(status_var_);
    window_layout->addWidget(row);
}

// The order of the connections is the order of the redraws after a change:
// the sound, labels and texts first, then the report and the figures.
void MainWindow::connect_panels()
{
    // The player first: a new result is heard without waiting for the figures.
    connect(this, &MainWindow::session_changed, playback_panel_, &PlaybackPanel::show_changes);
    connect(playback_panel_, &PlaybackPanel::playing_changed, time_domain_tab_, &TimeDomainTab::follow_playback);
    connect(this, &MainWindow::session_changed, audio_file_panel_, &AudioFilePanel::show_changes);
    connect(this, &MainWindow::session_changed, noise_panel_, &NoisePanel::show_changes);
    connect(this, &MainWindow::session_changed, filter_design_panel_, &FilterDesignPanel::show_changes);
    connect(this, &MainWindow::session_changed, designs_panel_, &DesignsPanel::show_changes);
    connect(this, &MainWindow::session_changed, analysis_tab_, &AnalysisTab::show_changes);
    connect(this, &MainWindow::session_changed, spectrum_tab_, &SpectrumTab::show_changes);
    connect(this, &MainWindow::session_changed, bode_tab_, &BodeTab::show_changes);
    connect(this, &MainWindow::session_changed, time_domain_tab_, &TimeDomainTab::show_changes);
    connect(this, &MainWindow::session_changed, pole_zero_tab_, &PoleZeroTab::show_changes);
    connect(this, &MainWindow::session_changed, step_impulse_tab_, &StepImpulseTab::show_changes);
    // The Bode plot and the step and impulse responses follow a drag on the
    // planes frame by frame; the recording is filtered on release.
    connect(pole_zero_tab_, &PoleZeroTab::previewing, bode_tab_, &BodeTab::preview);
    connect(pole_zero_tab_, &PoleZeroTab::previewing, step_impulse_tab_, &StepImpulseTab::preview);
    connect(pole_zero_tab_, &PoleZeroTab::preview_ended, bode_tab_, &BodeTab::plot_bode);
    connect(pole_zero_tab_, &PoleZeroTab::preview_ended, step_impulse_tab_, &StepImpulseTab::plot_step_impulse);
}

bool MainWindow::perform(const ActionTexts& texts, const std::function<Outcome()>& change)
{
    Outcome outcome;
    try {
        outcome = change();
    } catch (const Error& e) {
        outcome = Outcome::fail(e.what());
    } catch (const std::bad_alloc&) {
        outcome = Outcome::fail(kOutOfMemory);
    }

    if (outcome.changes.any()) {
        performing_ = true;
        redraw_failure_.reset();
        try {
            emit session_changed(outcome.changes);
        } catch (...) {
            performing_ = false;
            throw;
        }
        performing_ = false;
        if (redraw_failure_ && outcome.ok()) {
            Changes changes = outcome.changes;
            outcome = Outcome::fail(*redraw_failure_);
            outcome.changes = changes;
        }
        redraw_failure_.reset();
    }

    switch (outcome.kind) {
    case Outcome::Kind::ok:
        return true;
    case Outcome::Kind::warning:
        dialogs_->warning(this, QStringLiteral("Warning"), QString::fromStdString(outcome.message));
        return false;
    case Outcome::Kind::error:
        report_error(texts, QString::fromStdString(outcome.message));
        return false;
    }
    return false;
}

void MainWindow::report_error(const ActionTexts& texts, const QString& message)
{
    const auto set_status = [&] {
        if (!texts.error_status.isEmpty())
            update_status(texts.status_names_error ? texts.error_status + message : texts.error_status);
    };
    if (!texts.status_after_dialog)
        set_status();
    dialogs_->error(this, QStringLiteral("Error"), texts.error_prefix + message + texts.error_suffix);
    if (texts.status_after_dialog)
        set_status();
}

void MainWindow::redraw(const std::function<void()>& draw)
{
    if (!performing_) {
        draw();
        return;
    }
    try {
        draw();
    } catch (const Error& e) {
        if (!redraw_failure_)
            redraw_failure_ = e.what();
    } catch (const std::bad_alloc&) {
        if (!redraw_failure_)
            redraw_failure_ = kOutOfMemory;
    }
}

void MainWindow::update_status(const QString& message)
{
    if (status_var_)
        status_var_->setText(message);
}

QString MainWindow::status_text() const
{
    return status_var_ ? status_var_->text() : QString();
}

void MainWindow::update_scroll_region()
{
    if (!canvas_ || !scrollable_frame_)
        return;
    scrollable_frame_->adjustSize();
    canvas_->widget()->updateGeometry();
}

// Builds a new dialog at each press and returns at once; the dialog holds
// the input until it is closed and then deletes itself.
void MainWindow::show_about_dialog()
{
    auto* dialog = new AboutDialog(this, notice_);
    dialog->show();
}

void MainWindow::on_closing()
{
    try {
        update_status(QStringLiteral("Shutting down..."));
        playback_panel_->stop_output_for_shutdown();
    } catch (...) {
        // Shutting down goes on whatever failed here.
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    on_closing();
    event->accept();
}

// The keys are window shortcuts. Space and Shift+Space type a blank in a
// text box, entry or spin box with the focus (those controls claim printable
// keys before shortcuts see them), Space presses a button reached with Tab,
// and both act everywhere else. Return in the access-code entry keeps its
// own meaning.
void MainWindow::setup_desktop_bindings()
{
    use_group_title_style();

    // Each key runs its operation on the panel that owns it; the panel is
    // the connection's context.
    const auto bind = [this](QAbstractButton* button, const QString& description, const QList<QKeySequence>& keys,
                             bool busy, QObject* owner, std::function<void()> action) {
        show_key_in_tooltip(button, description, key_text(keys));
        if (busy)
            show_busy_while_clicked(button);
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        connect(shortcut, &QShortcut::activated, owner, [busy, action = std::move(action)] {
            std::optional<BusyCursor> cursor;
            if (busy)
                cursor.emplace();
            action();
        });
    };
    AudioFilePanel* file = audio_file_panel_;
    FilterDesignPanel* filter = filter_design_panel_;
    ExportPanel* exporter = export_panel_;
    bind(file->load_button(), QStringLiteral("Load a WAV recording"), {QKeySequence(Qt::CTRL | Qt::Key_O)}, true,
         file, [file] { file->load_audio_file(); });
    bind(filter->apply_button(), QStringLiteral("Apply H(s) to the recording"),
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}, true, filter,
         [filter] { filter->apply_custom_filter(); });
    bind(exporter->save_audio_button(), QStringLiteral("Save the filtered result as a 16-bit WAV file"),
         {QKeySequence(Qt::CTRL | Qt::Key_S)}, true, exporter, [exporter] { exporter->save_filtered_audio(); });
    bind(exporter->save_plots_button(), QStringLiteral("Save the three plots as PNG images"),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, true, exporter, [exporter] { exporter->save_plots(); });
    bind(findChild<QPushButton*>(QStringLiteral("about_button")), QStringLiteral("About Sorvane"),
         {QKeySequence(Qt::Key_F1)}, false, this, [this] { show_about_dialog(); });

    // The other long actions keep the busy cursor on their buttons too.
    for (const char* name : {"add_noise_button", "reset_to_original_button", "access_analysis_button",
                             "keep_design_button"})
        show_busy_while_clicked(findChild<QPushButton*>(QLatin1String(name)));
    for (auto* button : findChildren<QPushButton*>())
        if (button->objectName().startsWith(QLatin1String("preset_")))
            show_busy_while_clicked(button);

    // Space plays the original, Shift+Space the filtered result; either
    // stops a playback that is running.
    PlaybackPanel* playback = playback_panel_;
    const QKeySequence space(Qt::Key_Space);
    const QKeySequence shift_space(Qt::SHIFT | Qt::Key_Space);
    show_key_in_tooltip(playback->play_original_button(), QStringLiteral("Play the beginning of the recording"),
                        key_text({space}));
    show_key_in_tooltip(playback->play_filtered_button(),
                        QStringLiteral("Play the beginning of the filtered result"), key_text({shift_space}));
    show_key_in_tooltip(playback->stop_button(), QStringLiteral("Stop the playback"),
                        key_text({space, shift_space}) + QStringLiteral(" while playing"));
    connect(new QShortcut(space, this), &QShortcut::activated, playback,
            [playback] { playback->play_or_stop(&PlaybackPanel::play_original); });
    connect(new QShortcut(shift_space, this), &QShortcut::activated, playback,
            [playback] { playback->play_or_stop(&PlaybackPanel::play_filtered); });

    // Buttons take the focus only from Tab, so a click leaves Space to the
    // shortcut; a button reached with Tab keeps Space for itself.
    for (auto* button : findChildren<QAbstractButton*>()) {
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(new SpaceForFocusedButton(button));
    }

    accept_file_drops(this, file, [file](const QString& path) {
        const BusyCursor busy;
        file->load_audio_path(path);
    });
}

namespace {
int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

QPoint centred_position(int screen_w, int screen_h, int window_w, int window_h)
{
    return {floor_div(screen_w - window_w, 2), floor_div(screen_h - window_h, 2)};
}

}  // namespace sorvane
