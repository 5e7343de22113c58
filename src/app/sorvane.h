#pragma once

#include "app/dialogs.h"
#include "app/maker_notice.h"
#include "audio/audio_output.h"
#include "core/sample_buffer.h"
#include "filter/analog_filter.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>
#include <random>
#include <string>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTextEdit;
class QTimer;
class QWidget;

namespace sorvane {

class ControlColumn;
class Figure;
class SpectrumCalculator;
class NumberSpinBox;

// The application state record. Buffers are immutable and shared; a null
// buffer is an absent one.
struct AppState {
    SampleBuffer original_audio;   // the working signal (with noise while has_noise)
    SampleBuffer clean_audio;      // the loaded recording, normalised, never noisy
    SampleBuffer filtered_audio;   // last successful filter application
    std::optional<int> sample_rate;
    std::optional<AnalogFilter> current_filter;
    bool is_playing = false;
    bool has_noise = false;
    std::string noise_info;
    bool analysis_unlocked = false;
};

// The one application object: owns the main window's contents, every
// control, the figures and the state record. Each button calls one of its
// operations; the operations run on the GUI thread and handle their own
// failures. Controls carry their names as object names, so tests find them
// with findChild.
class Sorvane {
public:
    Sorvane(QMainWindow* root, std::shared_ptr<Dialogs> dialogs);
    ~Sorvane();
    Sorvane(const Sorvane&) = delete;
    Sorvane& operator=(const Sorvane&) = delete;

    [[nodiscard]] const AppState& state() const { return state_; }
    [[nodiscard]] QMainWindow* root() const { return root_; }

    // Shell.
    void on_closing();
    void update_status(const QString& message);
    void update_scroll_region();
    [[nodiscard]] QString status_text() const;

    // Audio file.
    void load_audio_file();
    // Loads a known path, as the dialog answer would (drag and drop, tests).
    void load_audio_path(const QString& path);

    // Noise.
    void add_noise();
    void reset_to_original();
    void update_noise_status();
    void update_noise_controls();

    // Playback.
    void play_original();
    void play_filtered();
    void stop_audio();

    // Filter design and presets.
    void apply_custom_filter();
    void load_preset(const std::string& preset_type);

    // Figures.
    void plot_spectrum();
    void plot_bode();
    void plot_time_domain();

    // Export.
    void save_filtered_audio();
    void save_plots();

    // Analysis tab.
    void check_password();
    void unlock_analysis_tab();
    void update_transfer_function_analysis();

    // About.
    void show_about_dialog();

private:
    // Window construction (sorvane.cpp).
    void setup_gui();
    void setup_header(QBoxLayout* window_layout);
    void setup_scrollable_left_panel(QWidget* parent);
    void setup_control_panel(QWidget* parent);
    void setup_plot_panel(QWidget* parent);
    void setup_status_bar(QBoxLayout* window_layout);
    // Keys, tooltips, busy cursor and file drops (sorvane_desktop.cpp).
    void setup_desktop_bindings();

    // Group contents, each in the file of its topic. `group` is the empty
    // labelled frame; the function fills it.
    void setup_audio_file_group(QGroupBox* group);   // sorvane_audio.cpp
    void setup_playback_group(QGroupBox* group);     // sorvane_playback.cpp
    void setup_noise_group(QGroupBox* group);        // sorvane_noise.cpp
    void setup_filter_group(QGroupBox* group);       // sorvane_filter.cpp
    void setup_presets_group(QGroupBox* group);      // sorvane_filter.cpp
    void setup_export_group(QGroupBox* group);       // sorvane_export.cpp

    // Tab contents: the three figures (sorvane_plots.cpp), the analysis page
    // and the lock page (sorvane_analysis.cpp).
    QWidget* make_spectrum_tab();
    QWidget* make_bode_tab();
    QWidget* make_time_tab();
    void setup_analysis_tab_content();
    QWidget* make_lock_page();

    // Playback internals (sorvane_playback.cpp).
    void play_audio(const SampleBuffer& audio_data, const QString& label);
    void reset_playing_flag(double duration_s, const QString& label, unsigned playback_id);
    void stop_output_for_shutdown();

    QMainWindow* root_;
    std::shared_ptr<Dialogs> dialogs_;
    MakerNotice notice_;
    AppState state_;

    // Shell widgets.
    QLabel* status_var_ = nullptr;
    ControlColumn* canvas_ = nullptr;
    QWidget* scrollable_frame_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    // Audio file group.
    QLabel* file_label_ = nullptr;

    // --- members of the other topics follow, each block owned by its file ---

    // Noise (sorvane_noise.cpp).
    QLabel* noise_explanation_ = nullptr;
    QRadioButton* noise_type_snr_ = nullptr;   // noise_type "snr"; the other button is "amplitude"
    QRadioButton* noise_type_amplitude_ = nullptr;
    QWidget* snr_control_frame_ = nullptr;
    QWidget* amplitude_control_frame_ = nullptr;
    NumberSpinBox* snr_var_ = nullptr;
    NumberSpinBox* amplitude_var_ = nullptr;
    QLabel* noise_status_ = nullptr;
    std::mt19937_64 noise_rng_;   // seeded from std::random_device, never fixed

    // Playback (sorvane_playback.cpp). playback_id_ names the playback that
    // is sounding (0: none); the end timer only speaks for that one.
    QLineEdit* playback_duration_ = nullptr;
    AudioOutput audio_output_;
    std::unique_ptr<QTimer> playback_end_timer_;
    unsigned playback_id_ = 0;
    unsigned last_playback_id_ = 0;

    // Filter design and presets (sorvane_filter.cpp).
    QPlainTextEdit* numerator_entry_ = nullptr;
    QPlainTextEdit* denominator_entry_ = nullptr;
    QLineEdit* design_freq_ = nullptr;

    // Figures (sorvane_plots.cpp) and export (sorvane_export.cpp). Each
    // figure is also its tab's canvas.
    Figure* spectrum_fig_ = nullptr;
    Figure* bode_fig_ = nullptr;
    Figure* time_fig_ = nullptr;
    std::shared_ptr<SpectrumCalculator> spectra_;

    // Analysis tab (sorvane_analysis.cpp).
    QWidget* analysis_tab_frame_ = nullptr;
    QTextEdit* tf_analysis_ = nullptr;
    QLineEdit* password_entry_ = nullptr;     // password_var
    QLabel* password_status_ = nullptr;
    QLabel* access_code_hint_ = nullptr;      // shown while no code is configured
    QTimer* password_status_timer_ = nullptr; // clears password_status_, restarted per attempt
};

}  // namespace sorvane
