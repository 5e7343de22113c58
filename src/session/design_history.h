#pragma once

#include "session/session.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace sorvane {

// Undo and redo over the designs of H (coefficient texts and design
// frequency). The history holds the present design and up to `capacity`
// designs before it: pushing beyond that forgets the oldest. Pushing a new
// design clears the designs that could be redone; pushing the design that
// is already present changes nothing (so an edit that ends where it started
// takes no undo step).
class DesignHistory {
public:
    static constexpr std::size_t default_capacity = 100;

    explicit DesignHistory(FilterDesign present = {}, std::size_t capacity = default_capacity);

    [[nodiscard]] const FilterDesign& present() const { return present_; }

    // Makes `design` the present one; the previous present becomes the
    // newest undo step.
    void push(const FilterDesign& design);

    [[nodiscard]] bool can_undo() const { return !undo_.empty(); }
    [[nodiscard]] bool can_redo() const { return !redo_.empty(); }
    [[nodiscard]] std::size_t undo_steps() const { return undo_.size(); }
    [[nodiscard]] std::size_t redo_steps() const { return redo_.size(); }

    // The design to restore, now present; nullopt (and no change) when there
    // is nothing to undo or redo.
    std::optional<FilterDesign> undo();
    std::optional<FilterDesign> redo();

    // Forgets every step; `present` becomes the present design.
    void reset(FilterDesign present);

private:
    FilterDesign present_;
    std::deque<FilterDesign> undo_;   // oldest first
    std::deque<FilterDesign> redo_;   // next to redo last
    std::size_t capacity_;
};

}  // namespace sorvane
