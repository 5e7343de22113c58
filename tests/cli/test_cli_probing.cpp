// sorvane-cli generate, measure and spectrogram, run as processes: the
// files they write hold what was asked for, bad input exits with 2 and a
// failed step with 1, and neither writes anything.
#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;
using sorvane::testing::TempDir;

// GoogleTest builds a fresh fixture for each test, so each has its own temporary folder and a file
// written by one test cannot satisfy the checks of another.
class CliProbing : public ::testing::Test {
protected:
    CliRun run(const std::vector<std::string>& args) { return run_cli(SORVANE_CLI, dir_.path(), args); }
    fs::path file(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
};

// Builds the value from the highest byte down: 8000, stored as 40 1F 00 00, grows as 0, 0, 0x1F,
// 0x1F40. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. The caller
// must make sure that at + 4 lies within the string.
std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Takes everything behind a 44-byte header as samples, so it fits only WAV files with no chunk
// after the data. With fewer than 44 bytes the unsigned subtraction would wrap round to a huge
// count.
std::vector<std::int16_t> pcm16(const std::string& bytes)
{
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    // The low byte comes first, and narrowing to 16 bits restores the sign: 01 E0 becomes 0xE001,
    // which is -8191.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
    return out;
}

// Returns the lines after the first as numbers and hands the first back through `header`. An empty
// cell becomes NaN, so that later columns keep their places, and a cell that does not start with a
// number makes std::stod throw. Quoted cells are not understood.
std::vector<std::vector<double>> numeric_rows(const std::string& csv, std::string& header)
{
    std::istringstream in(csv);
    std::getline(in, header);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            row.push_back(cell.empty() ? std::nan("") : std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(CliProbing, GenerateWritesTheSignalAskedFor)
{
    const fs::path sine = file("sine.wav");
    // 0.5 s at 8000 Hz makes 4000 samples, and 1000 Hz gives a period of 8 of them, so the crest
    // and the trough fall exactly on samples 2 and 6.
    const CliRun r = run({"generate", "sine", "--frequency", "1000", "--amplitude", "0.25", "--duration", "0.5",
                          "--rate", "8000", "-o", sine.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string bytes = read_text(sine);
    ASSERT_GE(bytes.size(), 44u);
    // In the plain WAV header the sample rate stands at byte 24 and the data size at byte 40; 4000
    // mono samples of 2 bytes give 8000.
    EXPECT_EQ(le32(bytes, 24), 8000u);
    EXPECT_EQ(le32(bytes, 40), 2u * 4000u);
    const std::vector<std::int16_t> samples = pcm16(bytes);
    // The cast cuts off rather than rounds: 0.25 * 32767 = 8191.75 is expected as 8191, and the
    // trough as -8191.
    EXPECT_EQ(samples[2], static_cast<std::int16_t>(0.25f * 32767.0f));   // a quarter period of 8 samples
    EXPECT_EQ(samples[6], static_cast<std::int16_t>(-0.25f * 32767.0f));

    // Seeded noise: the same seed, the same file; another seed, another.
    for (const auto& [name, seed] : {std::pair{"pink_a.wav", "5"}, std::pair{"pink_b.wav", "5"},
                                     std::pair{"pink_c.wav", "6"}})
        ASSERT_EQ(run({"generate", "pink", "--seed", seed, "--duration", "0.2", "-o", file(name).string()}).status, 0);
    EXPECT_EQ(read_text(file("pink_a.wav")), read_text(file("pink_b.wav")));
    EXPECT_NE(read_text(file("pink_a.wav")), read_text(file("pink_c.wav")));

    // A sweep without --frequency starts at 20 Hz; tones take a list.
    EXPECT_EQ(run({"generate", "sweep", "--log", "--duration", "1", "-o", file("sweep.wav").string()}).status, 0);
    EXPECT_EQ(run({"generate", "tones", "--frequency", "440, 660,880", "-o", file("tones.wav").string()}).status, 0);
    EXPECT_TRUE(fs::exists(file("sweep.wav")) && fs::exists(file("tones.wav")));
}

TEST_F(CliProbing, GenerateRefusesBadArgumentsNamingThemAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    const Case cases[] = {
        {{"generate", "noise"}, "unknown kind of signal 'noise'"},
        {{"generate"}, "missing the kind of signal"},
        {{"generate", "sine", "--frequency", "abc"}, "'abc' is not one"},
        {{"generate", "sine", "--frequency", "30000"}, "half the sample rate"},
        {{"generate", "square", "--amplitude", "2"}, "amplitude"},
        {{"generate", "white", "--duration", "0"}, "duration"},
        {{"generate", "sine", "--rate", "44.1k"}, "--rate needs a whole number"},
        {{"generate", "impulse", "--log"}, "--log belongs to a sweep"},
        {{"generate", "sine", "--frequency", "100,200"}, "only tones"},
        {{"generate", "sine", "--colour", "red"}, "unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // With an output added, only the tested argument is left to refuse. The cases share one
        // path, so a file written by an early case would show in the later ones too.
        args.insert(args.end(), {"-o", file("out.wav").string()});
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << c.words;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err.substr(0, 200);
        EXPECT_FALSE(fs::exists(file("out.wav"))) << c.words;
    }
    // Run outside the table, since the loop would add the -o that has to be absent here.
    const CliRun missing = run({"generate", "sine"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing -o FILE.wav"), std::string::npos);
}

// The coefficients come from w = 2 pi 50 = 314.159: w^2 = 98696.044 and w / 5 = 62.832.
TEST_F(CliProbing, MeasureMeetsTheTheoryAndShowsTheNotch)
{
    // A notch at 50 Hz, pre-warped there: H = (s^2 + w^2) / (s^2 + (w/5) s + w^2).
    const CliRun r = run({"measure", "--num", "[1, 0, 98696.04401]", "--den", "[1, 62.83185, 98696.04401]", "--rate",
                          "44100", "--design-freq", "50", "--csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string header;
    const auto rows = numeric_rows(r.out, header);
    EXPECT_EQ(header, "frequency_hz,measured_magnitude_db,measured_phase_deg,theory_magnitude_db,theory_phase_deg");
    ASSERT_EQ(rows.size(), 400u);
    double deepest = 0.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        // Counts on rows in rising frequency: the first one above 19845 Hz ends the comparison,
        // short of the 22050 Hz limit.
        if (row[0] > 0.45 * 44100)
            break;
        // Deep in the notch a tiny error in amplitude is many dB, so there the measured level only
        // has to be below -60 dB too; elsewhere the two must agree within 0.5 dB.
        if (row[3] < -60.0)
            EXPECT_LT(row[1], -60.0) << row[0] << " Hz";
        else
            ASSERT_NEAR(row[1], row[3], 0.5) << row[0] << " Hz";
        deepest = std::min(deepest, row[1]);
    }
    EXPECT_LT(deepest, -20.0);   // the notch shows on the grid

    const fs::path csv = file("measured.csv");
    ASSERT_EQ(run({"measure", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--csv", csv.string()}).status, 0);
    EXPECT_EQ(read_text(csv).substr(0, 13), "frequency_hz,");
}

// 1 / (s - 1) has its pole at s = +1, in the right half-plane. A filter that cannot be read or
// measured is a failed step and gives 1, while leaving out --rate is bad usage and gives 2.
TEST_F(CliProbing, MeasureRefusesAnUnstableOrUnreadableFilter)
{
    const fs::path csv = file("m.csv");
    const CliRun unstable = run({"measure", "--num", "1", "--den", "[1, -1]", "--rate", "8000", "--csv", csv.string()});
    EXPECT_EQ(unstable.status, 1);
    EXPECT_EQ(unstable.err, "Could not measure the response: H(s) is not stable, so its response cannot be measured.\n");
    const CliRun unreadable = run({"measure", "--num", "[1, x]", "--den", "[1, 1]", "--rate", "8000", "--csv", csv.string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err.rfind("Invalid filter: ", 0), 0u) << unreadable.err;
    EXPECT_EQ(run({"measure", "--num", "1", "--den", "[1, 1]", "--csv", csv.string()}).status, 2);
    EXPECT_FALSE(fs::exists(csv));
}

TEST_F(CliProbing, SpectrogramRowsShowTheToneAndTheFilterLowersIt)
{
    // Tones at 500 Hz and 3000 Hz; a first-order low-pass at 500 Hz lowers
    // the upper one against the lower one.
    const fs::path tones = file("tones.wav");
    ASSERT_EQ(run({"generate", "tones", "--frequency", "500,3000", "--duration", "1", "--rate", "8000", "-o",
                   tones.string()})
                  .status,
              0);
    // Returns the levels of the 500 Hz and 3000 Hz bins in the middle frame, in dB. With 256
    // points at 8000 Hz the bins are 31.25 Hz apart, so the tones sit exactly on bins 16 and 96
    // and can be looked up as exact map keys.
    const auto levels = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args{"spectrogram", tones.string(), "--size", "256", "--overlap", "50", "--csv", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string header;
        const auto rows = numeric_rows(r.out, header);
        EXPECT_EQ(header, "time_s,frequency_hz,power_spectral_density_db");
        // 8000 samples, hop 128: 61 frames of 129 bins.
        EXPECT_EQ(rows.size(), 61u * 129u);
        std::map<double, double> at;   // frequency -> level in the middle frame
        for (const auto& row : rows) {
            // Times are those of frame centres: frame 30 of 0 to 60 starts at sample 3840 and has
            // its centre 128 further on, at 3968 / 8000 = 0.496 s.
            if (std::abs(row[0] - (30 * 128 + 128) / 8000.0) < 1e-9)
                at[row[1]] = row[2];
        }
        return std::pair{at[500.0], at[3000.0]};
    };
    const auto [low, high] = levels({});
    EXPECT_NEAR(low, high, 0.5);
    const auto [low_f, high_f] = levels({"--num", "[3141.59265]", "--den", "[1, 3141.59265]", "--design-freq", "500"});
    // The digital filter, pre-warped at 500 Hz, has |H| = 1 / sqrt(1 + r^2)
    // with r = tan(pi f / fs) / tan(pi 500 / fs).
    const double r = std::tan(std::numbers::pi * 3000.0 / 8000.0) / std::tan(std::numbers::pi * 500.0 / 8000.0);
    // At 500 Hz r is 1 and the power gain 1/2; at 3000 Hz r is about 12.14 and the gain about
    // 1/148. The drop between them is thus about 18.7 dB.
    EXPECT_NEAR(low_f - high_f, 10.0 * std::log10((1.0 + r * r) / 2.0), 1.0);

    const fs::path png = file("s.png");
    const CliRun picture = run({"spectrogram", tones.string(), "--scale", "mel", "--png", png.string()});
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(read_text(png).substr(1, 3), "PNG");
}

TEST_F(CliProbing, SpectrogramRefusesBadArgumentsNamingThem)
{
    const fs::path input = file("in.wav");
    ASSERT_EQ(run({"generate", "white", "--duration", "0.5", "-o", input.string()}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* words;
    };
    // The last case has well-formed options, but s^2 / (s + 1) has a numerator of higher degree
    // than its denominator, so it fails only when the filter is applied and exits with 1.
    const Case cases[] = {
        {{"--size", "50", "--csv", "-"}, 2, "from 64 to 32768"},
        {{"--overlap", "95", "--csv", "-"}, 2, "from 0 to 90"},
        {{"--window", "triangle", "--csv", "-"}, 2, "unknown --window 'triangle'"},
        {{"--beta", "5", "--csv", "-"}, 2, "--beta belongs to --window kaiser"},
        {{"--scaling", "density", "--csv", "-"}, 2, "use psd or magnitude"},
        {{"--num", "1", "--csv", "-"}, 2, "--num and --den go together"},
        {{}, 2, "missing --csv FILE"},
        {{"--num", "[1, 0, 0]", "--den", "[1, 1]", "--csv", "-"}, 1, "Filter application failed: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"spectrogram", input.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, c.status) << c.words;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err.substr(0, 200);
        EXPECT_EQ(r.out, "") << c.words;
    }
    const CliRun missing = run({"spectrogram", file("none.wav").string(), "--csv", "-"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("Could not load audio file: ", 0), 0u) << missing.err;
}

TEST_F(CliProbing, ApplyPlotsIncludeTheSpectrogram)
{
    const fs::path input = file("in.wav");
    ASSERT_EQ(run({"generate", "sawtooth", "--frequency", "220", "--duration", "1", "-o", input.string()}).status, 0);
    // 1 / (0.001 s + 1) is a low-pass with its corner at 1000 rad/s, about 159 Hz, below the
    // sawtooth's 220 Hz. The test does not create the --plots folder itself.
    const CliRun r = run({"apply", input.string(), "--num", "[1]", "--den", "[0.001, 1]", "-o",
                          file("out.wav").string(), "--plots", file("plots").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* png : {"frequency_spectrum.png", "bode_plot.png", "time_domain.png", "spectrogram.png"})
        EXPECT_GT(fs::file_size(file("plots") / png), 1000u) << png;
}

}  // namespace
}  // namespace sorvane
