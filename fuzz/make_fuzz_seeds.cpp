// Writes the seed inputs of the fuzz targets, so that each starts from real
// cases rather than from nothing:
//   make_fuzz_seeds OUT_DIR
// fills OUT_DIR/fuzz_report (the presets, Butterworth, band-pass, notch,
// unstable, marginally stable and improper transfer functions, coded as the
// report target reads them), OUT_DIR/fuzz_load_audio (a short tone in every
// format the loader reads, written by libsndfile) and OUT_DIR/fuzz_read_project
// (projects of each shape, written by the program's own project writer).
// scripts/make_fuzz_seeds.sh runs it into tests/data/fuzz_seeds/.
#include "media/audio_loader.h"
#include "base/error.h"
#include "session/project.h"
#include "dsp/coefficient_parser.h"
#include "dsp/presets.h"
#include "fuzz_input.h"
#include "report_case.h"

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sorvane::AnalogFilter;
using sorvane::fuzzing::ReportSeed;

[[noreturn]] void die(const std::string& message)
{
    std::cerr << "make_fuzz_seeds: " << message << "\n";
    std::exit(1);
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        die("cannot write " + path.string());
}

// ---- report ----

// Real coefficients of the polynomial with these roots (conjugate pairs),
// highest power first.
std::vector<double> polynomial(const std::vector<std::complex<double>>& roots, double gain = 1.0)
{
    std::vector<std::complex<double>> c{1.0};
    for (const auto& r : roots) {
        c.push_back(0.0);
        for (std::size_t i = c.size() - 1; i > 0; --i)
            c[i] -= r * c[i - 1];
    }
    std::vector<double> out;
    for (const auto& v : c)
        out.push_back(gain * v.real());
    return out;
}

// Analog Butterworth poles of order n at wc rad/s.
std::vector<std::complex<double>> butterworth_poles(int n, double wc)
{
    std::vector<std::complex<double>> p;
    for (int k = 0; k < n; ++k) {
        const double angle = std::numbers::pi * (2.0 * k + n + 1) / (2.0 * n);
        p.push_back(std::polar(wc, angle));
    }
    return p;
}

struct NamedFilter {
    std::string name;
    AnalogFilter filter;
    int sample_rate = 44100;
    bool full_length = false;  // every field at its longest: 22 + 22 coefficients, 256 samples
};

std::vector<NamedFilter> report_filters()
{
    std::vector<NamedFilter> out;
    for (const sorvane::Preset& preset : sorvane::presets()) {
        out.push_back({"preset_" + std::string(preset.key),
                       {sorvane::parse_coefficients(preset.numerator),
                        sorvane::parse_coefficients(preset.denominator)}});
    }
    const double two_pi = 2.0 * std::numbers::pi;
    for (int order : {1, 2, 4, 8}) {
        const double wc = two_pi * 1000.0;
        const std::vector<double> den = polynomial(butterworth_poles(order, wc));
        out.push_back({"butterworth_lowpass_" + std::to_string(order), {{den.back()}, den}});
        std::vector<double> num(den.size(), 0.0);
        num.front() = 1.0;
        out.push_back({"butterworth_highpass_" + std::to_string(order), {num, den}, 48000});
    }
    // The longest filter the report target codes: order 21, normalised.
    out.push_back({"butterworth_lowpass_21_normalised", {{1.0}, polynomial(butterworth_poles(21, 1.0))}, 8000});
    for (double f0 : {50.0, 1000.0}) {
        const double w0 = two_pi * f0;
        const double q = 10.0;
        const std::string hz = std::to_string(static_cast<int>(f0));
        out.push_back({"notch_" + hz + "hz", {{1.0, 0.0, w0 * w0}, {1.0, w0 / q, w0 * w0}}});
        out.push_back({"bandpass_" + hz + "hz", {{w0 / q, 0.0}, {1.0, w0 / q, w0 * w0}}, 22050});
    }
    out.push_back({"unstable_pair", {{1.0}, {1.0, -0.2, 1.0}}});
    out.push_back({"unstable_real", {{1.0}, {1.0, -1.0}}, 8000});
    out.push_back({"marginal_oscillator", {{1.0}, {1.0, 0.0, 1.0}}});
    out.push_back({"integrator", {{1.0}, {1.0, 0.0}}});
    out.push_back({"improper_biproper_plus_s", {{1.0, 0.0, 1.0}, {1.0, 1.0}}});
    out.push_back({"improper_polynomial", {{1.0, 2.0, 3.0, 4.0}, {1.0}}});
    out.push_back({"constant_gain", {{2.0}, {4.0}}, 96000});
    out.push_back({"leading_zeros", {{0.0, 0.0, 1.0}, {0.0, 1.0, 1.0}}});
    out.push_back({"widely_spread_poles", {{1e4}, polynomial({-1e-3, -1e4})}});
    out.push_back({"zero_numerator", {{0.0}, {1.0, 1.0}}});
    out.push_back({"tiny_sample_rate", {{1.0}, {1.0, 1.0}}, 3});

    // Inputs of the greatest length the target reads: a second-order
    // low-pass behind leading zeros, and the all-pass of order 21.
    std::vector<double> num(22, 0.0);
    std::vector<double> den(22, 0.0);
    const double w = two_pi * 500.0;
    num.back() = w * w;
    den[19] = 1.0;
    den[20] = std::sqrt(2.0) * w;
    den[21] = w * w;
    out.push_back({"full_length_leading_zeros", {num, den}, 44100, true});
    const std::vector<double> order21 = polynomial(butterworth_poles(21, 1.0));
    std::vector<double> mirrored = order21;  // den(-s): the same magnitude, all-pass
    for (std::size_t i = 1; i < mirrored.size(); i += 2)
        mirrored[i] = -mirrored[i];
    out.push_back({"full_length_allpass_21", {mirrored, order21}, 8000, true});
    return out;
}

void write_report_seeds(const fs::path& dir)
{
    for (const NamedFilter& f : report_filters()) {
        ReportSeed seed;
        seed.sample_rate = f.sample_rate;
        seed.filter = f.filter;
        // 64 samples (256 for a full-length input) of a 440 Hz tone with a step in it.
        const int samples = f.full_length ? 256 : 64;
        for (int i = 0; i < samples; ++i) {
            const double t = i / static_cast<double>(f.sample_rate);
            seed.signal.push_back(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                                                     (i >= samples / 2 ? 0.3 : 0.0)));
        }
        seed.design_fraction = 0.25;
        seed.raw_coefficients = f.full_length;
        const std::vector<std::uint8_t> bytes = sorvane::fuzzing::write_report_case(seed);

        // Read back as the target reads it: the same transfer function.
        sorvane::fuzzing::FuzzInput in(bytes.data(), bytes.size());
        const sorvane::fuzzing::ReportCase read = sorvane::fuzzing::read_report_case(in);
        if (read.sample_rate != seed.sample_rate || read.filter != seed.filter ||
            read.signal.size() != seed.signal.size())
            die("the report seed " + f.name + " does not read back as written");
        write_bytes(dir / f.name, std::string(bytes.begin(), bytes.end()));
    }
}

// ---- audio ----

struct AudioFormat {
    const char* name;
    int format;
    int channels;
};

void write_audio_seeds(const fs::path& dir)
{
    const AudioFormat formats[] = {
        {"wav_u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"wav_16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"wav_16_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"wav_24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"wav_32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1},
        {"wav_float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"wav_double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
        {"wavex_24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
        {"flac_16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        {"flac_24_stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2},
        {"ogg_vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1},
        {"aiff_8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1},
        {"aiff_16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1},
        {"aiff_24_stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
        {"aifc_float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1},
    };
    constexpr int rate = 8000;
    constexpr int frames = 200;
    for (const AudioFormat& f : formats) {
        const fs::path path = dir / f.name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = f.channels;
        info.format = f.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file)
            die(std::string(f.name) + ": " + sf_strerror(nullptr));
        // No PEAK chunk: it carries the time of writing, and the seeds are
        // meant to come out the same on every run (the Ogg stream's serial
        // number is random all the same).
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        std::vector<float> samples;
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < f.channels; ++c)
                samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * (c + 1) *
                                                                    i / rate)));
        }
        if (sf_writef_float(file, samples.data(), frames) != frames)
            die(std::string(f.name) + ": " + sf_strerror(file));
        sf_close(file);
        // Every seed is a file the loader reads.
        try {
            (void)sorvane::load_audio(path);
        } catch (const sorvane::Error& e) {
            die(std::string(f.name) + " is not read by the loader: " + e.what());
        }
    }
}

// ---- projects ----

// The folder the project target places its project in: the recording paths
// below are resolved against it.
const fs::path project_path = "/fuzz/projects/work.sorvane";

void write_project_seeds(const fs::path& dir)
{
    using sorvane::Project;
    using sorvane::ProjectKeptDesign;
    using sorvane::ProjectNoise;
    std::vector<std::pair<std::string, Project>> shapes;

    shapes.push_back({"defaults_without_recording.sorvane", Project{}});

    Project plain;
    plain.recording_path = "/fuzz/projects/tone.wav";
    plain.design = {"1, 2,\n3", "[4 5 6]", " 2e3 "};
    shapes.push_back({"recording_beside_design_not_applied.sorvane", plain});

    Project applied;
    applied.recording_path = "/fuzz/projects/audio/speech.flac";
    applied.recording_check = sorvane::RecordingCheck{48213, 0x85944171f73967e8ULL};
    applied.design = {"[1, 0, 1]", "[1, 0.1, 1]", "1000"};
    applied.applied_design = applied.design;
    applied.design_filtered = true;
    shapes.push_back({"recording_below_with_check_filtered.sorvane", applied});

    Project snr = applied;
    snr.recording_path = "/fuzz/recordings/take 2.ogg";
    snr.design_filtered = false;
    snr.noise = ProjectNoise{{sorvane::NoiseMode::snr, 20.0}, std::nullopt};
    snr.playback.duration_text = "0.1";
    shapes.push_back({"recording_above_snr_noise_unseeded.sorvane", snr});

    Project full = applied;
    full.recording_path = "/elsewhere/music/tone.aiff";
    full.noise = ProjectNoise{{sorvane::NoiseMode::amplitude, -37.5}, 18446744073709551615ULL};
    full.design = {"[1, 0, 1", "[1, 0.1, 1]", "50"};
    full.noise_inputs = {sorvane::NoiseMode::amplitude, "25", "-37.5"};
    full.kept_designs = {{"H1", {"[1]", "[1, 1]", "1.0"}, 3}, {"low pass ☺", {"[1]", "[1e-3, 1]", "12.5"}, 0}};
    full.playback = {2.0, "0.300", true, true};
    shapes.push_back({"everything_amplitude_noise_seeded_kept.sorvane", full});

    Project most_kept;
    for (std::size_t i = 0; i < sorvane::max_kept_designs; ++i)
        most_kept.kept_designs.push_back(
            ProjectKeptDesign{"H" + std::to_string(i + 1), {"[1]", "[1, " + std::to_string(i + 1) + "]", "1.0"}});
    most_kept.applied_design = most_kept.design;
    shapes.push_back({"most_kept_designs.sorvane", most_kept});

    Project newer = snr;
    newer.unknown_fields = R"({"notes":"from a newer version","view":{"tab":"bode","zoom":[0.5,20000.0]}})";
    shapes.push_back({"unknown_fields_kept.sorvane", newer});

    for (const auto& [name, project] : shapes) {
        const std::string text = sorvane::project_text(project_path, project);
        // Read back as the target reads it.
        const Project read = sorvane::parse_project(text, project_path);
        if (read.recording_path != project.recording_path || read.design != project.design ||
            read.kept_designs != project.kept_designs || read.unknown_fields != project.unknown_fields)
            die("the project seed " + name + " does not read back as written");
        write_bytes(dir / name, text);
    }

    // Forms the writer never makes but a reader meets: the fewest fields,
    // nulls for what is optional, Windows line ends.
    write_bytes(dir / "fewest_fields.sorvane",
                R"({"format_version":1,"design":{"numerator":"[1]","denominator":"[1, 1]","design_frequency":"1"}})");
    write_bytes(dir / "nulls_for_optional_fields.sorvane",
                "{\"format_version\": 1, \"recording\": null, \"noise\": null, \"kept_designs\": null,\n"
                " \"playback_duration_s\": null, \"design\": {\"numerator\": \"1\", \"denominator\": \"1, 1\",\n"
                " \"design_frequency\": \"100\", \"applied\": null, \"filtered\": null}}\n");
    write_bytes(dir / "windows_line_ends.sorvane",
                "{\r\n  \"format\": \"sorvane-project\",\r\n  \"format_version\": 1,\r\n"
                "  \"recording\": {\"path\": \"C:/Users/student/tone.wav\"},\r\n"
                "  \"design\": {\"numerator\": \"[1]\", \"denominator\": \"[1, 1]\", \"design_frequency\": \"1.0\"}\r\n}\r\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        die("usage: make_fuzz_seeds OUT_DIR");
    const fs::path out = argv[1];
    const std::pair<const char*, void (*)(const fs::path&)> sets[] = {
        {"fuzz_report", write_report_seeds},
        {"fuzz_load_audio", write_audio_seeds},
        {"fuzz_read_project", write_project_seeds},
    };
    for (const auto& [target, write] : sets) {
        const fs::path dir = out / target;
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir);
    }
    return 0;
}
