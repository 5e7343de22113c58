/*
 * Builds the main window's frame and keeps its status line. The constructor stacks header, main
 * area and status bar in one vertical layout, with a 400-pixel control column beside the plot tabs
 * in the middle. Group boxes and tab pages get their contents from member functions, one per
 * topic, called while the window is built. Qt's parent-child tree owns the widgets; the member
 * pointers only let later calls reach them.
 */
#include "app/sorvane.h"

#include "app/control_column.h"
#include "app/fonts.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// `colour` goes into the style sheet as it stands, so it must be a form that Qt style sheets
// accept.
QLabel* coloured_label(const QString& text, const QFont& font, const char* colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

}  // namespace

// The bindings come last because they look the buttons up in the finished window; one not yet
// created would not be found and would go without its key in the tooltip. The notice is read first
// since the title and the header strip both use it.
Sorvane::Sorvane(QMainWindow* root, std::shared_ptr<Dialogs> dialogs)
    : root_(root), dialogs_(std::move(dialogs)), notice_(read_maker_notice())
{
    root_->setWindowTitle(QStringLiteral("Sorvane - Tavrel Course @ ") + notice_.title_mark);
    // Beside the 400-pixel column lie two 10-pixel margins and a 10-pixel gap, so the tabs get
    // 1400 - 430 = 970 pixels of width at this size and 670 at the minimum.
    root_->resize(1400, 900);
    root_->setMinimumSize(1100, 700);
    setup_gui();
    setup_desktop_bindings();
}

// Defaulted here because the header only forward-declares QTimer, and destroying the unique_ptr
// member needs the complete type.
Sorvane::~Sorvane() = default;

void Sorvane::setup_gui()
{
    auto* central = new QWidget(root_);
    auto* window_layout = new QVBoxLayout(central);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // Must come before the panels are built: setup_header and setup_status_bar take their parent
    // from root_->centralWidget().
    root_->setCentralWidget(central);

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

void Sorvane::setup_header(QBoxLayout* window_layout)
{
    auto* header = new QFrame(root_->centralWidget());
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
    // root_ is the context object, so the connection ends with the window; the lambda holds
    // `this`, which must therefore outlive any click.
    QObject::connect(about, &QPushButton::clicked, root_, [this] { show_about_dialog(); });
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

    // The window layout has no margins, so this holder supplies the 5-pixel border around the
    // raised frame. Adding the header to its layout also reparents it from the central widget.
    auto* header_holder = new QWidget(root_->centralWidget());
    auto* holder_layout = new QVBoxLayout(header_holder);
    holder_layout->setContentsMargins(5, 5, 5, 5);
    holder_layout->addWidget(header);
    window_layout->addWidget(header_holder);
}

void Sorvane::setup_scrollable_left_panel(QWidget* parent)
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

    // Fires once from the event loop after 100 ms; with root_ as context it is dropped if the
    // window is gone by then.
    QTimer::singleShot(100, root_, [this] { update_scroll_region(); });
}

void Sorvane::setup_control_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    struct GroupDef {
        const char* object_name;
        QString title;
        void (Sorvane::*fill)(QGroupBox*);
    };
    // Table order is the order on screen, top to bottom. A new group needs a row here and a member
    // function that fills the empty box.
    const GroupDef groups[] = {
        {"audio_file_group", QStringLiteral("Audio File"), &Sorvane::setup_audio_file_group},
        {"playback_group", QStringLiteral("Playback"), &Sorvane::setup_playback_group},
        {"noise_group", QStringLiteral("🔊 Add Gaussian White Noise"), &Sorvane::setup_noise_group},
        {"filter_group", QStringLiteral("🎛️ Custom Transfer Function Design"),
         &Sorvane::setup_filter_group},
        {"presets_group", QStringLiteral("🚀 Quick Assignment Presets"), &Sorvane::setup_presets_group},
        {"export_group", QStringLiteral("💾 Export Results"), &Sorvane::setup_export_group},
    };
    for (const auto& def : groups) {
        auto* group = new QGroupBox(def.title, parent);
        group->setObjectName(QLatin1String(def.object_name));
        (this->*def.fill)(group);
        // The fill function creates the layout, so margins can only be set after it has run; a
        // group left without a layout is skipped.
        if (group->layout())
            group->layout()->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(group);
    }
    layout->addStretch(1);
}

void Sorvane::setup_plot_panel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(parent);
    tabs_->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs_);

    tabs_->addTab(make_spectrum_tab(), QStringLiteral("Frequency Spectrum"));
    tabs_->addTab(make_bode_tab(), QStringLiteral("Bode Plot"));
    tabs_->addTab(make_time_tab(), QStringLiteral("Time Domain"));

    // The analysis page is built now but shown only once the lock opens.
    analysis_tab_frame_ = new QWidget(tabs_);
    analysis_tab_frame_->setObjectName(QStringLiteral("analysis_tab_frame"));
    // A child that is not a tab page would otherwise appear over the tab widget once the window is
    // shown.
    analysis_tab_frame_->hide();
    setup_analysis_tab_content();

    tabs_->addTab(make_lock_page(), QStringLiteral("🔒 Advanced Analysis"));
}

void Sorvane::setup_status_bar(QBoxLayout* window_layout)
{
    auto* row = new QWidget(root_->centralWidget());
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

// Messages sent while the window is still being built are dropped, because setup_gui creates the
// label last.
void Sorvane::update_status(const QString& message)
{
    if (status_var_)
        status_var_->setText(message);
}

QString Sorvane::status_text() const
{
    return status_var_ ? status_var_->text() : QString();
}

void Sorvane::update_scroll_region()
{
    if (!canvas_ || !scrollable_frame_)
        return;
    // adjustSize brings the frame to the size its contents ask for; updateGeometry then tells the
    // enclosing layout that the size hint may have changed.
    scrollable_frame_->adjustSize();
    canvas_->widget()->updateGeometry();
}

// Stops the output but leaves closing the window to the caller. No exception gets out, so a close
// handler can call it directly.
void Sorvane::on_closing()
{
    try {
        update_status(QStringLiteral("Shutting down..."));
        stop_output_for_shutdown();
    } catch (...) {
        // Shutting down goes on whatever failed here.
    }
}

}  // namespace sorvane
