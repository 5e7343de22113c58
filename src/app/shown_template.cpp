#include "app/shown_template.h"

#include "base/error.h"

namespace sorvane {

void ShownTemplate::set(const DesignTemplate& limits)
{
    limits_ = limits;
    emit changed();
}

void ShownTemplate::clear()
{
    if (!limits_)
        return;
    limits_.reset();
    emit changed();
}

TemplateMargins template_margins(const DesignTemplate& limits, const AnalogFilter& filter,
                                           const std::optional<DigitalDesign>& digital)
{
    TemplateMargins margins{analog_margin(limits, filter), std::nullopt};
    if (digital) {
        try {
            margins.applied = digital_margin(limits, filter, *digital);
        } catch (const Error&) {
            // No applied filter for this H (improper, a pole at the
            // substitution constant): only H(s) has a margin.
        }
    }
    return margins;
}

}  // namespace sorvane
