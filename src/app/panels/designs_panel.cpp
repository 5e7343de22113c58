/*
 * Shows the session's kept designs as rows of widgets and turns clicks and edits on them into
 * session changes. Every action goes through the controller, keeping and restoring as background
 * work, renaming and removing directly. The rows hold no data of their own: when the controller
 * reports a change of the kept designs, all rows are replaced by new ones built from the session's
 * list. A row knows its design only by its position at the time it was built, so the methods that
 * take an index first check it against the present list.
 */
#include "app/panels/designs_panel.h"

#include "app/fonts.h"
#include "app/controller.h"
#include "figures/design_overlays.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// The index counts from 0, so the name box of the third row becomes "kept_design_name_2".
QString index_name(const char* prefix, std::size_t index)
{
    return QLatin1String(prefix) + QString::number(index);
}

}  // namespace

DesignsPanel::DesignsPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("📌 Kept Designs"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("designs_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto* label = new QLabel(QStringLiteral("Keep designs to compare them on the Bode plot and the spectrum "
                                            "(up to %1):")
                                 .arg(max_kept_designs),
                             this);
    label->setFont(arial(9));
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addSpacing(5);

    keep_button_ = new QPushButton(QStringLiteral("📌 Keep this design"), this);
    keep_button_->setObjectName(QStringLiteral("keep_design_button"));
    keep_button_->setToolTip(QStringLiteral("Keep the applied design for comparison"));
    connect(keep_button_, &QPushButton::clicked, this, &DesignsPanel::keep_design);
    layout->addWidget(keep_button_);

    // The rows sit in a widget of their own, so that a rebuild can clear all its direct children
    // without touching the label and the keep button above it.
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("kept_design_rows"));
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 4, 0, 0);
    rows_layout_->setSpacing(3);
    layout->addWidget(rows_);
    // The constructor builds no rows; the container stays hidden until a rebuild finds at least
    // one kept design.
    rows_->hide();
    connect(&controller_, &Controller::changed, this, &DesignsPanel::show_changes);
}

void DesignsPanel::keep_design()
{
    static const ActionTexts texts{QStringLiteral("Error keeping design: "), QStringLiteral("Could not keep design: "),
                                   QString(), true};
    const Session& session = controller_.session();
    controller_.perform_filtering({BackgroundWork::Kind::designs, QStringLiteral("Keeping the design…"), texts,
                                   [](Session& s) {
                                       // With a recording but no current filter there is nothing
                                       // applied to keep, so the work ends in a warning. Without a
                                       // recording this test is passed over and the session's
                                       // keep_design decides the outcome.
                                       if (s.has_recording() && !s.state().current_filter)
                                           return Outcome::warn("No applied design to keep. Apply a filter first.");
                                       return s.keep_design(s.state().applied_design);
                                   },
                                   [this, &session] {
                                       // keep_design is passed no name, so the name is read
                                       // afterwards from the last entry of the list.
                                       if (!session.kept_designs().empty())
                                           controller_.set_status(QStringLiteral("Kept design ") +
                                                                  text(session.kept_designs().back().name) +
                                                                  QStringLiteral(" for comparison."));
                                   },
                                   false});
}

void DesignsPanel::restore_design(std::size_t index)
{
    static const ActionTexts texts{QStringLiteral("Error restoring design: "),
                                   QStringLiteral("Could not restore design: "), QString(), true};
    const Session& session = controller_.session();
    // An index past the end of the list is ignored without a message.
    if (index >= session.kept_designs().size())
        return;
    // Copied before the work starts, so that the closing status line can name the design without
    // looking up the index again in a list that may have changed.
    const QString name = text(session.kept_designs()[index].name);
    // Restoring sets H as applying does: the last of them wins.
    controller_.perform_filtering({BackgroundWork::Kind::filter, QStringLiteral("Restoring the design ") + name +
                                                                      QStringLiteral("…"),
                                   texts, [index](Session& s) { return s.restore_design(index); },
                                   [this, name] {
                                       controller_.set_status(QStringLiteral("Restored design ") + name +
                                                              QLatin1Char('.'));
                                   }});
}

// Runs whenever editing of a name box ends, which includes the focus merely leaving it, so an
// unchanged name must return early. The comparison trims the typed text: " H1 " against a kept
// "H1" is no rename. A name that does differ is passed on as typed, untrimmed.
void DesignsPanel::rename_design(std::size_t index, const QString& name)
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not rename design: ")};
    const Session& session = controller_.session();
    if (index >= session.kept_designs().size())
        return;
    if (name.trimmed() == text(session.kept_designs()[index].name))
        return;
    if (!controller_.perform(texts, [&](Session& s) { return s.rename_design(index, name.toStdString()); }))
        rebuild_rows();   // the box shows the name the design still has
}

void DesignsPanel::remove_design(std::size_t index)
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not remove design: ")};
    if (index >= controller_.session().kept_designs().size())
        return;
    // No rebuild is made here; the rows follow through show_changes once the controller reports
    // the change.
    controller_.perform(texts, [index](Session& s) { return s.remove_design(index); });
}

void DesignsPanel::show_changes(const Changes& changes)
{
    // Other changes leave the rows alone, so a name half typed in a box is not lost to them.
    if (changes.kept_designs)
        rebuild_rows();
}

// The old rows go with deleteLater: a rename that rebuilds them runs inside
// a signal of one of their own boxes.
void DesignsPanel::rebuild_rows()
{
    // Must come before the old boxes are hidden: a box that loses the focus emits editingFinished,
    // and its handler compares the count it captured with this one. A box built at count 3 finds 4
    // here and does nothing, where it would otherwise rename whatever design now has its index.
    ++rows_generation_;
    // Only the rows and the error notes are direct children; the swatch, box and buttons inside a
    // row go with it.
    for (QWidget* old : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        rows_layout_->removeWidget(old);
        // The old widget lives until the event loop deletes it. Without its name, a search for
        // "kept_design_row_0" cannot find the old row beside the new one.
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    const auto& kept = controller_.session().kept_designs();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        auto* row = new QWidget(rows_);
        row->setObjectName(index_name("kept_design_row_", i));
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(4);

        auto* swatch = new QLabel(row);
        swatch->setFixedSize(14, 14);
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #888;")
                                  .arg(kept_design_colour(kept[i].colour).name()));
        row_layout->addWidget(swatch);

        auto* name = new QLineEdit(text(kept[i].name), row);
        name->setObjectName(index_name("kept_design_name_", i));
        name->setMaxLength(40);
        // All the texts go into a single arg call, which replaces the markers in one pass. With
        // chained calls, a "%2" inside one of the texts would be taken for a marker.
        name->setToolTip(QStringLiteral("H(s) = %1 / %2, design frequency %3 Hz\nEdit to rename")
                             .arg(text(kept[i].design.numerator_text), text(kept[i].design.denominator_text),
                                  text(kept[i].design.design_freq_text)));
        // A box of rows already replaced (losing the focus as it goes) renames nothing.
        connect(name, &QLineEdit::editingFinished, this, [this, i, name, generation = rows_generation_] {
            if (generation == rows_generation_)
                rename_design(i, name->text());
        });
        row_layout->addWidget(name, 1);

        auto* restore = new QPushButton(QStringLiteral("↩ Restore"), row);
        restore->setObjectName(index_name("restore_design_", i));
        restore->setToolTip(QStringLiteral("Make this design the current one"));
        // A design that carries an error cannot be restored from here; the note below its row
        // gives the reason.
        restore->setEnabled(kept[i].error.empty());
        restore->setFocusPolicy(Qt::TabFocus);   // a click leaves Space to the playback keys
        connect(restore, &QPushButton::clicked, this, [this, i] { restore_design(i); });
        row_layout->addWidget(restore);

        auto* remove = new QPushButton(QStringLiteral("✕"), row);
        remove->setObjectName(index_name("remove_design_", i));
        remove->setToolTip(QStringLiteral("Remove this kept design"));
        remove->setFixedWidth(remove->fontMetrics().horizontalAdvance(QStringLiteral("✕")) + 16);
        remove->setFocusPolicy(Qt::TabFocus);
        connect(remove, &QPushButton::clicked, this, [this, i] { remove_design(i); });
        row_layout->addWidget(remove);
        rows_layout_->addWidget(row);

        // The note's parent is rows_ and not the row, so it gets the full width beneath the row
        // and is cleared as a direct child at the next rebuild.
        if (!kept[i].error.empty()) {
            auto* note = new QLabel(QStringLiteral("No result on this recording: ") + text(kept[i].error), rows_);
            note->setObjectName(index_name("kept_design_note_", i));
            note->setWordWrap(true);
            note->setFont(arial(8));
            note->setStyleSheet(QStringLiteral("color: darkred;"));
            rows_layout_->addWidget(note);
        }
    }
    // Hiding the empty container also removes its top margin from the panel.
    rows_->setVisible(!kept.empty());
}

}  // namespace sorvane
