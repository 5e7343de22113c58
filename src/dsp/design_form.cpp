/*
 * Turns the texts of a design form into a finished design or one error message. preview_design
 * parses the edges and decibel values into a DesignRequest, runs design_filter on it and lets
 * design_summary word the outcome. The parsing helpers report bad text by throwing Error, and the
 * single catch in preview_design turns that into the preview's error string.
 */
#include "dsp/design_form.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/text_format.h"
#include "dsp/pole_zero.h"

#include <cctype>
#include <sstream>

namespace sorvane {
namespace {

// Edges keep the order they were typed in, and neither their count nor their sign is checked here.
// The parameter what names the field in the messages.
std::vector<double> read_edges(const std::string& text, const char* what)
{
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',' || c == ';')
            c = ' ';
    std::istringstream in(spaced);
    std::vector<double> edges;
    std::string word;
    // Extraction skips runs of blanks, so "300,, 3400" still gives {300, 3400}. A decimal comma
    // splits a number: "1,5" reads as the two edges 1 and 5.
    while (in >> word) {
        const auto value = read_number(word);
        if (!value)
            throw Error(std::string("The ") + what + " must be numbers of Hz, such as 300, 3400; '" + word
                        + "' is not a number.");
        edges.push_back(*value);
    }
    if (edges.empty())
        throw Error(std::string("Enter the ") + what + " in Hz.");
    return edges;
}

double read_db(const std::string& text, const char* what)
{
    // The parser's own message is replaced by one that names the field.
    try {
        return parse_float(text);
    } catch (const Error&) {
        throw Error(std::string("The ") + what + " must be a number of dB, not '" + text + "'.");
    }
}

}  // namespace

std::string design_summary(const DesignRequest& request, const DesignResult& result)
{
    std::string text = design_title(request, result);
    text += "\nDesign frequency " + fixed(result.design_freq_hz, 1) + " Hz (" + result.design_freq_reason + ")";
    if (result.digital)
        text += "\nApplied filter at " + std::to_string(request.sample_rate_hz) + " Hz: worst margin "
                + describe_margin(*result.digital) + (result.digital->meets() ? ", meets" : ", misses");
    text += "\nH(s): worst margin " + describe_margin(result.analog) + (result.analog.meets() ? ", meets" : ", misses");
    for (const std::string& note : result.notes)
        text += "\n" + note;
    return text;
}

DesignPreview preview_design(const DesignForm& form)
{
    DesignPreview preview;
    try {
        DesignRequest request;
        request.family = form.family;
        request.bessel_norm = form.bessel_norm;
        request.limits.band = form.band;
        request.limits.pass_hz = read_edges(form.pass_text, "pass edges");
        request.limits.stop_hz = read_edges(form.stop_text, "stop edges");
        request.limits.ripple_db = read_db(form.ripple_text, "pass-band ripple");
        request.limits.attenuation_db = read_db(form.attenuation_text, "stop-band attenuation");
        request.order = form.minimum_order ? 0 : form.order;
        request.target = form.target;
        request.sample_rate_hz = form.sample_rate_hz;
        if (form.target == DesignTarget::applied_digital && form.sample_rate_hz <= 0)
            throw Error("Load a recording first: the applied digital filter works at its sample rate. Or let "
                        "H(s) itself meet the template.");
        // Stored before the design runs, so a failure in design_filter still leaves the caller the
        // request that was read.
        preview.request = request;
        preview.result = design_filter(request);
        preview.summary = design_summary(request, *preview.result);
    } catch (const std::exception& e) {
        // design_summary can throw after the result is set; the reset keeps a result and an error
        // from appearing together.
        preview.result.reset();
        preview.error = e.what();
    }
    return preview;
}

}  // namespace sorvane
