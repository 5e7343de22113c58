/*
 * Builds the File menu and carries out its actions: opening and saving projects, reopening recent
 * ones and exporting the applied filter's coefficients. Each action asks for a path through the
 * controller's dialogs, then hands the work to the controller as a function, opening in the
 * background and the rest directly. A project that was opened or saved goes to the front of the
 * recent list. That list lives in QSettings, and the submenu is rebuilt from there after each
 * change.
 */
#include "app/project_menu.h"

#include "app/busy_cursor.h"
#include "app/controller.h"
#include "app/player.h"
#include "app/save_suggestions.h"
#include "base/atomic_file.h"
#include "base/error.h"
#include "base/number_parse.h"
#include "base/text_format.h"
#include "session/project.h"
#include "dsp/coefficient_export.h"
#include "dsp/sos.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <optional>
#include <span>

namespace sorvane {

namespace {

const QString recent_key = QStringLiteral("recent_projects");
const QString project_filter = QStringLiteral("Sorvane projects (*.sorvane)");

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// The format a coefficient file's name asks for: .py, .m or .h.
std::optional<CoefficientFormat> format_for(const QString& path)
{
    // Only the text after the last dot counts, in any case: "lowpass.v2.PY" gives "py". A name
    // without a dot gives an empty suffix and so no format.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("py"))
        return CoefficientFormat::python;
    if (suffix == QLatin1String("m"))
        return CoefficientFormat::matlab;
    if (suffix == QLatin1String("h"))
        return CoefficientFormat::c;
    return std::nullopt;
}

}  // namespace

// The menu bar owns this object. The controller is held by reference and keeps a callback that
// captures this object, so each must be alive whenever it is called through the other.
ProjectMenu::ProjectMenu(Controller& controller, QMenuBar* bar) : QObject(bar), controller_(controller)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file_menu"));

    open_action_ = file->addAction(QStringLiteral("Open Project…"));
    open_action_->setObjectName(QStringLiteral("open_project_action"));
    open_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(open_action_, &QAction::triggered, this, &ProjectMenu::open_project);

    save_action_ = file->addAction(QStringLiteral("Save Project…"));
    save_action_->setObjectName(QStringLiteral("save_project_action"));
    save_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(save_action_, &QAction::triggered, this, &ProjectMenu::save_project);

    recent_menu_ = file->addMenu(QStringLiteral("Open Recent"));
    recent_menu_->setObjectName(QStringLiteral("recent_projects_menu"));
    file->addSeparator();

    export_action_ = file->addAction(QStringLiteral("Export Coefficients…"));
    export_action_->setObjectName(QStringLiteral("export_coefficients_action"));
    export_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(export_action_, &QAction::triggered, this, &ProjectMenu::export_coefficients);

    // Needs recent_menu_, so it comes after the submenu is created.
    rebuild_recent_menu();
    controller_.set_project_saver([this] { return save_before_leaving(); });
}

void ProjectMenu::open_project()
{
    const SessionState& s = controller_.state();
    const QString path = controller_.dialogs().open_file_in(
        controller_.dialog_parent(), QStringLiteral("Open Project"), {project_filter, QStringLiteral("All files (*)")},
        working_folder(controller_.session().project_path(), s.recording_path));
    if (path.isEmpty())
        return;
    const BusyCursor busy;
    open_project_path(path);
}

bool ProjectMenu::open_project_path(const QString& path)
{
    static const ActionTexts texts{QStringLiteral("Error opening project"), QStringLiteral("Could not open project: ")};
    // Asked before the file is read, so a user who cancels keeps the current work and no
    // background job starts.
    if (!controller_.confirm_leaving_work(LeavingWork::open_project))
        return false;
    // Read, checked against its recording and restored on the worker: the
    // recording is loaded and filtered again, seconds for a long one.
    auto warnings = std::make_shared<std::vector<std::string>>();
    // Both functions run after this one may have returned, so they capture by value. The notes are
    // in a shared vector that the worker's function fills and the finishing function reads. The
    // file path is converted here, when the capture is made, not on the worker.
    return controller_.perform_in_background(
        {BackgroundWork::Kind::project, QStringLiteral("Opening the project %1…").arg(QFileInfo(path).fileName()),
         texts,
         [warnings, file = local_file_path(path)](Session& session) {
             const Project project = read_project(file);
             *warnings = project.warnings;
             return session.open_project(project, file);
         },
         [this, path, warnings] {
             remember_recent(path);
             controller_.set_status(QStringLiteral("Project opened: ") + QFileInfo(path).fileName());
             if (!warnings->empty()) {
                 QStringList notes;
                 for (const std::string& note : *warnings)
                     notes << text(note);
                 controller_.dialogs().warning(controller_.dialog_parent(), QStringLiteral("Warning"),
                                               notes.join(QLatin1Char('\n')));
             }
         },
         false});
}

bool ProjectMenu::save_project()
{
    const SessionState& s = controller_.state();
    const QString path = controller_.dialogs().save_file_at(controller_.dialog_parent(), QStringLiteral("Save Project"),
                                                        QStringLiteral("sorvane"), {project_filter},
                                                        suggested_save_path(s.recording_path,
                                                                            QStringLiteral(".sorvane")));
    // An empty path means the dialog was cancelled; it counts as not saved, so that a caller about
    // to leave the work can tell.
    return !path.isEmpty() && save_project_to(path);
}

bool ProjectMenu::save_before_leaving()
{
    const std::filesystem::path& project = controller_.session().project_path();
    if (project.empty())
        return save_project();
    return save_project_to(QString::fromStdString(project.string()));
}

bool ProjectMenu::save_project_to(const QString& path)
{
    static const ActionTexts texts{QStringLiteral("Error saving project"), QStringLiteral("Could not save project: ")};
    const bool saved = controller_.perform(texts, [&](Session& session) {
        const PlaybackChoices& playback = session.state().playback;
        // Checked before anything is written: a duration text that gives no number throws here,
        // and the project file on disk stays as it was.
        if (!playback.duration_s())
            throw Error("the playback duration '" + playback.duration_text +
                        "' is not a positive number of seconds; correct it and save again");
        return session.save_project(local_file_path(path));
    });
    // A failed save touches neither the recent list nor the status text.
    if (!saved)
        return false;
    remember_recent(path);
    controller_.set_status(QStringLiteral("Project saved: ") + QFileInfo(path).fileName());
    return true;
}

void ProjectMenu::export_coefficients()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not export coefficients: ")};
    const SessionState& s = controller_.state();
    // Checked before asking for a path. The function below dereferences both optionals and relies
    // on this check.
    if (!s.current_filter || !s.sample_rate) {
        controller_.warn("No applied filter to export. Load an audio file and apply a filter first.");
        return;
    }
    const QString path = controller_.dialogs().save_file_at(
        controller_.dialog_parent(), QStringLiteral("Export Coefficients"), QStringLiteral("py"),
        {QStringLiteral("Python with scipy (*.py)"), QStringLiteral("MATLAB (*.m)"), QStringLiteral("C header (*.h)")},
        suggested_save_path(s.recording_path, QStringLiteral("_filter.py")));
    if (path.isEmpty())
        return;
    const bool exported = controller_.act(texts, [&](Session&) {
        // The name decides the format, not the filter chosen in the dialog: picking MATLAB but
        // typing "low.h" writes a C header. The check sits inside the action so that an unknown
        // ending is thrown before any file is written.
        const std::optional<CoefficientFormat> format = format_for(path);
        if (!format)
            throw Error("'" + QFileInfo(path).fileName().toStdString() +
                        "' has no known ending; name the file with .py (Python), .m (MATLAB) or .h (C header)");
        // The sections and the exported text are made from the same filter, sample rate and design
        // frequency; change them together, or the file would describe another filter than its
        // numbers.
        const SosFilter sos = design_sos(*s.current_filter, *s.sample_rate, s.design_freq_hz);
        const std::string file_text =
            sorvane::export_coefficients(*format, *s.current_filter, sos, *s.sample_rate, s.design_freq_hz);
        // The span views the bytes of file_text without copying them, so the string must outlive
        // this call.
        write_file_atomically(local_file_path(path),
                              std::span(reinterpret_cast<const unsigned char*>(file_text.data()), file_text.size()));
        return Outcome::success({});
    });
    if (exported)
        controller_.set_status(QStringLiteral("Coefficients exported to ") + QFileInfo(path).fileName());
}

QStringList ProjectMenu::recent_projects() const
{
    return QSettings().value(recent_key).toStringList();
}

void ProjectMenu::remember_recent(const QString& path)
{
    // Made absolute so that a file reached by a relative and by a full path is one entry, and
    // still found when the working directory differs. Symbolic links are not resolved, so a link
    // and its target remain two entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList recent = recent_projects();
    // Removing before prepending moves a known project to the front instead of listing it twice:
    // A, B, C becomes C, A, B when C is used.
    recent.removeAll(absolute);
    recent.prepend(absolute);
    // With eight entries a new project makes nine, and the oldest is dropped. The loop also
    // shortens a longer list found in the settings.
    while (recent.size() > max_recent)
        recent.removeLast();
    // Stored before the rebuild, which reads the list back from the settings.
    QSettings().setValue(recent_key, recent);
    rebuild_recent_menu();
}

void ProjectMenu::rebuild_recent_menu()
{
    // Clearing also deletes the actions the menu owns, and their connections with them, so entries
    // do not pile up over rebuilds.
    recent_menu_->clear();
    const QStringList recent = recent_projects();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent.at(i);
        // Labels count from 1 so that the digit is the entry's mnemonic, while the object names
        // below count from 0. The file name is filled in last, so a "%1" within it is not taken
        // for a placeholder.
        QAction* action = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        action->setObjectName(QStringLiteral("recent_project_%1").arg(i));
        // The label shows only the file name; the full path tells apart projects of the same name
        // in different folders.
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setData(path);
        // The path is captured by value, as the local list is gone by the time the entry is
        // clicked.
        connect(action, &QAction::triggered, this, [this, path] {
            const BusyCursor busy;
            open_project_path(path);
        });
    }
    // A disabled entry stands in for an empty list, so the submenu still opens and says why it
    // offers nothing.
    if (recent.isEmpty()) {
        QAction* none = recent_menu_->addAction(QStringLiteral("No recent projects"));
        none->setEnabled(false);
    }
    // QMenu does not show its actions' tooltips unless told to.
    recent_menu_->setToolTipsVisible(true);
}

}  // namespace sorvane
