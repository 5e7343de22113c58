#include "app/sorvane.h"

#include "app/busy_cursor.h"
#include "app/file_drop.h"
#include "app/group_title_style.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>

#include <optional>

namespace sorvane {

namespace {

// A button of the window, by object name or else by its label.
QPushButton* find_button(const QWidget* root, const char* object_name, const QString& text)
{
    if (auto* button = root->findChild<QPushButton*>(QLatin1String(object_name)))
        return button;
    for (auto* button : root->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QString key_text(const QList<QKeySequence>& keys)
{
    QStringList names;
    for (const auto& key : keys)
        names << key.toString(QKeySequence::NativeText);
    return names.join(QStringLiteral(" or "));
}

// Adds the key to the button's tooltip, keeping any tooltip it has.
void show_key_in_tooltip(QPushButton* button, const QString& description, const QString& keys)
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

// The group-title fix of the style, keys, tooltips, the busy cursor on the
// long actions and file drops.
//
// The keys are window shortcuts. Space and Shift+Space type a blank in a
// text box, entry or spin box with the focus (those controls claim printable
// keys before shortcuts see them), Space presses a button reached with Tab,
// and both act everywhere else. Return in the
// access-code entry keeps its own meaning.
void Sorvane::setup_desktop_bindings()
{
    use_group_title_style();

    struct Binding {
        const char* object_name;
        QString text;
        QString description;
        QList<QKeySequence> keys;
        bool busy;
        void (Sorvane::*action)();
    };
    const Binding bindings[] = {
        {"load_button", QStringLiteral("Load Audio File"), QStringLiteral("Load a WAV recording"),
         {QKeySequence(Qt::CTRL | Qt::Key_O)}, true, &Sorvane::load_audio_file},
        {"apply_filter_button", QStringLiteral("🔄 Apply Custom Filter"),
         QStringLiteral("Apply H(s) to the recording"),
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}, true,
         &Sorvane::apply_custom_filter},
        {"save_filtered_audio_button", QStringLiteral("💾 Save Filtered Audio"),
         QStringLiteral("Save the filtered result as a 16-bit WAV file"), {QKeySequence(Qt::CTRL | Qt::Key_S)}, true,
         &Sorvane::save_filtered_audio},
        {"save_plots_button", QStringLiteral("📊 Save All Plots"),
         QStringLiteral("Save the three plots as PNG images"),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, true, &Sorvane::save_plots},
        {"about_button", QStringLiteral("ℹ️ About"), QStringLiteral("About Sorvane"), {QKeySequence(Qt::Key_F1)},
         false, &Sorvane::show_about_dialog},
    };
    for (const auto& binding : bindings) {
        QPushButton* button = find_button(root_, binding.object_name, binding.text);
        show_key_in_tooltip(button, binding.description, key_text(binding.keys));
        if (binding.busy)
            show_busy_while_clicked(button);
        auto* shortcut = new QShortcut(root_);
        shortcut->setKeys(binding.keys);
        const auto action = binding.action;
        const bool busy = binding.busy;
        QObject::connect(shortcut, &QShortcut::activated, root_, [this, action, busy] {
            std::optional<BusyCursor> cursor;
            if (busy)
                cursor.emplace();
            (this->*action)();
        });
    }

    // The other long actions keep the busy cursor on their buttons too.
    for (const char* name : {"add_noise_button", "reset_to_original_button", "access_analysis_button"})
        show_busy_while_clicked(root_->findChild<QPushButton*>(QLatin1String(name)));
    for (auto* button : root_->findChildren<QPushButton*>())
        if (button->objectName().startsWith(QLatin1String("preset_")))
            show_busy_while_clicked(button);

    // Space plays the original, Shift+Space the filtered result; either
    // stops a playback that is running.
    const QKeySequence space(Qt::Key_Space);
    const QKeySequence shift_space(Qt::SHIFT | Qt::Key_Space);
    show_key_in_tooltip(find_button(root_, "play_original_button", QStringLiteral("Play Original")),
                        QStringLiteral("Play the beginning of the recording"), key_text({space}));
    show_key_in_tooltip(find_button(root_, "play_filtered_button", QStringLiteral("Play Filtered")),
                        QStringLiteral("Play the beginning of the filtered result"), key_text({shift_space}));
    show_key_in_tooltip(find_button(root_, "stop_button", QStringLiteral("Stop")),
                        QStringLiteral("Stop the playback"),
                        key_text({space, shift_space}) + QStringLiteral(" while playing"));
    const auto play_or_stop = [this](void (Sorvane::*play)()) {
        return [this, play] {
            if (state_.is_playing)
                stop_audio();
            else
                (this->*play)();
        };
    };
    QObject::connect(new QShortcut(space, root_), &QShortcut::activated, root_,
                     play_or_stop(&Sorvane::play_original));
    QObject::connect(new QShortcut(shift_space, root_), &QShortcut::activated, root_,
                     play_or_stop(&Sorvane::play_filtered));

    // Buttons take the focus only from Tab, so a click leaves Space to the
    // shortcut; a button reached with Tab keeps Space for itself.
    for (auto* button : root_->findChildren<QAbstractButton*>()) {
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(new SpaceForFocusedButton(button));
    }

    accept_file_drops(root_, [this](const QString& path) {
        const BusyCursor busy;
        load_audio_path(path);
    });
}

}  // namespace sorvane
