#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace sorvane {

// Undo and redo over records of the student's work. The history holds the
// present record and up to `capacity` records before it: pushing beyond that
// forgets the oldest. Each record carries the name of the action that made
// it ("remove design 'notch 2'"), which is the name of the step that undoes
// it. Pushing a new record clears the records that could be redone; pushing
// the record that is already present changes nothing, so an action that
// ends where it started takes no step.
template <typename Record>
class UndoHistory {
public:
    static constexpr std::size_t default_capacity = 100;

    explicit UndoHistory(Record present = {}, std::size_t capacity = default_capacity)
        : present_{std::move(present), {}}, capacity_(capacity)
    {
    }

    [[nodiscard]] const Record& present() const { return present_.record; }

    // Makes `record` the present one, made by the action `what`; the previous
    // present becomes the newest undo step.
    void push(Record record, std::string what = {})
    {
        if (record == present_.record)
            return;
        redo_.clear();
        Entry next{std::move(record), std::move(what)};
        if (capacity_ == 0)
            return void(present_ = std::move(next));
        if (undo_.size() == capacity_)
            undo_.pop_front();
        undo_.push_back(std::exchange(present_, std::move(next)));
    }

    // Replaces the present record without a step, for a change that is not
    // undone (a new recording drops the noise). What could be redone is
    // forgotten, as after any new change, and a step to a record that is
    // `same` as the new present one (the noise it added is gone with the old
    // recording) goes.
    template <typename Same = std::equal_to<Record>>
    void replace_present(Record record, Same same = {})
    {
        present_.record = std::move(record);
        redo_.clear();
        while (!undo_.empty() && same(undo_.back().record, present_.record)) {
            present_.what = std::move(undo_.back().what);
            undo_.pop_back();
        }
    }

    [[nodiscard]] bool can_undo() const { return !undo_.empty(); }
    [[nodiscard]] bool can_redo() const { return !redo_.empty(); }
    [[nodiscard]] std::size_t undo_steps() const { return undo_.size(); }
    [[nodiscard]] std::size_t redo_steps() const { return redo_.size(); }

    // The names of the actions that undo and redo would take back or do
    // again; empty when there is nothing to undo or redo.
    [[nodiscard]] std::string undo_name() const { return can_undo() ? present_.what : std::string(); }
    [[nodiscard]] std::string redo_name() const { return can_redo() ? redo_.back().what : std::string(); }

    // The record before the present one, and the one after it, without
    // stepping: what undo() and redo() would return.
    [[nodiscard]] std::optional<Record> peek_undo() const
    {
        return undo_.empty() ? std::nullopt : std::optional<Record>(undo_.back().record);
    }
    [[nodiscard]] std::optional<Record> peek_redo() const
    {
        return redo_.empty() ? std::nullopt : std::optional<Record>(redo_.back().record);
    }

    // The record to restore, now present; nullopt (and no change) when there
    // is nothing to undo or redo.
    std::optional<Record> undo()
    {
        if (undo_.empty())
            return std::nullopt;
        redo_.push_back(std::exchange(present_, std::move(undo_.back())));
        undo_.pop_back();
        return present_.record;
    }
    std::optional<Record> redo()
    {
        if (redo_.empty())
            return std::nullopt;
        undo_.push_back(std::exchange(present_, std::move(redo_.back())));
        redo_.pop_back();
        return present_.record;
    }

    // Forgets every step; `present` becomes the present record.
    void reset(Record present)
    {
        present_ = Entry{std::move(present), {}};
        undo_.clear();
        redo_.clear();
    }

private:
    struct Entry {
        Record record;
        std::string what;   // the action that made this record
    };
    Entry present_;
    std::deque<Entry> undo_;   // oldest first
    std::deque<Entry> redo_;   // next to redo last
    std::size_t capacity_;
};

}  // namespace sorvane
