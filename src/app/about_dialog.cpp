/*
 * Builds the About window and keeps input away from the program's other windows while it is
 * visible. The constructor stacks the text sections in a scroll area above a button row, sizes the
 * window once from its contents and the screen, and installs the dialog as an event filter. After
 * that eventFilter sees the events of the whole application and asks holds_input_from whether a
 * receiver lies outside the dialog. Input for such a receiver is swallowed, and an activation of
 * another window is answered by raising the dialog again.
 */
#include "app/about_dialog.h"

#include "app/build_info.h"
#include "app/fonts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

namespace {

constexpr int kWidth = 600;
constexpr int kMinimumHeight = 500;
// Room left on the screen for the window frame and a panel.
constexpr int kScreenReserve = 80;

QLabel* make_label(const QString& text, const QFont& font, QWidget* parent, const char* colour = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text keeps Qt from guessing at rich text, so characters such as < in a notice show as
    // they are.
    label->setTextFormat(Qt::PlainText);
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

// A titled section with 15 pixels of inner padding holding one left-aligned
// label. Long lines wrap inside the fixed width instead of being cut off.
QLabel* add_section(QVBoxLayout* column, const QString& title, const char* object_name,
                    const QString& text, const QFont& font)
{
    // A group title reads '&' as a shortcut marker; '&&' shows it.
    auto* group = new QGroupBox(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), column->parentWidget());
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(15, 15, 15, 15);
    auto* label = make_label(text, font, group);
    label->setObjectName(QLatin1String(object_name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapping makes a label's height depend on its width, which is why the constructor asks for
    // the height at a given width.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    column->addWidget(group);
    column->addSpacing(15);
    return label;
}

}  // namespace

QString AboutDialog::description_text()
{
    // The empty strings become blank lines once the list is joined.
    return QStringList{
        QStringLiteral("This educational tool supports Tavrel course Assignment Task 1 by providing:"),
        QString(),
        QStringLiteral("• Interactive filter design with custom transfer functions"),
        QStringLiteral("• Real-time audio processing and visualization  "),
        QStringLiteral("• Gaussian white noise addition for filter testing"),
        QStringLiteral("• Frequency spectrum analysis and Bode plot generation"),
        QStringLiteral("• Time domain signal comparison"),
        QStringLiteral("• Mathematical analysis and stability assessment"),
        QStringLiteral("• Professional plots export for presentations"),
        QString(),
        QStringLiteral("Students can design three types of filters:"),
        QStringLiteral("  → All-Pass Filter (Task 1a): Passes audio without frequency changes"),
        QStringLiteral("  → Band-Stop Filter (Task 1b): Eliminates specific frequency ranges  "),
        QStringLiteral("  → Band-Pass Filter (Task 1c): Allows only specific frequency ranges"),
        QString(),
        QStringLiteral("Advanced noise testing features:"),
        QStringLiteral("  → SNR-based noise: Add noise relative to signal power (5-50 dB SNR)"),
        QStringLiteral("  → Constant amplitude noise: Add flat noise floor at specified dB level "
                       "(-80 to -10 dB)"),
        QStringLiteral("  → Compare filter performance under different noise conditions"),
        QStringLiteral("  → Understand real-world audio processing challenges"),
    }
        .join(QLatin1Char('\n'));
}

AboutDialog::AboutDialog(QWidget* main_window, const MakerNotice& notice) : QDialog(main_window)
{
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(QStringLiteral("About - Sorvane"));
    // Qt deletes the object on close, so it has to be created with new and no pointer to it may be
    // used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* outer = new QVBoxLayout(this);
    // No margins here, so that the scroll area reaches the window's edges; the content and the
    // button row bring their own.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("about_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the labels wrap to it and no horizontal
    // bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    // Created without a parent; the scroll area takes ownership in setWidget further down.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(0);

    auto* title = make_label(QStringLiteral("🎵 Sorvane"), arial(18, true), content, "navy");
    title->setObjectName(QStringLiteral("about_title"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(5);
    auto* subtitle = make_label(QStringLiteral("Tavrel Course - Frequency Domain Filter Design"), arial(12),
                                content, "darkgray");
    subtitle->setObjectName(QStringLiteral("about_subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addSpacing(20);

    add_section(column, QStringLiteral("📋 Application Description"), "about_description", description_text(),
                arial(10));
    auto* notice_label = add_section(column, QStringLiteral("📄 Copyright & License"), "about_notice",
                                     notice.about_notice, arial(9));
    notice_label->setMaximumWidth(550);
    add_section(column, QStringLiteral("⚙️ Technical Information"), "about_technical",
                QStringList{QStringLiteral("Built with: ") + built_with(), QStringLiteral("Version: 1.0 (2025)"),
                            notice.author_line, QStringLiteral("Course: Tavrel - Control Systems Engineering")}
                    .join(QLatin1Char('\n')),
                arial(10));
    // Takes up spare height, so the sections stay together at the top when the window is taller
    // than they need.
    column->addStretch(1);
    // Called once the layout is in place and filled, as QScrollArea expects of the widget it is
    // given.
    scroll->setWidget(content);

    // The button row stays below the scrolling sections, always in view.
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(20, 10, 20, 20);
    row->addStretch(1);
    auto* close_button = new QPushButton(QStringLiteral("✓ Close"), buttons);
    close_button->setObjectName(QStringLiteral("about_close_button"));
    // accept() hides the dialog and, through WA_DeleteOnClose, also deletes it.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close_button);
    outer->addWidget(buttons);

    // Tall enough for every section where the screen allows it.
    const int content_width = kWidth;
    // heightForWidth returns a negative value when the layout has no width-dependent height; the
    // size hint then stands in.
    int needed = content->heightForWidth(content_width);
    if (needed < 0)
        needed = content->sizeHint().height();
    needed += buttons->sizeHint().height();
    int height = std::max(needed, kMinimumHeight);
    // The dialog is not shown yet, so the main window's screen tells where it will appear. Without
    // a main window its own screen is used.
    const QScreen* on = main_window ? main_window->screen() : screen();
    // Example: 900 pixels needed on a screen with 768 available gives min(900, 688) = 688. With
    // 560 available the inner max keeps 500, so the minimum wins over the reserve.
    if (on)
        height = std::min(height, std::max(kMinimumHeight, on->availableGeometry().height() - kScreenReserve));
    setFixedSize(kWidth, height);

    if (main_window)
        main_window->installEventFilter(this);
    // This filter covers every object of the GUI thread, so an event of the main window can reach
    // eventFilter twice, and handling it must bear repeating. Qt drops both filters when the
    // dialog is destroyed.
    QCoreApplication::instance()->installEventFilter(this);
}

// True when an input event for `receiver` is taken away from it: any widget
// or shortcut outside this dialog, except popups and tooltips (a context
// menu of the dialog's own labels). Window handles pass: they hand their
// input on to their widgets, which are judged here in turn.
bool AboutDialog::holds_input_from(QObject* receiver) const
{
    // The filter is installed before the dialog is shown, so it must let everything through until
    // then.
    if (!isVisible() || receiver->isWindowType())
        return false;
    const QObject* object = receiver;
    while (object && !object->isWidgetType())
        object = object->parent();   // a QShortcut: judged by its widget
    // Objects with no widget above them, such as the application object, keep their events.
    if (!object)
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    // isAncestorOf looks only within one window, so a menu opened from a label here is not found
    // by it and depends on the window type test below.
    if (widget == this || isAncestorOf(widget))
        return false;
    // A button in the main window has a window of type Qt::Window, so its input is held; a context
    // menu is a Qt::Popup and keeps its own. Another dialog of the program is held as well.
    const Qt::WindowType type = widget->window()->windowType();
    return type != Qt::Popup && type != Qt::ToolTip;
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the main window ends the program, so the dialog goes with it.
    if (watched == parent() && event->type() == QEvent::Hide)
        close();

    // Returning true ends the delivery of an event. The list holds input events only: paint,
    // timer, resize and close events must go on, or the windows behind would stop redrawing and
    // could not be closed.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Qt offers a key as ShortcutOverride before the KeyPress and sends Shortcut to the shortcut's
    // own object, so all three must be held to keep the main window's shortcuts from firing.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (holds_input_from(watched)) {
            event->ignore();   // a drag refused, not taken
            return true;
        }
        break;
    case QEvent::WindowActivate:
        // Unlike input, the activation itself is still delivered. The dialog is the context object
        // of the timer, so a callback still waiting when the dialog is destroyed does not run.
        if (watched->isWidgetType() && watched != this && holds_input_from(watched)) {
            // Handed back after the event, when the activation is complete.
            QTimer::singleShot(0, this, [this] {
                raise();
                activateWindow();
            });
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace sorvane
