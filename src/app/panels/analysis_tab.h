#pragma once

#include "session/session.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTabWidget;
class QTextEdit;
class QTimer;

namespace sorvane {

class Controller;

// The last tab. It starts as the lock page "🔒 Advanced Analysis"; the
// right access code replaces it, for the rest of the run, by this page,
// "📊 Mathematical Analysis", whose text box holds the report on H.
class AnalysisTab final : public QWidget {
    Q_OBJECT
public:
    // Builds this page (hidden, a child of `tabs`) and adds the lock page
    // after the tabs already there.
    AnalysisTab(Controller& controller, QTabWidget* tabs);

    void check_password();
    void unlock_analysis_tab();
    // Rewrites the report from the session; does nothing while locked or
    // without a filter.
    void update_transfer_function_analysis();

    [[nodiscard]] bool analysis_unlocked() const { return analysis_unlocked_; }
    // The page shown in the tabs while locked (other tabs go before it).
    [[nodiscard]] QWidget* lock_page() const { return lock_page_; }

private slots:
    // The report follows a new filter and a new recording (its sample rate
    // and signals).
    void show_changes(const sorvane::Changes& changes);

private:
    void setup_analysis_tab_content();
    QWidget* make_lock_page();

    Controller& controller_;
    QTabWidget* tabs_;
    QWidget* lock_page_ = nullptr;            // replaced by this page at the same index on unlock
    bool analysis_unlocked_ = false;
    QTextEdit* tf_analysis_ = nullptr;
    QLineEdit* password_entry_ = nullptr;     // password_var
    QLabel* password_status_ = nullptr;
    QLabel* access_code_hint_ = nullptr;      // shown while no code is configured
    QTimer* password_status_timer_ = nullptr; // clears password_status_, restarted per attempt
};

}  // namespace sorvane
