// The design form's answer to each keystroke: a design with its summary
// when the texts read and the template can be met, otherwise the
// reason, and never an exception.
#include "dsp/design_form.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The one valid form that both tests start from. Its texts are deliberately uneven: the pass edges
// are parted by a comma, the stop edges by a space, and the ripple has spaces around it, so a
// parser that takes a single style fails here. The order is left at its default.
DesignForm band_pass_form()
{
    DesignForm form;
    form.family = FilterFamily::elliptic;
    form.band = FilterBand::bandpass;
    form.pass_text = "300, 3400";
    form.stop_text = "200 5000";
    form.ripple_text = " 0.5 ";
    form.attenuation_text = "50";
    form.sample_rate_hz = 44100;
    return form;
}

TEST(DesignForm, ReadsTheTextsAndSummarisesTheDesign)
{
    const DesignPreview preview = preview_design(band_pass_form());
    ASSERT_TRUE(preview.result) << preview.error;
    EXPECT_EQ(preview.error, "");
    // Exact comparison is right here: the edges are whole numbers and 0.5 is a power of two, so
    // reading them involves no rounding.
    EXPECT_EQ(preview.request->limits.pass_hz, (std::vector<double>{300.0, 3400.0}));
    EXPECT_EQ(preview.request->limits.stop_hz, (std::vector<double>{200.0, 5000.0}));
    EXPECT_EQ(preview.request->limits.ripple_db, 0.5);
    const DesignResult& r = *preview.result;
    const std::string first_line = preview.summary.substr(0, preview.summary.find('\n'));
    // A band-pass built from a prototype of order n has 2n poles, so the degree is derived from
    // the order found instead of being written as a fixed number.
    EXPECT_EQ(first_line, "Elliptic band-pass, order " + std::to_string(r.order) + " (the minimum), denominator degree "
                              + std::to_string(2 * r.order));
    EXPECT_NE(preview.summary.find("\nApplied filter at 44100 Hz: worst margin " + describe_margin(*r.digital)
                                   + ", meets"),
              std::string::npos)
        << preview.summary;
}

TEST(DesignForm, EveryFailureIsTheReasonNotAnException)
{
    struct Case {
        const char* name;
        void (*edit)(DesignForm&);
        const char* error;
    };
    // Each edit spoils the valid form in one respect, so the message can come from that alone.
    // Changing the band to band-stop keeps the edges, and 300 < 200 then breaks the required
    // order. Order 14 counts only once minimum_order is off, and doubles to degree 28.
    const Case cases[] = {
        {"empty pass edges", [](DesignForm& f) { f.pass_text = " "; }, "Enter the pass edges in Hz."},
        {"a word among the edges", [](DesignForm& f) { f.stop_text = "200, lots"; },
         "The stop edges must be numbers of Hz, such as 300, 3400; 'lots' is not a number."},
        {"ripple not a number", [](DesignForm& f) { f.ripple_text = "1 dB"; },
         "The pass-band ripple must be a number of dB, not '1 dB'."},
        {"no recording for the applied filter", [](DesignForm& f) { f.sample_rate_hz = 0; },
         "Load a recording first: the applied digital filter works at its sample rate. Or let H(s) itself meet the "
         "template."},
        {"inside out", [](DesignForm& f) { f.band = FilterBand::bandstop; },
         "For a band-stop the stop band must lie inside the pass edges: pass 1 < stop 1 < stop 2 < pass 2 (here 300 "
         "< 200 < 5000 < 3400 Hz, which is not so). For a pass band inside the stop band choose a band-pass."},
        {"band order above 10", [](DesignForm& f) { f.minimum_order = false; f.order = 14; },
         "A band-pass of order 14 has a denominator of degree 28; the highest degree is 20, so its order is at most "
         "10."},
    };
    for (const Case& c : cases) {
        DesignForm form = band_pass_form();
        c.edit(form);
        // Declared outside the macro so that the answer can still be inspected after the call.
        DesignPreview preview;
        EXPECT_NO_THROW(preview = preview_design(form)) << c.name;
        EXPECT_FALSE(preview.result) << c.name;
        EXPECT_EQ(preview.error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace sorvane
