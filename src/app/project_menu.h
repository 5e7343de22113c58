#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;

namespace sorvane {

class Controller;

// The "File" menu of the window's menu bar: "Open Project…" (Ctrl+Shift+O),
// "Save Project…" (Ctrl+Alt+S), "Open Recent" and "Export Coefficients…"
// (Ctrl+E). Projects go through Session::to_project / open_project; the
// recent projects (at most max_recent, the latest first) are kept in the
// application's QSettings under "recent_projects".
class ProjectMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr int max_recent = 8;

    ProjectMenu(Controller& controller, QMenuBar* bar);

    void open_project();
    // Opens the project file at `path`, all-or-nothing, once unsaved work
    // was saved or discarded (Controller::confirm_leaving_work; Cancel
    // changes nothing and returns false). The project is read and restored
    // in the background (Controller::perform_in_background: true when it
    // started), its recording loaded and filtered again there. A file that
    // cannot be read or restored leaves everything as it was and shows the
    // "Error" dialog naming what is wrong. On success the playback choices
    // follow the project, the file becomes the latest recent project, and
    // notes from reading it (a recording changed since) show in the
    // "Warning" dialog.
    bool open_project_path(const QString& path);
    // Asks where to save the project and saves it; true when written.
    bool save_project();
    // Saves to the project the work belongs to, asking where only when it
    // belongs to none: "Save" in the question before leaving the work.
    bool save_before_leaving();
    void export_coefficients();

    [[nodiscard]] QStringList recent_projects() const;
    [[nodiscard]] QMenu* recent_menu() const { return recent_menu_; }
    [[nodiscard]] QAction* open_action() const { return open_action_; }
    [[nodiscard]] QAction* save_action() const { return save_action_; }
    [[nodiscard]] QAction* export_action() const { return export_action_; }

private:
    bool save_project_to(const QString& path);
    void remember_recent(const QString& path);
    void rebuild_recent_menu();

    Controller& controller_;
    QMenu* recent_menu_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* save_action_ = nullptr;
    QAction* export_action_ = nullptr;
};

}  // namespace sorvane
