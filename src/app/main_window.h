#pragma once

#include "app/controller.h"
#include "app/shown_template.h"
#include "app/dialogs.h"
#include "app/maker_notice.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QBoxLayout;
class QLabel;
class QTabWidget;
class QWidget;

namespace sorvane {

class AnalysisTab;
class AssignmentPanel;
class AudioFilePanel;
class BodeTab;
class DesignsPanel;
class ControlColumn;
class DialogsFigureMenuHost;
class ExportPanel;
class FilterDesignPanel;
class NoisePanel;
class PlaybackPanel;
class PoleZeroTab;
class PresetsPanel;
class ProjectMenu;
class Recovery;
class SpectrumTab;
class StepImpulseTab;
class SpectrogramTab;
class TimeDomainTab;

// The main window: the layout and the menus. It owns the Controller (and
// through it the Session), the header, the status line and one panel per
// group of the control column and per tab. Each panel takes the controller
// and connects itself to it; the window only places them, binds the keys
// and shows the controller's status line. Controls carry their names as
// object names, so tests find them with findChild.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] Controller& controller() { return *controller_; }
    [[nodiscard]] const Session& session() const { return controller_->session(); }

    // Shell operations.
    void on_closing();
    void update_status(const QString& message);
    [[nodiscard]] QString status_text() const;
    void update_scroll_region();
    void show_about_dialog();
    // Opens a project file (the one named on the command line).
    void open_project_file(const QString& path);
    // From now on keeps unsaved work in a recovery file in `folder` and,
    // when an earlier window left work behind there, offers to restore it.
    // A folder that cannot be used leaves the work unprotected and says so
    // on the status line.
    void start_recovery(const std::filesystem::path& folder);
    [[nodiscard]] Recovery* recovery() const { return recovery_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_gui();
    void setup_header(QBoxLayout* window_layout);
    void setup_scrollable_left_panel(QWidget* parent);
    void setup_control_panel(QWidget* parent);
    void setup_plot_panel(QWidget* parent);
    void setup_status_bar(QBoxLayout* window_layout);
    void connect_panels();
    // Keys, tooltips, the busy cursor on long actions and file drops.
    void setup_desktop_bindings();

    std::shared_ptr<Dialogs> dialogs_;
    // The figures' context menus ask through dialogs_.
    std::unique_ptr<DialogsFigureMenuHost> figure_menu_host_;
    MakerNotice notice_;
    std::unique_ptr<Controller> controller_;
    // The pass/stop template of the last design from a template,
    // shared by the filter group (which sets it) and the Bode tab.
    std::unique_ptr<ShownTemplate> shown_template_;
    // After the controller, so that it goes first.
    std::unique_ptr<Recovery> recovery_;

    QLabel* status_line_ = nullptr;
    ControlColumn* control_column_ = nullptr;
    QWidget* control_groups_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    AudioFilePanel* audio_file_panel_ = nullptr;
    PlaybackPanel* playback_panel_ = nullptr;
    NoisePanel* noise_panel_ = nullptr;
    FilterDesignPanel* filter_design_panel_ = nullptr;
    PresetsPanel* presets_panel_ = nullptr;
    AssignmentPanel* assignment_panel_ = nullptr;
    DesignsPanel* designs_panel_ = nullptr;
    ProjectMenu* project_menu_ = nullptr;
    ExportPanel* export_panel_ = nullptr;
    SpectrumTab* spectrum_tab_ = nullptr;
    BodeTab* bode_tab_ = nullptr;
    TimeDomainTab* time_domain_tab_ = nullptr;
    StepImpulseTab* step_impulse_tab_ = nullptr;
    SpectrogramTab* spectrogram_tab_ = nullptr;
    AnalysisTab* analysis_tab_ = nullptr;
    PoleZeroTab* pole_zero_tab_ = nullptr;
};

// Places a window_w x window_h window centred on a screen_w x screen_h screen,
// rounding the offsets down (towards minus infinity); negative offsets stay.
[[nodiscard]] QPoint centred_position(int screen_w, int screen_h, int window_w, int window_h);

}  // namespace sorvane
