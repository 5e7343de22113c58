/*
 * Keeps a present design between an undo and a redo list. A changed design pushes the present one
 * onto undo_ and clears redo_; undo and redo pass designs from one list to the other through
 * present_. capacity_ bounds the undo list and does not count the present design.
 */
#include "session/design_history.h"

#include <utility>

namespace sorvane {

DesignHistory::DesignHistory(FilterDesign present, std::size_t capacity)
    : present_(std::move(present)), capacity_(capacity)
{
}

void DesignHistory::push(const FilterDesign& design)
{
    if (design == present_)
        return;
    redo_.clear();
    // Without this case an empty undo_ would equal the capacity of 0, and pop_front would run on
    // an empty list.
    if (capacity_ == 0)
        return void(present_ = design);
    if (undo_.size() == capacity_)
        undo_.pop_front();
    undo_.push_back(std::exchange(present_, design));
}

std::optional<FilterDesign> DesignHistory::undo()
{
    if (undo_.empty())
        return std::nullopt;
    redo_.push_back(std::exchange(present_, std::move(undo_.back())));
    undo_.pop_back();
    return present_;
}

std::optional<FilterDesign> DesignHistory::redo()
{
    if (redo_.empty())
        return std::nullopt;
    undo_.push_back(std::exchange(present_, std::move(redo_.back())));
    redo_.pop_back();
    return present_;
}

void DesignHistory::reset(FilterDesign present)
{
    present_ = std::move(present);
    undo_.clear();
    redo_.clear();
}

}  // namespace sorvane
