#pragma once

#include "dsp/design_template.h"
#include "dsp/bode_data.h"

#include <QObject>

#include <optional>

namespace sorvane {

// The pass/stop template of the last design made from one, which the
// Bode plot draws as its template with the margins of whatever H is shown
// (applied, edited or being dragged). The design dialog sets it; it stays
// until the next design from a template, or until the student hides it.
class ShownTemplate final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<DesignTemplate>& limits() const { return limits_; }
    void set(const DesignTemplate& limits);
    void clear();

signals:
    void changed();

private:
    std::optional<DesignTemplate> limits_;
};

// The margins of `filter` against `limits`: of H(s), and of the filter applied
// with `digital` when given (nullopt when that filter cannot be formed).
struct TemplateMargins {
    TemplateMargin analog;
    std::optional<TemplateMargin> applied;
};
[[nodiscard]] TemplateMargins template_margins(const DesignTemplate& limits, const AnalogFilter& filter,
                                                         const std::optional<DigitalDesign>& digital);

}  // namespace sorvane
