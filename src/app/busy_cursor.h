#pragma once

class QAbstractButton;

namespace sorvane {

// Shows the wait cursor over the whole application for its lifetime.
// Nests: each instance pushes one override cursor and pops it again.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Shows the wait cursor while a press of `button` (mouse or Space key) is
// handled, that is while the operations connected to its clicked() signal
// run. For buttons whose action can take noticeably long (loading,
// filtering, noise, saving plots).
void show_busy_while_clicked(QAbstractButton* button);

}  // namespace sorvane
