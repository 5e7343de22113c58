#pragma once

#include "dsp/design_template.h"
#include "dsp/bode_data.h"

#include <QObject>

#include <optional>

namespace sorvane {

// The pass/stop specification of the last design made from one, which the
// Bode plot draws as its template with the margins of whatever H is shown
// (applied, edited or being dragged). The design dialog sets it; it stays
// until the next design from a specification, or until the student hides it.
class DesignSpecification final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<DesignTemplate>& spec() const { return spec_; }
    void set(const DesignTemplate& spec);
    void clear();

signals:
    void changed();

private:
    std::optional<DesignTemplate> spec_;
};

// The margins of `filter` against `spec`: of H(s), and of the filter applied
// with `digital` when given (nullopt when that filter cannot be formed).
struct SpecificationMargins {
    TemplateMargin analog;
    std::optional<TemplateMargin> applied;
};
[[nodiscard]] SpecificationMargins specification_margins(const DesignTemplate& spec, const AnalogFilter& filter,
                                                         const std::optional<DigitalDesign>& digital);

}  // namespace sorvane
