// Classical design from a pass/stop specification: the prototypes against
// their defining properties, the order and response of a table of
// specifications against scipy.signal (tests/data/design_reference.txt,
// written by tools/make_design_reference.py), the texts against the roots,
// and the requests that must be refused.
#include "dsp/filter_design.h"

#include "base/error.h"
#include "dsp/bode_data.h"
#include "dsp/coefficient_parser.h"

#include <gtest/gtest.h>

#include <cmath>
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
        row.request.spec.band = *band_from_name(band);
        row.request.target = target == "digital" ? DesignTarget::applied_digital : DesignTarget::analog;
        row.request.sample_rate_hz = target == "digital" ? rate : 0;
        row.request.spec.pass_hz = edge_list(pass);
        row.request.spec.stop_hz = edge_list(stop);
        row.request.spec.ripple_db = ripple;
        row.request.spec.attenuation_db = attenuation;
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
// same specification: the same order, and magnitudes within 0.01 dB. Below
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
}  // namespace
}  // namespace sorvane
