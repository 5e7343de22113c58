#pragma once

#include "app/dialogs.h"
#include "app/maker_notice.h"
#include "session/session.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QBoxLayout;
class QLabel;
class QTabWidget;
class QWidget;

namespace sorvane {

class AnalysisTab;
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
class SpectrumTab;
class StepImpulseTab;
class TimeDomainTab;

// How one action reports a failure: the status text and the "Error" dialog's
// message, "{error_prefix}{message}{error_suffix}".
struct ActionTexts {
    QString error_status;               // empty: the status line is left alone
    QString error_prefix;               // "Could not load audio file: "
    QString error_suffix = {};          // the filter's tips
    bool status_names_error = false;    // the status is error_status followed by the message
    bool status_after_dialog = false;   // the status changes once the dialog is closed
};

// The main window: owns the Session, the header, the status line and one
// panel per group of the control column and per tab. Panels read the session
// and ask it for changes through perform(); after each change the window
// tells every panel what changed (session_changed), and each redraws only
// what it shows. Controls carry their names as object names, so tests find
// them with findChild.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] Session& session() { return session_; }
    [[nodiscard]] const Session& session() const { return session_; }
    [[nodiscard]] Dialogs& dialogs() { return *dialogs_; }

    // Runs one user action. `change` asks the session for a change (or makes
    // an outcome of its own, for actions that change no state); a
    // sorvane::Error or a lack of memory thrown by it counts as its error.
    // The changes it reports are shown by every panel, even when the outcome
    // is an error (a preset keeps its texts when its application fails); a
    // redraw that fails makes the action fail with that message. Then a
    // warning shows the "Warning" dialog, an error the status text and the
    // "Error" dialog of `texts`. Any other exception is a programming error
    // and propagates. True when the action succeeded.
    bool perform(const ActionTexts& texts, const std::function<Outcome()>& change);

    // For the panels' redraws during perform(): runs `draw`, keeping the
    // first expected failure (sorvane::Error, lack of memory) for perform()
    // to report. Outside perform() a failure propagates.
    void redraw(const std::function<void()>& draw);

    // Shell operations.
    void on_closing();
    void update_status(const QString& message);
    [[nodiscard]] QString status_text() const;
    void update_scroll_region();
    void show_about_dialog();

    [[nodiscard]] AudioFilePanel& audio_file_panel() { return *audio_file_panel_; }
    [[nodiscard]] PlaybackPanel& playback_panel() { return *playback_panel_; }
    [[nodiscard]] NoisePanel& noise_panel() { return *noise_panel_; }
    [[nodiscard]] FilterDesignPanel& filter_design_panel() { return *filter_design_panel_; }
    [[nodiscard]] PresetsPanel& presets_panel() { return *presets_panel_; }
    [[nodiscard]] DesignsPanel& designs_panel() { return *designs_panel_; }
    [[nodiscard]] ProjectMenu& project_menu() { return *project_menu_; }
    [[nodiscard]] ExportPanel& export_panel() { return *export_panel_; }
    [[nodiscard]] SpectrumTab& spectrum_tab() { return *spectrum_tab_; }
    [[nodiscard]] BodeTab& bode_tab() { return *bode_tab_; }
    [[nodiscard]] TimeDomainTab& time_domain_tab() { return *time_domain_tab_; }
    [[nodiscard]] StepImpulseTab& step_impulse_tab() { return *step_impulse_tab_; }
    [[nodiscard]] AnalysisTab& analysis_tab() { return *analysis_tab_; }
    [[nodiscard]] PoleZeroTab& pole_zero_tab() { return *pole_zero_tab_; }

signals:
    // After every change of the session: what it touched.
    void session_changed(const sorvane::Changes& changes);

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
    void report_error(const ActionTexts& texts, const QString& message);

    std::shared_ptr<Dialogs> dialogs_;
    // The figures' context menus ask through dialogs_.
    std::unique_ptr<DialogsFigureMenuHost> figure_menu_host_;
    MakerNotice notice_;
    Session session_;
    // While perform() shows a change: the first failed redraw's message.
    bool performing_ = false;
    std::optional<std::string> redraw_failure_;

    QLabel* status_var_ = nullptr;
    ControlColumn* canvas_ = nullptr;
    QWidget* scrollable_frame_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    AudioFilePanel* audio_file_panel_ = nullptr;
    PlaybackPanel* playback_panel_ = nullptr;
    NoisePanel* noise_panel_ = nullptr;
    FilterDesignPanel* filter_design_panel_ = nullptr;
    PresetsPanel* presets_panel_ = nullptr;
    DesignsPanel* designs_panel_ = nullptr;
    ProjectMenu* project_menu_ = nullptr;
    ExportPanel* export_panel_ = nullptr;
    SpectrumTab* spectrum_tab_ = nullptr;
    BodeTab* bode_tab_ = nullptr;
    TimeDomainTab* time_domain_tab_ = nullptr;
    StepImpulseTab* step_impulse_tab_ = nullptr;
    AnalysisTab* analysis_tab_ = nullptr;
    PoleZeroTab* pole_zero_tab_ = nullptr;
};

// Places a window_w x window_h window centred on a screen_w x screen_h screen,
// rounding the offsets down (towards minus infinity); negative offsets stay.
[[nodiscard]] QPoint centred_position(int screen_w, int screen_h, int window_w, int window_h);

}  // namespace sorvane
