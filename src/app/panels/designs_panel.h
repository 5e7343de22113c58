#pragma once

#include "session/session.h"

#include <QGroupBox>

#include <cstddef>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace sorvane {

class Controller;

// The "📌 Kept Designs" group: "📌 Keep this design" keeps the applied
// design (named "H1", "H2", ... up to max_kept_designs), and one row per kept
// design shows its colour on the plots, its name (edited in place: Return or
// leaving the box renames it), "Restore" and a remove button.
class DesignsPanel final : public QGroupBox {
    Q_OBJECT
public:
    DesignsPanel(Controller& controller, QWidget* parent);

    void keep_design();
    void restore_design(std::size_t index);
    void rename_design(std::size_t index, const QString& name);
    void remove_design(std::size_t index);

    [[nodiscard]] QPushButton* keep_button() const { return keep_button_; }

private slots:
    void show_changes(const sorvane::Changes& changes);

private:
    void rebuild_rows();

    Controller& controller_;
    QPushButton* keep_button_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    unsigned rows_generation_ = 0;   // counts rebuilds of the rows
};

}  // namespace sorvane
