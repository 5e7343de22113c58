#pragma once

#include "session/session.h"

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;

namespace sorvane {

class Controller;

// The "Audio File" group: the load button and the label naming the
// recording (its file, or the test signal generated instead: File →
// "Generate Test Signal…"), its sample rate and its duration.
class AudioFilePanel final : public QGroupBox {
    Q_OBJECT
public:
    AudioFilePanel(Controller& controller, QWidget* parent);

    // Asks for a file and loads it; a cancelled dialog changes nothing.
    void load_audio_file();
    // Loads a known path, as the dialog answer would (drag and drop, tests),
    // once unsaved work was saved or discarded (Cancel loads nothing).
    void load_audio_path(const QString& path);
    // Asks for a test signal ("Generate Test Signal") and makes it the
    // recording; a cancelled dialog changes nothing.
    void generate_test_signal();

    [[nodiscard]] QPushButton* load_button() const { return load_button_; }

private slots:
    void show_changes(const sorvane::Changes& changes);

private:
    Controller& controller_;
    QPushButton* load_button_ = nullptr;
    QLabel* file_label_ = nullptr;
};

}  // namespace sorvane
