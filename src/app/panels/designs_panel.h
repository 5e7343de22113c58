#pragma once

#include "session/session.h"
#include "figures/design_overlays.h"

#include <QGroupBox>

#include <cstddef>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace sorvane {

class MainWindow;

// The "📌 Kept Designs" group: "📌 Keep this design" keeps the applied
// design (named "H1", "H2", ... up to max_kept_designs), and one row per kept
// design shows its colour on the plots, its name (edited in place: Return or
// leaving the box renames it), "Restore" and a remove button. The Bode and
// spectrum tabs draw the kept designs through bode_overlays() and
// spectrum_overlays().
class DesignsPanel final : public QGroupBox {
    Q_OBJECT
public:
    DesignsPanel(MainWindow& window, QWidget* parent);

    void keep_design();
    void restore_design(std::size_t index);
    void rename_design(std::size_t index, const QString& name);
    void remove_design(std::size_t index);

    // The kept designs as the Bode plot draws them, in their colours.
    [[nodiscard]] std::vector<BodeOverlay> bode_overlays() const;
    // The kept designs' results as the spectrum draws them; designs without
    // a result for the present recording are left out. With `true_gain`,
    // each is moved back by its own output scaling, as the spectrum's
    // "true gain" view draws the current result. Transforms only results it
    // has not seen.
    [[nodiscard]] std::vector<SpectrumOverlay> spectrum_overlays(bool true_gain);

    [[nodiscard]] QPushButton* keep_button() const { return keep_button_; }

public slots:
    void show_changes(const sorvane::Changes& changes);

private:
    void rebuild_rows();

    MainWindow& window_;
    QPushButton* keep_button_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    OverlaySpectra spectra_;
    unsigned rows_generation_ = 0;   // counts rebuilds of the rows
};

}  // namespace sorvane
