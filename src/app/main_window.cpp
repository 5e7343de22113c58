#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/busy_cursor.h"
#include "app/player.h"
#include "app/control_column.h"
#include "app/figure_menu_host.h"
#include "app/file_drop.h"
#include "app/fonts.h"
#include "app/group_title_style.h"
#include "app/project_menu.h"
#include "app/recovery.h"
#include "app/work_indicator.h"
#include "base/error.h"
#include "app/panels/analysis_tab.h"
#include "app/panels/assignment_panel.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/bode_tab.h"
#include "app/panels/designs_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/playback_panel.h"
#include "app/panels/pole_zero_tab.h"
#include "app/panels/presets_panel.h"
#include "app/panels/spectrogram_tab.h"
#include "app/panels/spectrum_tab.h"
#include "app/panels/step_impulse_tab.h"
#include "app/panels/time_domain_tab.h"
#include "base/error.h"
#include "figures/figure.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <new>

namespace sorvane {

namespace {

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
    : QMainWindow(parent), dialogs_(std::move(dialogs)), notice_(read_maker_notice()),
      controller_(std::make_unique<Controller>(dialogs_, *this)),
      shown_template_(std::make_unique<ShownTemplate>())
{
    setWindowTitle(QStringLiteral("Sorvane - Tavrel Course @ ") + notice_.title_mark);
    resize(1400, 900);
    setMinimumSize(1100, 700);
    setup_gui();
    project_menu_ = new ProjectMenu(*controller_, menuBar());
    if (QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("file_menu"))) {
        file->addSeparator();
        QAction* generate = file->addAction(QStringLiteral("Generate Test Signal…"));
        generate->setObjectName(QStringLiteral("generate_test_signal_action"));
        connect(generate, &QAction::triggered, audio_file_panel_, &AudioFilePanel::generate_test_signal);
        QAction* open_assignment = file->addAction(QStringLiteral("Open Assignment…"));
        open_assignment->setObjectName(QStringLiteral("open_assignment_action"));
        connect(open_assignment, &QAction::triggered, assignment_panel_, &AssignmentPanel::open_assignment);
    }
    connect_panels();
    setup_desktop_bindings();
}

// The panels go before the controller and the dialogs they use; the base
// class would delete them only after this object's members.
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
    control_column_ = new ControlColumn(parent);
    control_column_->setObjectName(QStringLiteral("canvas"));
    layout->addWidget(control_column_);

    control_groups_ = new QWidget;
    control_groups_->setObjectName(QStringLiteral("scrollable_frame"));
    control_groups_->setAutoFillBackground(false);
    setup_control_panel(control_groups_);
    control_column_->setWidget(control_groups_);

    QTimer::singleShot(100, this, &MainWindow::update_scroll_region);
}

void MainWindow::setup_control_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    assignment_panel_ = new AssignmentPanel(*controller_, parent);
    audio_file_panel_ = new AudioFilePanel(*controller_, parent);
    playback_panel_ = new PlaybackPanel(*controller_, parent);
    noise_panel_ = new NoisePanel(*controller_, parent);
    filter_design_panel_ = new FilterDesignPanel(*controller_, *shown_template_, parent);
    presets_panel_ = new PresetsPanel(*controller_, parent);
    designs_panel_ = new DesignsPanel(*controller_, parent);
    export_panel_ = new ExportPanel(*controller_, parent);
    for (QGroupBox* group : std::initializer_list<QGroupBox*>{assignment_panel_, audio_file_panel_, playback_panel_, noise_panel_,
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

    spectrum_tab_ = new SpectrumTab(*controller_);
    bode_tab_ = new BodeTab(*controller_, *shown_template_);
    time_domain_tab_ = new TimeDomainTab(*controller_);
    tabs_->addTab(spectrum_tab_, QStringLiteral("Frequency Spectrum"));
    tabs_->addTab(bode_tab_, QStringLiteral("Bode Plot"));
    tabs_->addTab(time_domain_tab_, QStringLiteral("Time Domain"));
    step_impulse_tab_ = new StepImpulseTab(*controller_);
    // "&&" shows as one ampersand: a single one would mark a mnemonic.
    tabs_->addTab(step_impulse_tab_, QStringLiteral("Step && Impulse"));
    spectrogram_tab_ = new SpectrogramTab(*controller_);
    tabs_->addTab(spectrogram_tab_, QStringLiteral("Spectrogram"));

    // The analysis page is built now but shown only once the lock opens; the
    // tab adds its lock page as the last tab.
    analysis_tab_ = new AnalysisTab(*controller_, tabs_);

    // After the plot tabs, before the analysis tab (wherever that is).
    pole_zero_tab_ = new PoleZeroTab(*controller_);
    tabs_->insertTab(tabs_->indexOf(analysis_tab_->lock_page()), pole_zero_tab_, QStringLiteral("Poles && Zeros"));
    figure_menu_host_ = std::make_unique<DialogsFigureMenuHost>(*dialogs_, *this);
    for (Figure* figure : {spectrum_tab_->figure(), bode_tab_->figure(), time_domain_tab_->figure(),
                           step_impulse_tab_->figure(), spectrogram_tab_->figure()})
        figure->set_menu_host(figure_menu_host_.get());
}

void MainWindow::setup_status_bar(QBoxLayout* window_layout)
{
    auto* row = new QWidget(centralWidget());
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(10, 0, 10, 5);
    status_line_ = new QLabel(controller_->status(), row);
    status_line_->setObjectName(QStringLiteral("status_var"));
    status_line_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_line_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row_layout->addWidget(status_line_, 1);
    row_layout->addWidget(new WorkIndicator(controller_->work(), *this, row));
    connect(controller_.get(), &Controller::status_changed, status_line_, &QLabel::setText);
    window_layout->addWidget(row);
}

// Each panel connected itself to the controller as it was made. The window
// adds the menus' actions and refits the control column after a change.
void MainWindow::connect_panels()
{
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("edit_menu"));
    edit->addAction(controller_->undo_action());
    edit->addAction(controller_->redo_action());
    // Window-wide keys; a text box with the focus keeps them for its typing.
    addAction(controller_->undo_action());
    addAction(controller_->redo_action());
    connect(controller_.get(), &Controller::changed, this, [this] { update_scroll_region(); });
    // "*" in the title while there is work that no project holds; every
    // action, a save among them, ends with a status.
    const auto show_unsaved = [this] {
        const QString title = QStringLiteral("Sorvane - Tavrel Course @ ") + notice_.title_mark;
        setWindowTitle(controller_->session().has_unsaved_work() ? title + QStringLiteral(" *") : title);
    };
    connect(controller_.get(), &Controller::changed, this, show_unsaved);
    connect(controller_.get(), &Controller::status_changed, this, show_unsaved);
}

void MainWindow::update_status(const QString& message)
{
    controller_->set_status(message);
}

QString MainWindow::status_text() const
{
    return status_line_ ? status_line_->text() : QString();
}

void MainWindow::update_scroll_region()
{
    if (!control_column_ || !control_groups_)
        return;
    control_groups_->adjustSize();
    control_column_->widget()->updateGeometry();
}

// Builds a new dialog at each press and returns at once; the dialog holds
// the input until it is closed and then deletes itself.
void MainWindow::show_about_dialog()
{
    auto* dialog = new AboutDialog(this, notice_);
    dialog->show();
}

void MainWindow::open_project_file(const QString& path)
{
    project_menu_->open_project_path(path);
}

void MainWindow::start_recovery(const std::filesystem::path& folder)
{
    try {
        recovery_ = std::make_unique<Recovery>(*controller_, folder);
    } catch (const Error& e) {
        controller_->add_status_note(
            QStringLiteral("Unsaved work is not kept for recovery after a crash: %1").arg(e.what()));
        return;
    }
    recovery_->offer_restore();
}

void MainWindow::on_closing()
{
    try {
        // Long work is dropped unfinished: nothing it built is kept, and a
        // file it was writing is not left behind.
        controller_->work().cancel();
        update_status(QStringLiteral("Shutting down..."));
        controller_->player().stop_for_shutdown();
    } catch (...) {
        // Shutting down goes on whatever failed here.
    }
}

// Unsaved work is saved or discarded first; Cancel keeps the window open
// with everything as it was. Long work that runs is dropped before the
// question: the document is then the one the question is about.
void MainWindow::closeEvent(QCloseEvent* event)
{
    controller_->work().cancel();
    if (!controller_->confirm_leaving_work(LeavingWork::close_window)) {
        event->ignore();
        return;
    }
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
    bind(exporter->save_plots_button(), QStringLiteral("Save the plots as PNG images at 300 dpi"),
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
    Player* player = &controller_->player();
    const QKeySequence space(Qt::Key_Space);
    const QKeySequence shift_space(Qt::SHIFT | Qt::Key_Space);
    show_key_in_tooltip(playback->play_original_button(), QStringLiteral("Play the beginning of the recording"),
                        key_text({space}));
    show_key_in_tooltip(playback->play_filtered_button(),
                        QStringLiteral("Play the beginning of the filtered result"), key_text({shift_space}));
    show_key_in_tooltip(playback->stop_button(), QStringLiteral("Stop the playback"),
                        key_text({space, shift_space}) + QStringLiteral(" while playing"));
    connect(new QShortcut(space, this), &QShortcut::activated, player,
            [player] { player->play_or_stop(Source::working); });
    connect(new QShortcut(shift_space, this), &QShortcut::activated, player,
            [player] { player->play_or_stop(Source::filtered); });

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
