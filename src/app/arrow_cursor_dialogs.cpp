/*
 * Forwards each dialog request to a wrapped Dialogs object and keeps an arrow cursor over any busy
 * one for the length of the call. Each method puts an ArrowWhileShown on the stack and hands back
 * what the inner call returns; the guard's destructor then uncovers the earlier cursor, after an
 * exception too. Override cursors form one stack for the whole application, so each push needs
 * exactly one pop, in reverse order.
 */
#include "app/arrow_cursor_dialogs.h"

#include <QApplication>

namespace sorvane {

namespace {

// Pushes the arrow over a busy override cursor; does nothing when no
// override is active.
class ArrowWhileShown {
public:
    // overrideCursor() returns the top of the stack, or null when it is empty. Without an override
    // the widgets' own cursors are left to show.
    ArrowWhileShown() : pushed_(QApplication::overrideCursor() != nullptr)
    {
        if (pushed_)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileShown()
    {
        // Goes by the stored flag and not by a new look at the stack: an override may have been
        // set meanwhile by someone else, and popping that one would upset the balance.
        if (pushed_)
            QApplication::restoreOverrideCursor();
    }
    // A copy would pop a second time for a single push and take the busy cursor off too early.
    ArrowWhileShown(const ArrowWhileShown&) = delete;
    ArrowWhileShown& operator=(const ArrowWhileShown&) = delete;

private:
    bool pushed_;
};

}  // namespace

// The wrapper shares ownership of inner, and the methods use it without a check, so it must not be
// null.
ArrowCursorDialogs::ArrowCursorDialogs(std::shared_ptr<Dialogs> inner) : inner_(std::move(inner)) {}

QString ArrowCursorDialogs::open_file(QWidget* parent, const QString& title, const QStringList& filters)
{
    // The guard needs a name: an unnamed temporary would be destroyed at the end of its own
    // statement, before the dialog opens.
    const ArrowWhileShown arrow;
    return inner_->open_file(parent, title, filters);
}

QString ArrowCursorDialogs::save_file_at(QWidget* parent, const QString& title,
                                        const QString& default_suffix, const QStringList& filters,
                                        const QString& suggested_path)
{
    const ArrowWhileShown arrow;
    return inner_->save_file_at(parent, title, default_suffix, filters, suggested_path);
}

QString ArrowCursorDialogs::save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                                      const QStringList& filters)
{
    const ArrowWhileShown arrow;
    return inner_->save_file(parent, title, default_suffix, filters);
}

QString ArrowCursorDialogs::choose_folder(QWidget* parent, const QString& title)
{
    const ArrowWhileShown arrow;
    return inner_->choose_folder(parent, title);
}

QString ArrowCursorDialogs::open_file_in(QWidget* parent, const QString& title, const QStringList& filters,
                                        const QString& folder)
{
    const ArrowWhileShown arrow;
    return inner_->open_file_in(parent, title, filters, folder);
}

QString ArrowCursorDialogs::choose_folder_in(QWidget* parent, const QString& title, const QString& folder)
{
    const ArrowWhileShown arrow;
    return inner_->choose_folder_in(parent, title, folder);
}

void ArrowCursorDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    const ArrowWhileShown arrow;
    // The arrow lasts as long as this call, so inner has to return only after its dialog has
    // closed.
    inner_->warning(parent, title, text);
}

void ArrowCursorDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    const ArrowWhileShown arrow;
    inner_->information(parent, title, text);
}

void ArrowCursorDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    const ArrowWhileShown arrow;
    inner_->error(parent, title, text);
}

std::optional<std::complex<double>> ArrowCursorDialogs::root_value(QWidget* parent, const QString& title,
                                                                   std::complex<double> current)
{
    const ArrowWhileShown arrow;
    return inner_->root_value(parent, title, current);
}

bool ArrowCursorDialogs::restore_work(QWidget* parent, const QString& text)
{
    const ArrowWhileShown arrow;
    return inner_->restore_work(parent, text);
}

SaveChoice ArrowCursorDialogs::ask_save_changes(QWidget* parent, const QString& question, const QString& details)
{
    const ArrowWhileShown arrow;
    // The result is ready before the guard goes, so the busy cursor returns only after the user's
    // choice is known.
    return inner_->ask_save_changes(parent, question, details);
}

}  // namespace sorvane
