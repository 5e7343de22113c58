// Classical design from a pass/stop template: the prototypes against
// their defining properties, the order and response of a table of
// templates against scipy.signal (tests/data/design_reference.txt,
// written by tools/make_design_reference.py), the texts against the roots,
// and the requests that must be refused.
#include "dsp/filter_design.h"

#include "base/error.h"
#include "dsp/analog_filter.h"
#include "dsp/bode_data.h"
#include "dsp/coefficient_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

constexpr double pi = std::numbers::pi;

double db_at(const Zpk& zpk, double w)
{
    return 20.0 * std::log10(std::abs(zpk_frequency_response(zpk, std::span<const double>(&w, 1)).front()));
}

TEST(JacobiElliptic, SatisfiesItsIdentitiesAndReachesOneAtK)
{
    for (const double m : {0.0, 0.1, 0.5, 0.9, 0.999999}) {
        const double k = elliptic_k(m);
        for (const double u : {0.0, 0.3, 1.0, k / 2.0, k}) {
            const JacobiValues j = jacobi_elliptic(u, m, 1.0 - m);
            EXPECT_NEAR(j.sn * j.sn + j.cn * j.cn, 1.0, 1e-14) << "m " << m << " u " << u;
            EXPECT_NEAR(j.dn * j.dn + m * j.sn * j.sn, 1.0, 1e-14) << "m " << m << " u " << u;
        }
        EXPECT_NEAR(jacobi_elliptic(k, m, 1.0 - m).sn, 1.0, 1e-12) << "m " << m;
    }
    EXPECT_NEAR(elliptic_k(0.0), pi / 2.0, 1e-15);
    // K(1 - p) for a tiny p keeps the digits that K(1 - p) computed as
    // elliptic_k would lose: K ~ ln(4 / sqrt(p)).
    EXPECT_NEAR(elliptic_k_complement(1e-20), std::log(4.0 / 1e-10), 1e-9);
}

// Each prototype at its band edge, as its normalisation defines it.
TEST(Prototypes, MeetTheirNormalisationAtTheBandEdge)
{
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        EXPECT_NEAR(db_at(butterworth_prototype(n), 1.0), -3.0103, 1e-4);
        EXPECT_NEAR(db_at(chebyshev1_prototype(n, 0.5), 1.0), -0.5, 1e-9);
        EXPECT_NEAR(db_at(chebyshev2_prototype(n, 40.0), 1.0), -40.0, 1e-9);
        EXPECT_NEAR(db_at(elliptic_prototype(n, 1.0, 60.0), 1.0), -1.0, 1e-8);
        EXPECT_NEAR(db_at(bessel_prototype(n, BesselNorm::magnitude), 1.0), -3.0103, 1e-4);
        // Phase normalisation: the asymptotes of the Butterworth of that
        // order, 0 dB and -20 n dB per decade through 1 rad/s, so the poles'
        // product is 1 and so is the gain.
        const Zpk phase = bessel_prototype(n, BesselNorm::phase);
        Complex product{1.0, 0.0};
        for (const Complex& p : phase.poles)
            product *= -p;
        // (the roots of a Bessel polynomial of order 20 are known to about 1e-10)
        EXPECT_NEAR(product.real(), 1.0, 1e-9);
        EXPECT_NEAR(product.imag(), 0.0, 1e-9);
        EXPECT_EQ(phase.gain, 1.0);
        // Delay normalisation: a group delay of 1 s at 0 rad/s, the sum of -1/p.
        double delay = 0.0;
        for (const Complex& p : bessel_prototype(n, BesselNorm::delay).poles)
            delay += (-1.0 / p).real();
        EXPECT_NEAR(delay, 1.0, 1e-9);
    }
}

TEST(Prototypes, EllipticStopBandStaysBelowItsAttenuation)
{
    for (int n = 2; n <= 12; ++n) {
        const Zpk zpk = elliptic_prototype(n, 0.5, 50.0);
        double worst = -1000.0;
        for (double w = 1.0; w < 1000.0; w *= 1.001) {
            if (db_at(zpk, w) < -50.0 + 1e-9)
                worst = std::max(worst, db_at(zpk, w * 1.0000001));
        }
        EXPECT_LE(worst, -50.0 + 1e-6) << "order " << n;
    }
}

struct ReferenceRow {
    std::string line;
    DesignRequest request;
    int order = 0;
    std::vector<double> f_hz;
    std::vector<double> db;
};

std::vector<double> numbers_after(const std::string& line, const std::string& key)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    EXPECT_EQ(word, key);
    std::vector<double> values;
    double v = 0.0;
    while (in >> v)
        values.push_back(v);
    return values;
}

std::vector<double> edge_list(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ','))
        values.push_back(std::stod(piece));
    return values;
}

std::vector<ReferenceRow> read_reference()
{
    std::ifstream in(std::string(SORVANE_TEST_DATA_DIR) + "/design_reference.txt");
    EXPECT_TRUE(in) << "design_reference.txt is missing";
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("row ", 0) != 0)
            continue;
        ReferenceRow row;
        row.line = line;
        std::istringstream words(line);
        std::string key, family, band, target, pass, stop, norm;
        int rate = 0;
        double ripple = 0.0, attenuation = 0.0;
        int order = 0;
        words >> key >> family >> band >> target >> rate >> pass >> stop >> ripple >> attenuation >> order >> norm
            >> row.order;
        row.request.family = *family_from_name(family);
        row.request.limits.band = *band_from_name(band);
        row.request.target = target == "digital" ? DesignTarget::applied_digital : DesignTarget::analog;
        row.request.sample_rate_hz = target == "digital" ? rate : 0;
        row.request.limits.pass_hz = edge_list(pass);
        row.request.limits.stop_hz = edge_list(stop);
        row.request.limits.ripple_db = ripple;
        row.request.limits.attenuation_db = attenuation;
        row.request.order = order;
        row.request.bessel_norm = *bessel_norm_from_name(norm);
        std::getline(in, line);
        row.f_hz = numbers_after(line, "f");
        std::getline(in, line);
        row.db = numbers_after(line, "db");
        rows.push_back(row);
    }
    return rows;
}

// The response of the texts the program delivers (for a digital row, the
// filter the application runs from them) against scipy's design from the
// same template: the same order, and magnitudes within 0.01 dB. Below
// -120 dB, where the digits of a polynomial of degree 20 no longer decide the
// value, within 1 dB of scipy's or both that low.
TEST(DesignReference, MatchesScipyOrderAndResponse)
{
    const std::vector<ReferenceRow> rows = read_reference();
    ASSERT_GE(rows.size(), 200u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReferenceRow& row = rows[i];
        DesignResult result;
        try {
            result = design_filter(row.request);
        } catch (const std::exception& e) {
            FAIL() << "first bad row " << i << " (" << row.line << "): " << e.what();
        }
        ASSERT_EQ(result.order, row.order) << "first bad row " << i << ": " << row.line;
        const std::vector<Complex> h =
            row.request.target == DesignTarget::applied_digital
                ? digital_frequency_response(result.filter, DigitalDesign{row.request.sample_rate_hz, result.design_freq_hz},
                                             row.f_hz)
                : frequency_response_hz(result.filter, row.f_hz);
        for (std::size_t j = 0; j < h.size(); ++j) {
            const double ours = 20.0 * std::log10(std::abs(h[j]) + 1e-300);
            const double tolerance = row.db[j] > -120.0 ? 0.01 : 1.0;
            if (row.db[j] < -160.0 && ours < -160.0)
                continue;
            ASSERT_NEAR(ours, row.db[j], tolerance)
                << "first bad row " << i << " at " << row.f_hz[j] << " Hz: " << row.line;
        }
    }
}
DesignRequest lowpass_request()
{
    DesignRequest r;
    r.family = FilterFamily::elliptic;
    r.limits = {FilterBand::lowpass, {1000.0}, {1500.0}, 0.5, 60.0};
    r.sample_rate_hz = 44100;
    return r;
}

DesignRequest band_request(FilterBand band)
{
    DesignRequest r;
    r.family = FilterFamily::chebyshev1;
    r.limits.band = band;
    if (band == FilterBand::bandpass)
        r.limits = {band, {300.0, 3400.0}, {200.0, 3900.0}, 1.0, 40.0};
    else
        r.limits = {band, {40.0, 70.0}, {48.0, 52.0}, 1.0, 30.0};
    r.sample_rate_hz = 8000;
    return r;
}

// The texts are the filter: they read back as exactly the coefficients,
// the denominator is monic, and the applied filter meets the template it
// was designed for, at the design frequency the result names.
TEST(DesignFilter, TextsReadBackAsTheFilterAndTheAppliedFilterMeetsTheTemplate)
{
    for (const DesignRequest& request :
         {lowpass_request(), band_request(FilterBand::bandpass), band_request(FilterBand::bandstop)}) {
        const DesignResult result = design_filter(request);
        SCOPED_TRACE(result.numerator_text + " / " + result.denominator_text);
        EXPECT_EQ(parse_coefficients(result.numerator_text), result.filter.num);
        EXPECT_EQ(parse_coefficients(result.denominator_text), result.filter.den);
        EXPECT_EQ(result.filter.den.front(), 1.0);
        EXPECT_EQ(static_cast<int>(result.filter.den.size()) - 1, result.degree);
        ASSERT_TRUE(result.digital);
        EXPECT_TRUE(result.meets_template);
        EXPECT_TRUE(result.digital->meets()) << describe_margin(*result.digital);
        EXPECT_GT(result.design_freq_hz, 0.0);
        EXPECT_LT(result.design_freq_hz, request.sample_rate_hz / 2.0);
    }
    EXPECT_EQ(design_filter(lowpass_request()).design_freq_hz, 1000.0);
    EXPECT_EQ(design_filter(lowpass_request()).design_freq_reason, "the pass edge");
}

// A band design of prototype order n has degree 2n and says so; asking for
// a degree above 20 is refused, never doubled silently.
TEST(DesignFilter, BandOrderGivesTwiceTheDegreeAndSaysSo)
{
    DesignRequest request = band_request(FilterBand::bandpass);
    request.order = 4;
    const DesignResult result = design_filter(request);
    EXPECT_EQ(result.order, 4);
    EXPECT_EQ(result.degree, 8);
    EXPECT_EQ(result.filter.den.size(), 9u);
    EXPECT_EQ(design_title(request, result), "Chebyshev I band-pass, order 4 (as given), denominator degree 8");
    request.order = 11;
    try {
        (void)design_filter(request);
        FAIL() << "order 11 band-pass accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "A band-pass of order 11 has a denominator of degree 22; the highest degree is 20, "
                               "so its order is at most 10.");
    }
}

// Given too low an order, the design is delivered and says it misses; the
// minimum order meets with the worst margin at the pass edge (where the
// order estimates place the design).
TEST(DesignFilter, MarginsTellWhereAndByHowMuch)
{
    DesignRequest request = lowpass_request();
    request.family = FilterFamily::butterworth;
    const DesignResult minimum = design_filter(request);
    EXPECT_TRUE(minimum.minimum_order);
    EXPECT_TRUE(minimum.meets_template);
    EXPECT_NEAR(minimum.digital->worst_margin_db, 0.0, 1e-6);
    EXPECT_EQ(minimum.digital->at_hz, 1000.0);
    EXPECT_TRUE(minimum.digital->in_pass_band);

    request.order = minimum.order - 3;
    const DesignResult low = design_filter(request);
    EXPECT_FALSE(low.meets_template);
    EXPECT_FALSE(low.digital->in_pass_band);
    EXPECT_EQ(low.digital->at_hz, 1500.0);   // the stop edge: a Butterworth falls steadily
    EXPECT_LT(low.digital->worst_margin_db, -1.0);
    EXPECT_EQ(minimum_order(request), minimum.order);
}

// A design whose polynomial no longer answers as its roots is refused with
// the highest order that works, and that order does work.
TEST(DesignFilter, TooHighForCoefficientFormSuggestsTheHighestThatWorks)
{
    DesignRequest request;
    request.family = FilterFamily::bessel;
    request.bessel_norm = BesselNorm::delay;
    request.limits = {FilterBand::bandstop, {6965.0, 22800.0}, {8855.0, 18401.0}, 0.1, 20.0};
    request.target = DesignTarget::analog;
    request.order = 10;
    std::string message;
    try {
        (void)design_filter(request);
    } catch (const DesignUnmet& e) {
        message = e.what();
    }
    const std::string lead = "Order 10 is too high for coefficient form";
    ASSERT_EQ(message.substr(0, lead.size()), lead) << message;
    const std::string tail = "The highest order that works for this Bessel band-stop is ";
    const std::size_t at = message.find(tail);
    ASSERT_NE(at, std::string::npos) << message;
    request.order = std::stoi(message.substr(at + tail.size()));
    EXPECT_GE(request.order, 1);
    EXPECT_NO_THROW((void)design_filter(request));
    request.order += 1;
    EXPECT_THROW((void)design_filter(request), DesignUnmet);
}

// A resonance of Q = 500000 at 999.4 rad/s, midway between two points of a
// 4096-point log grid over 10 .. 1e5 rad/s: a denominator whose damping is
// half again that of its roots differs by 3.5 dB at the peak and by less
// than 0.01 dB on the whole grid. The check looks at the resonance itself.
TEST(CoefficientsMatchRoots, CatchesAMismatchOnlyAtASharpResonance)
{
    const double w_lo = 10.0;
    const double w_hi = 1e5;
    const double w0 = std::pow(10.0, 1.0 + 4.0 * 1023.5 / 4095.0);
    const double sigma = w0 / 1e6;
    Zpk zpk;
    zpk.poles = {Complex(-sigma, std::sqrt(w0 * w0 - sigma * sigma)),
                 Complex(-sigma, -std::sqrt(w0 * w0 - sigma * sigma))};
    zpk.gain = w0 * w0;
    const AnalogFilter exact{{w0 * w0}, {1.0, 2.0 * sigma, w0 * w0}};
    const AnalogFilter damped{{w0 * w0}, {1.0, 3.0 * sigma, w0 * w0}};

    std::vector<double> grid(4096);
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i] = std::pow(10.0, 1.0 + 4.0 * static_cast<double>(i) / 4095.0);
    const std::vector<Complex> roots_on_grid = zpk_frequency_response(zpk, grid);
    const std::vector<Complex> damped_on_grid = frequency_response(damped, grid);
    double worst_on_grid_db = 0.0;
    for (std::size_t i = 0; i < grid.size(); ++i)
        worst_on_grid_db = std::max(worst_on_grid_db,
                                    std::abs(20.0 * std::log10(std::abs(damped_on_grid[i]) / std::abs(roots_on_grid[i]))));
    ASSERT_LT(worst_on_grid_db, 0.01) << "the mismatch must sit between the grid's points";

    EXPECT_TRUE(coefficients_match_roots(exact, zpk, w_lo, w_hi));
    EXPECT_FALSE(coefficients_match_roots(damped, zpk, w_lo, w_hi));
}

TEST(DesignFilter, TemplateThatNeedsTooHighAnOrderIsUnmet)
{
    DesignRequest request = lowpass_request();
    request.family = FilterFamily::butterworth;
    request.limits.stop_hz = {1050.0};
    request.limits.attenuation_db = 90.0;
    EXPECT_GT(minimum_order(request), 20);
    EXPECT_THROW((void)design_filter(request), DesignUnmet);
}

// Found by fuzzing: a Chebyshev II band-pass whose stop edges span 79 Hz to
// 8.9e194 Hz came out with poles in the right half-plane and was delivered.
struct FarApartCase {
    const char* name;
    FilterBand band;
    std::vector<double> pass_hz;
    std::vector<double> stop_hz;
    double ripple_db;
    double attenuation_db;
    int order;
    int sample_rate_hz;
};

// Found by fuzzing, both Chebyshev II designs with edges whose product
// leaves double precision: a band-pass with a stop edge of 8.9e194 Hz came
// out with poles in the right half-plane and was delivered; a band-stop of
// the minimum order with pass edges of 2e-312 Hz and 2.7e26 Hz came out with
// poles at -inf + j NaN, passed the coefficient check (NaN compared as no
// difference) and was delivered with a denominator of degree 0 for degree 2.
TEST(DesignFilter, EdgesTooFarApartForDoublePrecisionAreUnmetNotUnstable)
{
    const FarApartCase cases[] = {
        {"band-pass, stop edge 8.9e194 Hz", FilterBand::bandpass, {12499.999979627319, 99999.994062818587},
         {79.354085046647597, 8.9087467934370326e+194}, 7.56489, 196.848, 1, 329595},
        {"band-stop, pass edges 2e-312 and 2.7e26 Hz", FilterBand::bandstop,
         {2.0674051126775968e-312, 2.7489506806389985e+26}, {43121.340182405278, 43359.374986812327},
         19.975424180267247, 34.470047005328823, 0, 192000},
    };
    for (const FarApartCase& c : cases) {
        DesignRequest request;
        request.family = FilterFamily::chebyshev2;
        request.limits = {c.band, c.pass_hz, c.stop_hz, c.ripple_db, c.attenuation_db};
        request.order = c.order;
        request.target = DesignTarget::analog;
        request.sample_rate_hz = c.sample_rate_hz;
        try {
            const DesignResult result = design_filter(request);
            for (const auto& pole : result.zpk.poles)
                EXPECT_LT(pole.real(), 0.0) << c.name << ": an unstable design was delivered";
            EXPECT_EQ(result.filter.den.size(), static_cast<std::size_t>(result.degree) + 1) << c.name;
        } catch (const DesignUnmet& e) {
            EXPECT_NE(std::string(e.what()).find("too far apart"), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

struct BadRequest {
    const char* name;
    DesignRequest request;
    const char* message;
};

DesignRequest edited(DesignRequest r, const std::function<void(DesignRequest&)>& edit)
{
    edit(r);
    return r;
}

// Every refusal names what is wrong; none designs anything.
TEST(DesignFilter, RefusesRequestsThatMakeNoSense)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BadRequest cases[] = {
        {"pass edge above stop edge of a low-pass",
         edited(lowpass_request(), [](DesignRequest& r) { r.limits.pass_hz = {2000.0}; }),
         "For a low-pass the pass edge must lie below the stop edge (here pass 2000 Hz, stop 1500 Hz). For the "
         "other way round choose a high-pass."},
        {"high-pass the wrong way round",
         edited(lowpass_request(), [](DesignRequest& r) { r.limits.band = FilterBand::highpass; }),
         "For a high-pass the stop edge must lie below the pass edge (here stop 1500 Hz, pass 1000 Hz). For the "
         "other way round choose a low-pass."},
        {"band-pass edges out of order",
         edited(band_request(FilterBand::bandpass), [](DesignRequest& r) { r.limits.pass_hz = {3400.0, 300.0}; }),
         "The two pass edges must be in ascending order, the lower first (here 3400 Hz, then 300 Hz)."},
        {"band-pass inside out",
         edited(band_request(FilterBand::bandpass), [](DesignRequest& r) { r.limits.stop_hz = {400.0, 3000.0}; }),
         "For a band-pass the pass band must lie inside the stop edges: stop 1 < pass 1 < pass 2 < stop 2 (here "
         "400 < 300 < 3400 < 3000 Hz, which is not so). For a stop band inside the pass band choose a band-stop."},
        {"band-stop inside out",
         edited(band_request(FilterBand::bandstop), [](DesignRequest& r) { r.limits.band = FilterBand::bandpass; }),
         "For a band-pass the pass band must lie inside the stop edges: stop 1 < pass 1 < pass 2 < stop 2 (here "
         "48 < 40 < 70 < 52 Hz, which is not so). For a stop band inside the pass band choose a band-stop."},
        {"stop edge at fs/2",
         edited(band_request(FilterBand::bandpass), [](DesignRequest& r) { r.limits.stop_hz = {200.0, 4000.0}; }),
         "Every edge must lie below half the sample rate (4000 Hz), where the applied digital filter ends; 4000 Hz "
         "does not."},
        {"ripple not below attenuation",
         edited(lowpass_request(), [](DesignRequest& r) { r.limits.ripple_db = 60.0; }),
         "The pass-band ripple (60 dB) must be smaller than the stop-band attenuation (60 dB)."},
        {"non-finite edge", edited(lowpass_request(), [nan](DesignRequest& r) { r.limits.stop_hz = {nan}; }),
         "The stop edge (Hz) must be a positive finite number, not nan."},
        {"negative ripple", edited(lowpass_request(), [](DesignRequest& r) { r.limits.ripple_db = -1.0; }),
         "The pass-band ripple (dB) must be a positive finite number, not -1."},
        {"one edge for a band",
         edited(band_request(FilterBand::bandstop), [](DesignRequest& r) { r.limits.pass_hz = {40.0}; }),
         "A band-stop filter needs two pass edges and two stop edges, in Hz."},
        {"order above 20", edited(lowpass_request(), [](DesignRequest& r) { r.order = 21; }),
         "The order must be a whole number from 1 to 20 (or the minimum)."},
        {"digital target without a rate", edited(lowpass_request(), [](DesignRequest& r) { r.sample_rate_hz = 0; }),
         "The applied digital filter needs the recording's sample rate (a positive number of Hz)."},
    };
    for (const BadRequest& c : cases) {
        try {
            (void)design_filter(c.request);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const DesignUnmet& e) {
            ADD_FAILURE() << c.name << ": unmet instead of refused: " << e.what();
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

// An analog target may have edges beyond fs/2: H(s) itself must meet them.
TEST(DesignFilter, AnalogTargetIgnoresTheNyquistLimit)
{
    DesignRequest request = lowpass_request();
    request.target = DesignTarget::analog;
    request.sample_rate_hz = 0;
    request.limits.pass_hz = {30000.0};
    request.limits.stop_hz = {45000.0};
    const DesignResult result = design_filter(request);
    EXPECT_TRUE(result.meets_template);
    EXPECT_FALSE(result.digital);
    EXPECT_TRUE(result.analog.meets());
}

}  // namespace
}  // namespace sorvane
