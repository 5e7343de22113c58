#include "app/design_specification.h"

#include "base/error.h"

namespace sorvane {

void DesignSpecification::set(const DesignTemplate& spec)
{
    spec_ = spec;
    emit changed();
}

void DesignSpecification::clear()
{
    if (!spec_)
        return;
    spec_.reset();
    emit changed();
}

SpecificationMargins specification_margins(const DesignTemplate& spec, const AnalogFilter& filter,
                                           const std::optional<DigitalDesign>& digital)
{
    SpecificationMargins margins{analog_margin(spec, filter), std::nullopt};
    if (digital) {
        try {
            margins.applied = digital_margin(spec, filter, *digital);
        } catch (const Error&) {
            // No applied filter for this H (improper, a pole at the
            // substitution constant): only H(s) has a margin.
        }
    }
    return margins;
}

}  // namespace sorvane
