#include "app/panels/time_domain_tab.h"

#include "app/main_window.h"
#include "app/panels/applied_filter.h"
#include "plots/figure.h"
#include "plots/figure_builders.h"

#include <QVBoxLayout>

namespace sorvane {

TimeDomainTab::TimeDomainTab(MainWindow& window, QWidget* parent) : QWidget(parent), window_(window)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    time_fig_ = new Figure(this);
    time_fig_->setObjectName(QStringLiteral("time_fig"));
    layout->addWidget(time_fig_);
}

void TimeDomainTab::plot_time_domain()
{
    time_fig_->clear_figure();
    const SessionState& s = window_.session().state();
    if (!s.original_audio)
        return;
    draw_waveform(*time_fig_, {s.original_audio, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise,
                               s.noise_info, filtered_by_unstable_filter(s)});
}

void TimeDomainTab::show_changes(const Changes& changes)
{
    if (changes.working_signal || changes.filtered_result)
        window_.redraw([this] { plot_time_domain(); });
}

}  // namespace sorvane
