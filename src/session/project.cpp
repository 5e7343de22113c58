/*
 * Turns a project into JSON text and back, and compares the recording it names with the size and
 * hash stored in the file. Reading goes from read_limited, which refuses unsuitable or oversized
 * files, through parse_project, which settles the format version before the sections, to
 * read_project, which adds a warning if the recording has changed. Writing passes check_writable
 * and project_text before write_project touches the disk. Both directions rely on the same field
 * names and on known_fields; top-level fields outside that list are carried along as text and
 * written back.
 */
#include "session/project.h"

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "base/text_format.h"
#include "session/json_fields.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>

namespace sorvane {
namespace {

using OrderedJson = nlohmann::ordered_json;

// No project needs more than three levels; the margin leaves room for what a
// newer version may add, while a file of a million nested brackets is
// refused before it costs anything.
constexpr int max_nesting_depth = 32;

// A design's three texts, each one a text in double quotes.
FilterDesign read_design(const JsonFields& reader, const Json& object, const std::string& where)
{
    // `where` is the path used in messages: for a list entry such as "kept_designs[2]", a missing
    // text is reported as 'kept_designs[2].numerator'. The texts are taken as they stand and not
    // tested as coefficients here, so a project saved with half-typed input can still be read.
    reader.expect_object(object, where);
    FilterDesign design;
    design.numerator_text = reader.text(reader.require(object, "numerator", where + ".numerator"), where + ".numerator");
    design.denominator_text =
        reader.text(reader.require(object, "denominator", where + ".denominator"), where + ".denominator");
    design.design_freq_text = reader.text(reader.require(object, "design_frequency", where + ".design_frequency"),
                                          where + ".design_frequency");
    return design;
}

// Gives 16 lower-case digits with leading zeros, so 255 becomes "00000000000000ff". parse_hex64
// insists on that width. As a text the value also keeps all its 64 bits in JSON readers that hold
// numbers as doubles.
std::string hex64(std::uint64_t value)
{
    // Room for 16 digits and the terminating zero that snprintf writes; the returned string leaves
    // that zero out.
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(value));
    return std::string(digits.data(), 16);
}

// The inverse of hex64, which also accepts capital letters. A wrong length or a foreign character,
// including a sign, a space or a "0x" prefix, gives nullopt and leaves the message to the caller.
std::optional<std::uint64_t> parse_hex64(std::string_view text)
{
    if (text.size() != 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit fills four bits, so the earlier ones move up first: "f" gives 15, and a
        // second "f" gives 15 * 16 + 15 = 255. Sixteen digits fill the 64 bits exactly, so nothing
        // is shifted out.
        value = (value << 4) | digit;
    }
    return value;
}

// The whole file, refused by its size before anything is read; the read
// stops past the limit should the file grow meanwhile.
std::string read_limited(const std::filesystem::path& path, const std::string& file_name)
{
    RegularFile file(path);
    // Each listed problem throws with its own advice, so the size test and the read below are
    // reached with FileProblem::none. A new kind of problem needs a case here.
    switch (file.problem()) {
    case FileProblem::none: break;
    case FileProblem::folder: throw Error(file_name + ": is a folder, not a project file");
    case FileProblem::missing:
        throw Error(file_name + ": cannot be opened; check that the file exists and can be read");
    case FileProblem::link_loop:
        throw Error(file_name + ": is a loop of symbolic links that never reaches a file; point it at the "
                                "project file itself");
    case FileProblem::named_pipe:
    case FileProblem::device:
    case FileProblem::socket:
        throw Error(file_name + ": " + file.problem_text() +
                    ", not a project file; choose the .sorvane file that Sorvane saved");
    case FileProblem::not_permitted:
    case FileProblem::other:
        throw Error(file_name + ": " + file.problem_text() + "; check that the file exists and can be read");
    }
    // Builds the error without throwing it, so that the test before the read and the one after it
    // give the same message.
    const auto too_large = [&] {
        return Error(file_name + ": larger than " + std::to_string(max_project_file_bytes / 1024) +
                     " KiB, far more than any project needs; is it a Sorvane project file?");
    };
    if (file.size_bytes() > max_project_file_bytes)
        throw too_large();
    std::string text;
    try {
        text = file.read_up_to(max_project_file_bytes);
    } catch (const Error& e) {
        throw Error(file_name + ": " + e.what());
    }
    // A text of exactly max_project_file_bytes is accepted. This second test catches a file that
    // passed by its reported size but delivered more.
    if (text.size() > max_project_file_bytes)
        throw too_large();
    return text;
}

// The top-level fields that belong to the program, including playback_duration_s from version 1
// and "format", which is written but not evaluated on reading. A new field needs an entry here and
// a larger array size. Without the entry parse_project would also store it among the unknown
// fields, and the next save would put that old copy over the current value.
const std::array<std::string_view, 13> known_fields{"format_version", "recording",   "design",
                                                    "applied_design", "noise",       "noise_inputs",
                                                    "kept_designs",   "playback",    "playback_duration_s",
                                                    "format",         "hand_in",     "spectrogram",
                                                    "spectrum"};

bool is_known(std::string_view key)
{
    for (std::string_view known : known_fields)
        if (key == known)
            return true;
    return false;
}

// Runs before any JSON is built and throws on states that the file cannot express or that
// parse_project would refuse. Several rules here have a counterpart there, so a limit changed on
// one side has to be changed on the other.
void check_writable(const Project& project)
{
    // The filtered flag is stored inside applied_design, so without an applied design it would be
    // lost in the file.
    if (project.design_filtered && !project.applied_design)
        throw Error("a project's design can be filtered only when it is applied");
    if (project.kept_designs.size() > max_kept_designs)
        throw Error("a project keeps at most " + std::to_string(max_kept_designs) + " designs");
    // The finite test is needed besides the comparison: NaN is not less than 0, and the JSON
    // library writes NaN and infinity as null, which reads back as an absent start.
    if (!std::isfinite(project.playback.start_s) || project.playback.start_s < 0.0)
        throw Error("the playback start must be a number of seconds from 0 on");
    for (const ProjectKeptDesign& kept : project.kept_designs) {
        if (kept.colour && *kept.colour >= max_kept_designs)
            throw Error("a kept design's colour is a number from 0 to " + std::to_string(max_kept_designs - 1));
    }
    // Written as null, such a level would make the file unreadable, because the reader requires
    // level_db and treats null as missing.
    if (project.noise && !std::isfinite(project.noise->settings.level_db))
        throw Error("the noise level must be a finite number of dB");
    // When both are present the reader takes the generated signal and does not look at the path,
    // so the path would vanish without a word.
    if (project.generated_recording) {
        if (!project.recording_path.empty())
            throw Error("a project's recording is either a file or a generated test signal, not both");
        check_test_signal(*project.generated_recording);
    }
    check_spectrogram_choices(project.spectrogram);
}

// Kind, amplitude, duration and sample rate are required; to_hz, log_sweep and seed keep the
// request's defaults when absent. Types are checked field by field so that a message can name the
// exact place, and the finished request then goes to check_test_signal, the same check that is
// applied before saving.
TestSignalRequest read_test_signal(const JsonFields& reader, const Json& object, const std::string& where)
{
    reader.expect_object(object, where);
    TestSignalRequest request;
    const std::string kind = reader.text(reader.require(object, "kind", where + ".kind"), where + ".kind");
    const auto parsed = test_signal_from_name(kind);
    if (!parsed)
        reader.fail_field(where + ".kind", "must be one of " + test_signal_names());
    request.kind = *parsed;
    // The frequencies come from the file alone. An absent list therefore leaves none, whatever a
    // new TestSignalRequest starts with.
    request.frequencies_hz.clear();
    if (const Json* list = JsonFields::find(object, "frequencies_hz")) {
        // The length is tested before the loop, so an overlong list is refused without reading its
        // numbers.
        if (!list->is_array() || list->size() > TestSignalRequest::max_tones)
            reader.fail_field(where + ".frequencies_hz",
                              "must be a list of at most " + std::to_string(TestSignalRequest::max_tones) + " numbers of Hz");
        for (std::size_t i = 0; i < list->size(); ++i)
            request.frequencies_hz.push_back(
                reader.number((*list)[i], where + ".frequencies_hz[" + std::to_string(i) + "]"));
    }
    if (const Json* to = JsonFields::find(object, "to_hz"))
        request.to_hz = reader.number(*to, where + ".to_hz");
    if (const Json* log = JsonFields::find(object, "log_sweep"))
        request.log_sweep = reader.boolean(*log, where + ".log_sweep");
    request.amplitude = reader.number(reader.require(object, "amplitude", where + ".amplitude"), where + ".amplitude");
    request.duration_s =
        reader.number(reader.require(object, "duration_s", where + ".duration_s"), where + ".duration_s");
    const Json& rate = reader.require(object, "sample_rate", where + ".sample_rate");
    // Negative numbers and numbers written with a fraction, even 44100.0, are not unsigned for the
    // JSON library and are refused. The upper bound is compared in 64 bits, before the cast to int
    // could change the value.
    if (!rate.is_number_unsigned() || rate.get<std::uint64_t>() > static_cast<std::uint64_t>(TestSignalRequest::max_rate))
        reader.fail_field(where + ".sample_rate", "must be a whole number of Hz from " +
                                                      std::to_string(TestSignalRequest::min_rate) + " to " +
                                                      std::to_string(TestSignalRequest::max_rate));
    request.sample_rate = static_cast<int>(rate.get<std::uint64_t>());
    if (const Json* seed = JsonFields::find(object, "seed"))
        request.seed = reader.whole(*seed, where + ".seed");
    // Wraps the reason in the field's path, so the user reads "field 'recording.generated' cannot
    // be generated: ..." with the file name in front.
    try {
        check_test_signal(request);
    } catch (const Error& e) {
        reader.fail_field(where, std::string("cannot be generated: ") + e.what());
    }
    return request;
}

// Every member is optional, and an absent one keeps the default of SpectrogramChoices. The
// combination is checked once at the end, since a value can be judged fully only when the others
// are known.
SpectrogramChoices read_spectrogram(const JsonFields& reader, const Json& object)
{
    reader.expect_object(object, "spectrogram");
    SpectrogramChoices choices;
    // Reads one choice that is stored by name: from_name turns the text into an optional value,
    // and `allowed` is the list shown when it finds none. The target is written only after a
    // successful lookup. The `allowed` lists are typed out below, so a new name has to be added
    // there as well.
    const auto named = [&](const char* key, auto from_name, auto& target, const char* allowed) {
        if (const Json* value = JsonFields::find(object, key)) {
            const std::string where = std::string("spectrogram.") + key;
            const auto parsed = from_name(reader.text(*value, where));
            if (!parsed)
                reader.fail_field(where, std::string("must be one of ") + allowed);
            target = *parsed;
        }
    };
    named("window", window_from_name, choices.settings.window.kind, "hann, hamming, blackman, kaiser, rectangular");
    named("scaling", scaling_from_name, choices.settings.scaling, "psd, magnitude");
    named("frequency_axis", frequency_scale_from_name, choices.scale, "linear, log, mel");
    named("colours", colours_from_name, choices.colours, "perceptual, greyscale");
    named("panes", spectrogram_panes_from_name, choices.panes, "all, clean, working, filtered");
    if (const Json* beta = JsonFields::find(object, "kaiser_beta"))
        choices.settings.window.kaiser_beta = reader.number(*beta, "spectrogram.kaiser_beta");
    if (const Json* size = JsonFields::find(object, "size")) {
        const std::uint64_t n = reader.whole(*size, "spectrogram.size");
        // Compared as a 64-bit number before the cast, because size_t may be narrower and a huge
        // value could otherwise wrap into the accepted range.
        if (n > SpectrogramSettings::max_size)
            reader.fail_field("spectrogram.size", "must be from " + std::to_string(SpectrogramSettings::min_size) +
                                                      " to " + std::to_string(SpectrogramSettings::max_size));
        choices.settings.size = static_cast<std::size_t>(n);
    }
    if (const Json* overlap = JsonFields::find(object, "overlap_percent"))
        choices.settings.overlap_percent = reader.number(*overlap, "spectrogram.overlap_percent");
    if (const Json* range = JsonFields::find(object, "db_range"))
        choices.db_range = reader.number(*range, "spectrogram.db_range");
    try {
        check_spectrogram_choices(choices);
    } catch (const Error& e) {
        reader.fail_field("spectrogram", std::string("cannot be used: ") + e.what());
    }
    return choices;
}

// Expresses the recording's place as seen from the project's folder, so that both can be moved
// together: for /work/p/a.sorvane and /work/audio/x.wav the result is "../audio/x.wav". Both paths
// are made absolute first, since either may depend on the current folder. The steps work on the
// text of the paths, so symbolic links are not resolved.
std::string relative_text(const std::filesystem::path& project_path, const std::filesystem::path& recording)
{
    const std::filesystem::path folder = std::filesystem::absolute(project_path).parent_path().lexically_normal();
    const std::filesystem::path target = std::filesystem::absolute(recording).lexically_normal();
    const std::filesystem::path relative = target.lexically_relative(folder);
    // No relative path exists between different roots, such as two Windows drives; the absolute
    // path is stored then. generic_string writes forward slashes on every platform.
    return (relative.empty() ? target : relative).generic_string();
}

}  // namespace

// The running value comes in as a parameter, so a long input can be hashed in pieces: "ab" and
// then "c" gives the same as "abc". An empty span returns the hash unchanged. The xor has to come
// before the multiplication, as FNV-1a defines it; another order would make the hashes in saved
// projects mismatch. The product wraps at 64 bits, which is defined for unsigned numbers.
std::uint64_t fnv1a_64(std::span<const unsigned char> bytes, std::uint64_t hash)
{
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Reads the recording from start to end in blocks and returns its length and hash, so memory use
// does not grow with the file. A file that cannot be opened or read throws an Error naming the
// path.
RecordingCheck check_recording(const std::filesystem::path& path, const Progress* progress)
{
    RegularFile file(path);
    if (!file.is_open())
        throw Error("cannot open the recording '" + path.string() + "': it " + file.problem_text());
    RecordingCheck check;
    // The first block has to start from the FNV basis; from then on each block continues with the
    // hash of the one before.
    check.fnv1a_64 = fnv1a_64_basis;
    std::vector<char> chunk(1 << 20);
    try {
        for (;;) {
            check_progress(progress);
            const std::size_t got = file.read(chunk);
            check.fnv1a_64 =
                fnv1a_64(std::span(reinterpret_cast<const unsigned char*>(chunk.data()), got), check.fnv1a_64);
            check.size_bytes += got;
            // A block that is not full marks the end. A file of exactly 2 MiB fills two blocks of
            // 1 MiB, and the third read returns 0 bytes, which changes neither hash nor size.
            if (got < chunk.size())
                break;
        }
    } catch (const Error&) {
        throw Error("cannot read the recording '" + path.string() + "'");
    }
    return check;
}

// Opens no file: `path` supplies the name for the messages and the folder from which a relative
// recording path is resolved. The first failure throws, so the caller gets either a complete
// project or none.
Project parse_project(const std::string& text, const std::filesystem::path& path)
{
    const std::string file_name = path.filename().string();
    const JsonFields reader(file_name, "project");
    // A megabyte of empty kept designs is refused at the ninth, before the
    // parser builds the other hundreds of thousands.
    const JsonLimits limits{max_nesting_depth,
                            {{"kept_designs", max_kept_designs,
                              "holds more than " + std::to_string(max_kept_designs) + " designs; at most " +
                                  std::to_string(max_kept_designs) + " can be kept"}},
                            "; it is not a valid project"};
    const Json root = reader.parse(text, limits);
    // Valid JSON need not be an object; a file holding just "[1]" passes the parser and is refused
    // here.
    if (!root.is_object())
        reader.fail("not a Sorvane project (the file holds no JSON object)");

    Project project;
    // The version is settled before the other fields, since it decides below which of them count
    // and where they are found. A file from a newer format is refused as such instead of failing
    // later on some field with a puzzling message.
    const Json* version = JsonFields::find(root, "format_version");
    if (!version)
        reader.fail("not a Sorvane project (it has no field 'format_version')");
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() < 1)
        reader.fail_field("format_version", "must be a whole number of 1 or more");
    const std::uint64_t format = version->get<std::uint64_t>();
    if (format > static_cast<std::uint64_t>(project_format_version)) {
        reader.fail("made by a newer Sorvane (format " + std::to_string(format) + "; this one reads up to " +
                    std::to_string(project_format_version) + ")");
    }
    project.format_version = static_cast<int>(format);

    // Relative recording paths start from the project's folder, not from the folder the program
    // runs in.
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    if (const Json* recording = JsonFields::find(root, "recording")) {
        reader.expect_object(*recording, "recording");
        if (const Json* generated = JsonFields::find(*recording, "generated")) {
            project.generated_recording = read_test_signal(reader, *generated, "recording.generated");
        }
    }
    // A generated signal takes precedence over a path. The block above has already made sure that
    // the recording is an object, so its members can be looked up directly.
    if (const Json* recording = JsonFields::find(root, "recording"); recording && !project.generated_recording) {
        const std::string stored = reader.text(reader.require(*recording, "path", "recording.path"), "recording.path");
        if (stored.empty())
            reader.fail_field("recording.path", "must not be empty");
        // JSON can carry this character as an escape, while system calls that take a C string
        // would cut the file name off at it.
        if (stored.find('\0') != std::string::npos)
            reader.fail_field("recording.path", "must not contain a NUL character");
        const std::filesystem::path stored_path(stored);
        // With the project in /work/p, "../audio/x.wav" becomes /work/audio/x.wav, which undoes
        // relative_text.
        project.recording_path = (stored_path.is_absolute() ? stored_path : folder / stored_path).lexically_normal();

        const Json* size = JsonFields::find(*recording, "size_bytes");
        const Json* hash = JsonFields::find(*recording, "fnv1a_64");
        // Size and hash are accepted together or not at all. With neither, recording_check stays
        // empty and read_project makes no comparison.
        if (size || hash) {
            if (!size)
                reader.fail_field("recording.size_bytes", "is missing (it goes with 'recording.fnv1a_64')");
            if (!hash)
                reader.fail_field("recording.fnv1a_64", "is missing (it goes with 'recording.size_bytes')");
            RecordingCheck check;
            check.size_bytes = reader.whole(*size, "recording.size_bytes");
            const auto parsed = parse_hex64(reader.text(*hash, "recording.fnv1a_64"));
            if (!parsed)
                reader.fail_field("recording.fnv1a_64", "must be 16 hexadecimal digits");
            check.fnv1a_64 = *parsed;
            project.recording_check = check;
        }
    }

    // Required in every version. It also guarantees for the version 1 branch that
    // root.at("design") exists and is an object.
    project.design = read_design(reader, reader.require(root, "design", "design"), "design");
    if (format == 1) {
        // Version 1 kept one set of texts: those applied, or typed by a
        // preset since; typed and applied were the same.
        bool applied = false;
        if (const Json* flag = JsonFields::find(root.at("design"), "applied"))
            applied = reader.boolean(*flag, "design.applied");
        if (const Json* filtered = JsonFields::find(root.at("design"), "filtered"))
            project.design_filtered = reader.boolean(*filtered, "design.filtered");
        // The later layout needs no such test, because its flag is inside applied_design and
        // cannot be given without one.
        if (project.design_filtered && !applied)
            reader.fail_field("design.filtered", "can be true only when 'design.applied' is true");
        if (applied)
            project.applied_design = project.design;
    } else if (const Json* applied = JsonFields::find(root, "applied_design")) {
        project.applied_design = read_design(reader, *applied, "applied_design");
        if (const Json* filtered = JsonFields::find(*applied, "filtered"))
            project.design_filtered = reader.boolean(*filtered, "applied_design.filtered");
    }

    if (const Json* noise = JsonFields::find(root, "noise")) {
        reader.expect_object(*noise, "noise");
        ProjectNoise parsed;
        const std::string mode = reader.text(reader.require(*noise, "mode", "noise.mode"), "noise.mode");
        if (mode == "snr")
            parsed.settings.mode = NoiseMode::snr;
        else if (mode == "amplitude")
            parsed.settings.mode = NoiseMode::amplitude;
        else
            reader.fail_field("noise.mode", "must be \"snr\" or \"amplitude\"");
        parsed.settings.level_db = reader.number(reader.require(*noise, "level_db", "noise.level_db"), "noise.level_db");
        if (const Json* seed = JsonFields::find(*noise, "seed"))
            parsed.seed = reader.whole(*seed, "noise.seed");
        // Done for every version: a later file without noise_inputs also gets its input texts from
        // here. Just the text for the noise's own mode is set; the other keeps its default.
        project.noise = parsed;
        // Version 1 kept no inputs: the group showed the noise's own.
        project.noise_inputs.mode = parsed.settings.mode;
        (parsed.settings.mode == NoiseMode::snr ? project.noise_inputs.snr_db_text
                                                : project.noise_inputs.amplitude_db_text) =
            shortest_repr(parsed.settings.level_db);
    }
    // Comes after the noise section on purpose, so that the stored inputs replace those derived
    // from the noise. They can differ from it when something was typed but not applied, and are
    // therefore kept as texts.
    if (const Json* inputs = JsonFields::find(root, "noise_inputs"); inputs && format >= 2) {
        reader.expect_object(*inputs, "noise_inputs");
        const std::string mode =
            reader.text(reader.require(*inputs, "mode", "noise_inputs.mode"), "noise_inputs.mode");
        if (mode == "snr")
            project.noise_inputs.mode = NoiseMode::snr;
        else if (mode == "amplitude")
            project.noise_inputs.mode = NoiseMode::amplitude;
        else
            reader.fail_field("noise_inputs.mode", "must be \"snr\" or \"amplitude\"");
        project.noise_inputs.snr_db_text =
            reader.text(reader.require(*inputs, "snr_db", "noise_inputs.snr_db"), "noise_inputs.snr_db");
        project.noise_inputs.amplitude_db_text = reader.text(
            reader.require(*inputs, "amplitude_db", "noise_inputs.amplitude_db"), "noise_inputs.amplitude_db");
    }

    if (const Json* kept = JsonFields::find(root, "kept_designs")) {
        if (!kept->is_array())
            reader.fail_field("kept_designs", "must be a list ([ ... ])");
        for (std::size_t i = 0; i < kept->size(); ++i) {
            const std::string where = "kept_designs[" + std::to_string(i) + "]";
            const Json& entry = (*kept)[i];
            reader.expect_object(entry, where);
            ProjectKeptDesign design;
            design.name = reader.text(reader.require(entry, "name", where + ".name"), where + ".name");
            design.design = read_design(reader, entry, where);
            if (const Json* colour = JsonFields::find(entry, "colour"); colour && format >= 2) {
                const std::string colour_where = where + ".colour";
                // Tested as a 64-bit number before the cast; the highest colour is one less than
                // the number of designs that can be kept.
                if (!colour->is_number_unsigned() || colour->get<std::uint64_t>() >= max_kept_designs)
                    reader.fail_field(colour_where,
                                      "must be a whole number from 0 to " + std::to_string(max_kept_designs - 1));
                design.colour = static_cast<std::size_t>(colour->get<std::uint64_t>());
                // The current design is not in the list yet, so it is compared with the earlier
                // ones alone. An earlier design without a colour is an empty optional and equals
                // no number.
                for (const ProjectKeptDesign& earlier : project.kept_designs) {
                    if (earlier.colour == design.colour)
                        reader.fail_field(colour_where, "is the colour of another kept design");
                }
            }
            project.kept_designs.push_back(std::move(design));
        }
    }

    // Version 1 stored the duration as a number, later versions store the text of the input. The
    // number is turned into text here, so the rest of the program deals with one form.
    if (format == 1) {
        if (const Json* duration = JsonFields::find(root, "playback_duration_s")) {
            const double seconds = reader.number(*duration, "playback_duration_s");
            if (!std::isfinite(seconds) || seconds <= 0.0)
                reader.fail_field("playback_duration_s", "must be a number of seconds greater than 0");
            project.playback.duration_text = shortest_repr(seconds);
        }
    } else if (const Json* playback = JsonFields::find(root, "playback")) {
        reader.expect_object(*playback, "playback");
        if (const Json* start = JsonFields::find(*playback, "start_s")) {
            project.playback.start_s = reader.number(*start, "playback.start_s");
            if (!std::isfinite(project.playback.start_s) || project.playback.start_s < 0.0)
                reader.fail_field("playback.start_s", "must be a number of seconds from 0 on");
        }
        // Taken as typed, without testing that it is a number, unlike the version 1 field above.
        if (const Json* duration = JsonFields::find(*playback, "duration"))
            project.playback.duration_text = reader.text(*duration, "playback.duration");
        if (const Json* loop = JsonFields::find(*playback, "loop"))
            project.playback.loop = reader.boolean(*loop, "playback.loop");
        if (const Json* match = JsonFields::find(*playback, "match_loudness"))
            project.playback.match_loudness = reader.boolean(*match, "playback.match_loudness");
    }

    if (const Json* spectrogram = JsonFields::find(root, "spectrogram"))
        project.spectrogram = read_spectrogram(reader, *spectrogram);
    if (const Json* spectrum = JsonFields::find(root, "spectrum")) {
        reader.expect_object(*spectrum, "spectrum");
        if (const Json* window = JsonFields::find(*spectrum, "window")) {
            const std::optional<SpectrumWindow> known =
                spectrum_window_from_key(reader.text(*window, "spectrum.window"));
            if (!known)
                reader.fail_field("spectrum.window", "must be \"hann\" or \"rectangular\"");
            project.spectrum_window = *known;
        }
    }

    // The section may be absent, but when it is there all three texts are required. They are
    // stored without looking at their contents.
    if (const Json* hand_in = JsonFields::find(root, "hand_in")) {
        reader.expect_object(*hand_in, "hand_in");
        HandIn parsed;
        parsed.assignment_id = reader.text(reader.require(*hand_in, "assignment_id", "hand_in.assignment_id"),
                                           "hand_in.assignment_id");
        parsed.assignment_sha256 = reader.text(
            reader.require(*hand_in, "assignment_sha256", "hand_in.assignment_sha256"), "hand_in.assignment_sha256");
        parsed.student_id =
            reader.text(reader.require(*hand_in, "student_id", "hand_in.student_id"), "hand_in.student_id");
        project.hand_in = std::move(parsed);
    }

    // Whatever this program does not know is kept as JSON text, so that opening and saving a
    // project does not drop it. This covers top-level fields; an unknown member inside a known
    // section is not collected.
    Json unknown = Json::object();
    for (const auto& [key, value] : root.items()) {
        if (!is_known(key))
            unknown[key] = value;
    }
    // Left empty when there is nothing to keep, which is what project_text tests before it parses
    // the text.
    if (!unknown.empty())
        project.unknown_fields = unknown.dump();
    return project;
}

// Adds to parse_project the part that needs the disk. A changed recording leads to a warning and
// not to a failure, so the project can still be opened. The comparison reads the whole recording,
// so its time grows with the file.
Project read_project(const std::filesystem::path& path)
{
    Project project = parse_project(read_limited(path, path.filename().string()), path);
    if (project.recording_check) {
        std::error_code ec;
        // The form with an error code returns false for a missing or unreachable path instead of
        // throwing, and the comparison is then skipped.
        if (std::filesystem::is_regular_file(project.recording_path, ec)) {
            try {
                const RecordingCheck now = check_recording(project.recording_path);
                if (now != *project.recording_check) {
                    const std::string name = project.recording_path.filename().string();
                    // A different length is reported with both numbers; with equal lengths the
                    // hash must differ, and the message says that the contents changed.
                    project.warnings.push_back(
                        now.size_bytes != project.recording_check->size_bytes
                            ? "the recording '" + name + "' has changed since the project was saved (" +
                                  std::to_string(project.recording_check->size_bytes) + " bytes then, " +
                                  std::to_string(now.size_bytes) + " now); the results may differ"
                            : "the recording '" + name +
                                  "' has changed since the project was saved (same size, different "
                                  "contents); the results may differ");
                }
            } catch (const Error&) {
                // Unreadable now: opening the project reports it.
            }
        }
    }
    return project;
}

// Builds the complete text in the current format, whatever version the project was read from.
// `project_path` is where the file will be, since the recording's path is written relative to it;
// the text is therefore valid for that folder alone. Optional values that are not set are left out
// and not written as null.
std::string project_text(const std::filesystem::path& project_path, const Project& project)
{
    check_writable(project);
    // The ordered type keeps the fields in the order they are added here; the plain json type
    // would sort them by name.
    OrderedJson root;
    root["format"] = "sorvane-project";
    root["format_version"] = project_format_version;
    if (project.generated_recording) {
        const TestSignalRequest& request = *project.generated_recording;
        OrderedJson generated;
        generated["kind"] = test_signal_name(request.kind);
        generated["frequencies_hz"] = request.frequencies_hz;
        if (request.to_hz)
            generated["to_hz"] = *request.to_hz;
        generated["log_sweep"] = request.log_sweep;
        generated["amplitude"] = request.amplitude;
        generated["duration_s"] = request.duration_s;
        generated["sample_rate"] = request.sample_rate;
        generated["seed"] = request.seed;
        root["recording"] = OrderedJson{{"generated", std::move(generated)}};
    } else if (!project.recording_path.empty()) {
        OrderedJson recording;
        recording["path"] = relative_text(project_path, project.recording_path);
        if (project.recording_check) {
            recording["size_bytes"] = project.recording_check->size_bytes;
            recording["fnv1a_64"] = hex64(project.recording_check->fnv1a_64);
        }
        root["recording"] = std::move(recording);
    }
    // Shared by the current, applied and kept designs. The three names have to match those in
    // read_design.
    const auto put_design = [](OrderedJson& json, const FilterDesign& design) {
        json["numerator"] = design.numerator_text;
        json["denominator"] = design.denominator_text;
        json["design_frequency"] = design.design_freq_text;
    };
    OrderedJson design;
    put_design(design, project.design);
    root["design"] = std::move(design);
    if (project.applied_design) {
        OrderedJson applied;
        put_design(applied, *project.applied_design);
        applied["filtered"] = project.design_filtered;
        root["applied_design"] = std::move(applied);
    }
    if (project.noise) {
        OrderedJson noise;
        noise["mode"] = project.noise->settings.mode == NoiseMode::snr ? "snr" : "amplitude";
        noise["level_db"] = project.noise->settings.level_db;
        if (project.noise->seed)
            noise["seed"] = *project.noise->seed;
        root["noise"] = std::move(noise);
    }
    OrderedJson inputs;
    inputs["mode"] = project.noise_inputs.mode == NoiseMode::snr ? "snr" : "amplitude";
    inputs["snr_db"] = project.noise_inputs.snr_db_text;
    inputs["amplitude_db"] = project.noise_inputs.amplitude_db_text;
    root["noise_inputs"] = std::move(inputs);
    OrderedJson kept = OrderedJson::array();
    for (const ProjectKeptDesign& entry : project.kept_designs) {
        OrderedJson json;
        json["name"] = entry.name;
        put_design(json, entry.design);
        if (entry.colour)
            json["colour"] = *entry.colour;
        kept.push_back(std::move(json));
    }
    root["kept_designs"] = std::move(kept);
    OrderedJson playback;
    playback["start_s"] = project.playback.start_s;
    playback["duration"] = project.playback.duration_text;
    playback["loop"] = project.playback.loop;
    playback["match_loudness"] = project.playback.match_loudness;
    root["playback"] = std::move(playback);
    const SpectrogramChoices& choices = project.spectrogram;
    OrderedJson spectrogram;
    spectrogram["window"] = window_name(choices.settings.window.kind);
    spectrogram["kaiser_beta"] = choices.settings.window.kaiser_beta;
    spectrogram["size"] = choices.settings.size;
    spectrogram["overlap_percent"] = choices.settings.overlap_percent;
    spectrogram["scaling"] = scaling_name(choices.settings.scaling);
    spectrogram["frequency_axis"] = frequency_scale_name(choices.scale);
    spectrogram["colours"] = colours_name(choices.colours);
    spectrogram["db_range"] = choices.db_range;
    spectrogram["panes"] = spectrogram_panes_name(choices.panes);
    root["spectrogram"] = std::move(spectrogram);
    OrderedJson spectrum;
    spectrum["window"] = spectrum_window_key(project.spectrum_window);
    root["spectrum"] = std::move(spectrum);
    if (project.hand_in) {
        OrderedJson hand_in;
        hand_in["assignment_id"] = project.hand_in->assignment_id;
        hand_in["assignment_sha256"] = project.hand_in->assignment_sha256;
        hand_in["student_id"] = project.hand_in->student_id;
        root["hand_in"] = std::move(hand_in);
    }

    if (!project.unknown_fields.empty()) {
        // With exceptions turned off, a broken text gives a discarded value instead of throwing.
        // That value is not an object, so the next test catches it together with arrays and plain
        // values.
        const OrderedJson unknown = OrderedJson::parse(project.unknown_fields, nullptr, false);
        if (!unknown.is_object())
            throw Error("the project's extra fields are not a JSON object");
        for (const auto& [key, value] : unknown.items()) {
            // Keeps an extra field from replacing one that was written above. Such fields end up
            // after the program's own.
            if (!is_known(key))
                root[key] = value;
        }
    }

    // The library checks the encoding of texts when it writes them, not when they are stored, so a
    // text that is not UTF-8 shows up here. A path can cause it, as file names on some systems are
    // arbitrary bytes.
    try {
        return root.dump(2) + "\n";
    } catch (const OrderedJson::type_error&) {
        throw Error("a text of the project (the recording's path, a coefficient, level or duration text or a "
                    "design name) is not valid UTF-8; rename the file or retype the text");
    }
}

void write_project(const std::filesystem::path& path, const Project& project)
{
    // The text is complete before the file is touched, so a project that is refused leaves an
    // existing file as it was.
    const std::string text = project_text(path, project);
    write_file_atomically(path, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace sorvane
