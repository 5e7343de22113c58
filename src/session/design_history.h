#pragma once

#include "session/session.h"
#include "session/undo_history.h"

namespace sorvane {

// Undo and redo over the designs of H alone (coefficient texts and design
// frequency): the history of records, each a design.
using DesignHistory = UndoHistory<FilterDesign>;

}  // namespace sorvane
