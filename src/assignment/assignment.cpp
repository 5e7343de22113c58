/*
 * Turns the bytes of a JSON assignment file into a checked Assignment, then picks one student's
 * numbers from it. read_assignment reads a bounded number of bytes and hands them to
 * parse_assignment, which checks the top-level fields and gives each criterion to read_criterion;
 * a table of rules says which fields and measures a kind allows. The first problem found ends the
 * reading with an error that names the field. The per-student part keeps no state: it hashes the
 * assignment id with the student id, so the same two ids give the same numbers on each run.
 */
#include "assignment/assignment.h"

#include "assignment/sha256.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "session/json_fields.h"
#include "session/project.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace sorvane {
namespace {

// The deepest valid file needs 6 levels: root, criteria list, criterion, band object, per_student
// list, [low, high] pair.
constexpr int max_nesting_depth = 16;

// One row per criterion kind, read by read_criterion to check an entry and by kind_key to name a
// kind. The views point at string literals, so they stay valid for the whole run.
struct KindRule {
    CriterionKind kind;
    std::string_view key;
    Measure default_measure;
    bool digital_or_analog;                  // else only the default measure
    std::vector<std::string_view> fields;    // besides id, kind, points, measure, description
};

// Built on the first call and shared after that. A new kind needs a row here, or its key is
// refused and kind_key answers "?"; it also needs a case in read_criterion's switch, or its limits
// are not stored. The order of the rows is the order in which the error for an unknown kind lists
// the keys.
const std::vector<KindRule>& kind_rules()
{
    static const std::vector<KindRule> rules{
        {CriterionKind::gain_at, "gain_at", Measure::digital, true, {"frequency_hz", "min_db", "max_db"}},
        {CriterionKind::passband_ripple, "passband_ripple", Measure::digital, true, {"band_hz", "max_db"}},
        {CriterionKind::stopband_attenuation, "stopband_attenuation", Measure::digital, true,
         {"band_hz", "passband_hz", "min_db"}},
        {CriterionKind::stable, "stable", Measure::digital, true, {}},
        {CriterionKind::order, "order", Measure::digital, true, {"max"}},
        {CriterionKind::overshoot, "overshoot", Measure::analog, false, {"max_percent"}},
        {CriterionKind::settling_time, "settling_time", Measure::analog, false, {"max_s"}},
        {CriterionKind::snr_improvement, "snr_improvement", Measure::sound, false, {"min_db"}},
        {CriterionKind::hum_reduction, "hum_reduction", Measure::sound, false, {"frequency_hz", "min_db"}},
    };
    return rules;
}

// Quotes each word and puts commas between them: id and kind become 'id', 'kind'. An empty list
// gives an empty string.
std::string join(const std::vector<std::string_view>& words)
{
    std::string out;
    for (const std::string_view word : words)
        out += (out.empty() ? "'" : ", '") + std::string(word) + "'";
    return out;
}

// %g keeps six significant digits, which suits messages: 0.5 stays "0.5" and 1234567 becomes
// "1.23457e+06". Use it for display and not for a value that must be read back exactly.
std::string number_words(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// The list of {"per_student": [...]}: 1 to max_per_student_choices entries
// of `what` ("number", "band"), `example` showing one.
const Json& per_student_list(const JsonFields& reader, const Json& value, const std::string& where,
                             const std::string& what, const std::string& example)
{
    reader.only_fields(value, {"per_student"}, where,
                       "a per-student " + what + " is {\"per_student\": " + example + "}");
    const Json& list = reader.require(value, "per_student", where + ".per_student");
    // A list with one entry is accepted. It gives one choice, so AssignmentNumber::per_student()
    // then answers false, just as for a plain number.
    if (!list.is_array() || list.empty() || list.size() > max_per_student_choices)
        reader.fail_field(where + ".per_student", "must be a list of 1 to " +
                                                      std::to_string(max_per_student_choices) + " " + what + "s");
    return list;
}

// A number, or {"per_student": [numbers]}; `check` says what a single
// value must satisfy (a problem to name, or nothing).
template <typename Check>
AssignmentNumber assignment_number(const JsonFields& reader, const Json& value, const std::string& where,
                                   Check&& check)
{
    // The text from `check` has to continue a sentence whose subject is "it": for -5 and
    // `positive` the message reads "is -5; it must be greater than 0".
    const auto checked = [&](double x, const std::string& at) {
        if (const std::optional<std::string> problem = check(x))
            reader.fail_field(at, "is " + number_words(x) + "; it " + *problem);
        return x;
    };
    // Both branches below leave at least one choice, since per_student_list refuses an empty list.
    // AssignmentNumber::value_for depends on that, as it takes the pick modulo the number of
    // choices.
    AssignmentNumber out;
    if (value.is_object()) {
        const Json& list = per_student_list(reader, value, where, "number", "[50, 60]");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".per_student[" + std::to_string(i) + "]";
            out.choices.push_back(checked(reader.number(list[i], at), at));
        }
        return out;
    }
    out.choices.push_back(checked(reader.number(value, where), where));
    return out;
}

// Used for limits in dB, where a negative value has a meaning.
std::optional<std::string> any_finite(double) { return std::nullopt; }
std::optional<std::string> positive(double x)
{
    // Asks whether the value is good and not whether it is bad, so a NaN, which fails each
    // comparison, would count as a problem too. The checks below are written the same way.
    if (x > 0.0)
        return std::nullopt;
    return std::string("must be greater than 0");
}
std::optional<std::string> not_negative(double x)
{
    if (x >= 0.0)
        return std::nullopt;
    return std::string("cannot be negative");
}
std::optional<std::string> whole_not_negative(double x)
{
    // 4 and 4.0 pass, 2.5 fails because its floor is 2, and the upper bound keeps the order in a
    // range that converts to an integer without loss.
    if (x >= 0.0 && x == std::floor(x) && x <= 1000.0)
        return std::nullopt;
    return std::string("must be a whole number from 0 to 1000");
}

// [lo, hi] with 0 <= lo < hi, or {"per_student": [[lo, hi], ...]}.
void read_band(const JsonFields& reader, const Json& value, const std::string& where,
               std::optional<AssignmentNumber>& low, std::optional<AssignmentNumber>& high)
{
    // Holds pointers into the parsed JSON, so that one band and a per-student list of bands run
    // through the same loop. `value` must stay alive until the loop is done.
    std::vector<const Json*> pairs;
    if (value.is_object()) {
        const Json& list = per_student_list(reader, value, where, "band", "[[40, 60], [50, 70]]");
        for (const Json& entry : list)
            pairs.push_back(&entry);
    } else {
        pairs.push_back(&value);
    }
    AssignmentNumber lows, highs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // A per-student list with a single band is still named with its index,
        // "band_hz.per_student[0]", since that is where the user finds it in the file.
        const std::string at = pairs.size() > 1 || value.is_object()
                                   ? where + ".per_student[" + std::to_string(i) + "]"
                                   : where;
        const Json& pair = *pairs[i];
        if (!pair.is_array() || pair.size() != 2)
            reader.fail_field(at, "must be a band of two frequencies in Hz, [low, high]");
        const double lo = reader.number(pair[0], at + "[0]");
        const double hi = reader.number(pair[1], at + "[1]");
        if (lo < 0.0)
            reader.fail_field(at, "starts at " + number_words(lo) + " Hz; a frequency cannot be negative");
        // Equal ends are refused as well: [50, 50] has no width.
        if (!(hi > lo))
            reader.fail_field(at, "must end above where it starts ([" + number_words(lo) + ", " +
                                      number_words(hi) + "])");
        // The two ends are pushed together, so both lists have the same length and one pick takes
        // both ends of the same band. With [[40, 60], [50, 70]] pick 1 gives 50 and 70, not a mix
        // such as 40 and 70.
        lows.choices.push_back(lo);
        highs.choices.push_back(hi);
    }
    low = std::move(lows);
    high = std::move(highs);
}

// Reads one entry of the criteria list. The steps build on each other: the id names the criterion
// in later messages, the kind selects the rule, the rule decides which fields and measures are
// allowed, and last the switch reads the limits of that kind.
Criterion read_criterion(const JsonFields& reader, const Json& entry, const std::string& where)
{
    if (!entry.is_object())
        reader.fail_field(where, "must be an object ({ ... })");
    Criterion criterion;
    criterion.id = reader.text(reader.require(entry, "id", where + ".id"), where + ".id");
    if (const auto problem = id_problem(criterion.id, "the criterion id"))
        reader.fail_field(where + ".id", *problem);
    // From here on messages name the criterion by its id, such as "criteria[notch].points", where
    // `where` could give only its position. The id has been checked by now, so no odd characters
    // get into the path.
    const std::string here = "criteria[" + criterion.id + "]";
    const std::string kind = reader.text(reader.require(entry, "kind", here + ".kind"), here + ".kind");
    const auto& rules = kind_rules();
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const KindRule& r) { return r.key == kind; });
    if (rule == rules.end()) {
        std::vector<std::string_view> keys;
        for (const KindRule& r : rules)
            keys.push_back(r.key);
        reader.fail_field(here + ".kind", "is \"" + kind + "\"; it must be one of " + join(keys));
    }
    criterion.kind = rule->kind;
    // The common fields plus those of the kind. An overshoot criterion with a 'min_db' therefore
    // fails here and does not pass with a limit that nothing reads.
    std::vector<std::string_view> allowed{"id", "kind", "points", "measure", "description"};
    allowed.insert(allowed.end(), rule->fields.begin(), rule->fields.end());
    reader.only_fields(entry, allowed, here, "a " + std::string(rule->key) + " criterion has the fields " + join(allowed));

    if (const Json* description = JsonFields::find(entry, "description"))
        criterion.description = reader.text(*description, here + ".description");
    criterion.points = reader.number(reader.require(entry, "points", here + ".points"), here + ".points");
    if (criterion.points < 0.0)
        reader.fail_field(here + ".points", "is " + number_words(criterion.points) + "; points cannot be negative");

    // The default holds unless the entry names a measure. A named one must first be a known word
    // and then fit the kind: gain_at takes "analog" but not "sound", while overshoot accepts
    // nothing but its own default, "analog".
    criterion.measure = rule->default_measure;
    if (const Json* measure = JsonFields::find(entry, "measure")) {
        const std::string text = reader.text(*measure, here + ".measure");
        if (text == "digital")
            criterion.measure = Measure::digital;
        else if (text == "analog")
            criterion.measure = Measure::analog;
        else if (text == "sound")
            criterion.measure = Measure::sound;
        else
            reader.fail_field(here + ".measure", "must be \"digital\", \"analog\" or \"sound\"");
        const bool fits = rule->digital_or_analog ? criterion.measure != Measure::sound
                                                  : criterion.measure == rule->default_measure;
        if (!fits)
            reader.fail_field(here + ".measure", "cannot be \"" + text + "\" for " + std::string(rule->key) +
                                                     (rule->digital_or_analog
                                                          ? "; it measures \"digital\" or \"analog\""
                                                          : "; it measures only \"" +
                                                                std::string(measure_key(rule->default_measure)) + "\""));
    }

    // Gives nothing when the key is absent, which leaves it to the caller to decide whether that
    // is an error; required_number below turns it into one.
    const auto number_field = [&](const char* key, auto check) -> std::optional<AssignmentNumber> {
        if (const Json* value = JsonFields::find(entry, key))
            return assignment_number(reader, *value, here + "." + key, check);
        return std::nullopt;
    };
    const auto required_number = [&](const char* key, auto check) {
        std::optional<AssignmentNumber> value = number_field(key, check);
        if (!value)
            reader.fail_field(here + "." + key, "is missing; " + std::string(rule->key) + " needs it");
        return *value;
    };

    switch (criterion.kind) {
    case CriterionKind::gain_at:
        criterion.frequency_hz = required_number("frequency_hz", positive);
        criterion.minimum = number_field("min_db", any_finite);
        criterion.maximum = number_field("max_db", any_finite);
        if (!criterion.minimum && !criterion.maximum)
            reader.fail(here + ": gain_at needs 'min_db', 'max_db' or both");
        // Compares the limits when each holds a single value. 3 over -3 is refused, while equal
        // limits pass, as one exact gain could still meet them.
        if (criterion.minimum && criterion.maximum && !criterion.minimum->per_student() &&
            !criterion.maximum->per_student() && criterion.minimum->choices[0] > criterion.maximum->choices[0])
            reader.fail(here + ": 'min_db' (" + number_words(criterion.minimum->choices[0]) +
                        ") is above 'max_db' (" + number_words(criterion.maximum->choices[0]) +
                        "); no gain could pass");
        break;
    case CriterionKind::passband_ripple:
        read_band(reader, reader.require(entry, "band_hz", here + ".band_hz"), here + ".band_hz",
                  criterion.band_low_hz, criterion.band_high_hz);
        criterion.maximum = required_number("max_db", not_negative);
        break;
    case CriterionKind::stopband_attenuation:
        read_band(reader, reader.require(entry, "band_hz", here + ".band_hz"), here + ".band_hz",
                  criterion.band_low_hz, criterion.band_high_hz);
        // Without this field both passband ends stay empty, and resolve_criteria passes them on as
        // absent and not as 0 Hz.
        if (const Json* passband = JsonFields::find(entry, "passband_hz"))
            read_band(reader, *passband, here + ".passband_hz", criterion.passband_low_hz,
                      criterion.passband_high_hz);
        criterion.minimum = required_number("min_db", any_finite);
        break;
    // Nothing to read: the rule for this kind lists no fields of its own, so a limit given here
    // has already been refused.
    case CriterionKind::stable: break;
    case CriterionKind::order: criterion.maximum = required_number("max", whole_not_negative); break;
    case CriterionKind::overshoot: criterion.maximum = required_number("max_percent", not_negative); break;
    case CriterionKind::settling_time: criterion.maximum = required_number("max_s", positive); break;
    case CriterionKind::snr_improvement: criterion.minimum = required_number("min_db", any_finite); break;
    case CriterionKind::hum_reduction:
        criterion.frequency_hz = required_number("frequency_hz", positive);
        criterion.minimum = required_number("min_db", any_finite);
        break;
    }
    return criterion;
}

// Reads the whole file, or throws an Error that starts with `file_name`. The size is tested before
// anything is read, so a huge file costs no memory.
std::string read_bounded(const std::filesystem::path& path, const std::string& file_name)
{
    RegularFile file(path);
    if (!file.is_open())
        throw Error(file_name + ": " + file.problem_text() + "; choose the assignment's .json file");
    const auto too_large = [&] {
        return Error(file_name + ": larger than " + std::to_string(max_assignment_file_bytes / 1024) +
                     " KiB, far more than any assignment needs; is it an assignment file?");
    };
    if (file.size_bytes() > max_assignment_file_bytes)
        throw too_large();
    std::string bytes;
    try {
        bytes = file.read_up_to(max_assignment_file_bytes);
    } catch (const Error& e) {
        // Puts the file's name in front, so that a read failure looks like the other messages of
        // this function.
        throw Error(file_name + ": " + e.what());
    }
    // Tested again on the bytes that arrived, because a file can grow between asking for its size
    // and reading it.
    if (bytes.size() > max_assignment_file_bytes)
        throw too_large();
    return bytes;
}

}  // namespace

// Goes through the same table that read_criterion searches, so the key given here is the one the
// file uses.
std::string_view kind_key(CriterionKind kind)
{
    for (const KindRule& rule : kind_rules()) {
        if (rule.kind == kind)
            return rule.key;
    }
    return "?";
}

std::string_view measure_key(Measure measure)
{
    switch (measure) {
    case Measure::digital: return "digital";
    case Measure::analog: return "analog";
    case Measure::sound: return "sound";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch,
    // compilers that check enum switches can point out a measure added later.
    return "?";
}

// Returns the first problem found, as a sentence that begins with `what`, or nothing for a valid
// id. The limit counts bytes: 64 pass, 65 do not.
std::optional<std::string> id_problem(std::string_view id, std::string_view what)
{
    if (id.empty())
        return std::string(what) + " is empty";
    if (id.size() > max_id_bytes)
        return std::string(what) + " is longer than " + std::to_string(max_id_bytes) + " characters";
    for (const char c : id) {
        // Plain ranges do not depend on the locale as std::isalnum does. The bytes of a non-ASCII
        // letter such as "é" match none of them, so such an id is refused.
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == '-';
        if (!fits)
            return std::string(what) + " may hold only letters, digits, '.', '_' and '-'";
    }
    return std::nullopt;
}

// Checks the fields in a fixed order and stops at the first problem, so a returned Assignment has
// passed every check below. The path is used for its name and folder; whether the recording exists
// is not looked at here.
Assignment parse_assignment(const std::string& bytes, const std::filesystem::path& path)
{
    const std::string file_name = path.filename().string();
    const JsonFields reader(file_name, "assignment");
    const JsonLimits limits{max_nesting_depth,
                            {{"criteria", max_criteria,
                              "holds more than " + std::to_string(max_criteria) + " criteria; at most " +
                                  std::to_string(max_criteria) + " are read"}},
                            " (beyond about 1e308); every limit must be a finite number"};
    const Json root = reader.parse(bytes, limits);
    if (!root.is_object())
        reader.fail("not a Sorvane assignment (the file holds no JSON object)");
    reader.only_fields(root, {"version", "id", "title", "text", "recording", "recording_sha256", "noise", "criteria"},
                       "", "an assignment has the fields 'version', 'id', 'title', 'text', 'recording', "
                           "'recording_sha256', 'noise' and 'criteria'");

    Assignment assignment;
    // A relative path is completed with the current directory. The clean-up of "." and ".." works
    // on the text alone, so symbolic links are not followed. This has to come before the recording
    // is resolved against the folder.
    assignment.path = std::filesystem::absolute(path).lexically_normal();
    // Taken over the raw bytes and not the parsed values, so even a changed space or line break
    // gives a different hash.
    assignment.sha256 = sha256_hex(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));

    const Json* version = JsonFields::find(root, "version");
    if (!version)
        reader.fail("not a Sorvane assignment (it has no field 'version')");
    // -1, 1.0 and "1" are not unsigned JSON integers and fail the first test; 0 fails the second.
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() < 1)
        reader.fail_field("version", "must be a whole number of 1 or more");
    // Compared in 64 bits before the cast to int: 4294967297 could otherwise shrink to 1 and pass
    // for a version this program reads.
    if (version->get<std::uint64_t>() > static_cast<std::uint64_t>(assignment_format_version))
        reader.fail("made for a newer Sorvane (version " + std::to_string(version->get<std::uint64_t>()) +
                    "; this one reads up to " + std::to_string(assignment_format_version) + ")");
    assignment.format_version = static_cast<int>(version->get<std::uint64_t>());

    assignment.id = reader.text(reader.require(root, "id", "id"), "id");
    if (const auto problem = id_problem(assignment.id, "the assignment id"))
        reader.fail_field("id", *problem);
    assignment.title = reader.text(reader.require(root, "title", "title"), "title");
    assignment.text = reader.text(reader.require(root, "text", "text"), "text");

    assignment.recording_text = reader.text(reader.require(root, "recording", "recording"), "recording");
    const std::string& recording = assignment.recording_text;
    if (recording.empty())
        reader.fail_field("recording", "is empty; name the recording's file, relative to the assignment");
    if (recording.find('\0') != std::string::npos)
        reader.fail_field("recording", "must not contain a NUL character");
    const std::filesystem::path stored(recording);
    // On Windows "C:take1.wav" and "\take1.wav" are not absolute, yet they leave the assignment's
    // folder; the root name and root directory tests catch them.
    if (stored.is_absolute() || stored.has_root_name() || stored.has_root_directory())
        reader.fail_field("recording", "is an absolute path; give it relative to the assignment's folder");
    // Compares whole path parts, so a file called "take..1.wav" is fine. "sub/../take1.wav" is
    // refused although it would end up inside the folder.
    for (const auto& part : stored) {
        if (part == "..")
            reader.fail_field("recording", "climbs out of the assignment's folder with '..'; keep the recording "
                                           "in the assignment's folder or below it");
    }
    // With the assignment at /course/hum.json, "audio/./take1.wav" becomes
    // /course/audio/take1.wav.
    assignment.recording_path = (assignment.path.parent_path() / stored).lexically_normal();
    if (const Json* hash = JsonFields::find(root, "recording_sha256")) {
        std::string text = reader.text(*hash, "recording_sha256");
        if (!is_sha256_hex(text))
            reader.fail_field("recording_sha256", "must be 64 hexadecimal digits (sha256sum prints them)");
        // Turns A to F into a to f and leaves the rest, so that a hash written in capitals
        // compares equal to the same one in lower case.
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        });
        assignment.recording_sha256 = text;
    }

    if (const Json* noise = JsonFields::find(root, "noise")) {
        if (!noise->is_object())
            reader.fail_field("noise", "must be an object ({ ... })");
        reader.only_fields(*noise, {"mode", "level_db", "seed"}, "noise",
                           "noise has the fields 'mode', 'level_db' and 'seed'");
        AssignmentNoise parsed;
        const std::string mode = reader.text(reader.require(*noise, "mode", "noise.mode"), "noise.mode");
        if (mode == "snr")
            parsed.settings.mode = NoiseMode::snr;
        else if (mode == "amplitude")
            parsed.settings.mode = NoiseMode::amplitude;
        else
            reader.fail_field("noise.mode", "must be \"snr\" or \"amplitude\"");
        parsed.settings.level_db = reader.number(reader.require(*noise, "level_db", "noise.level_db"), "noise.level_db");
        const Json& seed = reader.require(*noise, "seed", "noise.seed");
        // A number is stored, 0 included. For "per-student" the seed stays empty, which is the
        // sign for noise_seed_for to derive one; any other value, such as -1 or 5.0, is an error.
        if (seed.is_number_unsigned())
            parsed.seed = seed.get<std::uint64_t>();
        else if (!(seed.is_string() && seed.get<std::string>() == "per-student"))
            reader.fail_field("noise.seed", "must be a whole number from 0 to 18446744073709551615 or \"per-student\"");
        assignment.noise = parsed;
    }

    const Json& criteria = reader.require(root, "criteria", "criteria");
    if (!criteria.is_array() || criteria.empty())
        reader.fail_field("criteria", "must be a list of at least one criterion");
    // Ids seen so far. insert reports false for one that is already there; "Hum" and "hum" count
    // as different.
    std::set<std::string> ids;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        Criterion criterion = read_criterion(reader, criteria[i], "criteria[" + std::to_string(i) + "]");
        if (!ids.insert(criterion.id).second)
            reader.fail_field("criteria[" + std::to_string(i) + "].id",
                              "is \"" + criterion.id + "\", the id of an earlier criterion; ids must differ");
        assignment.criteria.push_back(std::move(criterion));
    }
    return assignment;
}

Assignment read_assignment(const std::filesystem::path& path)
{
    const std::string file_name = path.filename().string();
    return parse_assignment(read_bounded(path, file_name), path);
}

// The line break keeps the two ids apart: without it "hw1" with "2a" and "hw12" with "a" would
// hash the same text. A valid id cannot contain one, see id_problem. A change to this key gives
// students other numbers than before.
std::uint64_t student_pick(const Assignment& assignment, std::string_view student_id)
{
    const std::string key = assignment.id + "\n" + std::string(student_id);
    return fnv1a_64(std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
}

// A fixed seed is the same for each student. Otherwise the "noise" line in front makes this key
// differ from student_pick's, so the seed is not simply the pick used for the limits.
std::uint64_t noise_seed_for(const Assignment& assignment, std::string_view student_id)
{
    if (assignment.noise && assignment.noise->seed)
        return *assignment.noise->seed;
    const std::string key = "noise\n" + assignment.id + "\n" + std::string(student_id);
    return fnv1a_64(std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
}

std::vector<ResolvedCriterion> resolve_criteria(const Assignment& assignment, std::string_view student_id)
{
    // One pick serves all lists, and value_for reduces it to each list's length. Pick 7 takes
    // entry 1 of a list of two and entry 1 of a list of three; a single value is entry 0 for any
    // pick.
    const std::size_t pick = static_cast<std::size_t>(student_pick(assignment, student_id));
    const auto value = [pick](const std::optional<AssignmentNumber>& number) -> std::optional<double> {
        if (!number)
            return std::nullopt;
        return number->value_for(pick);
    };
    std::vector<ResolvedCriterion> out;
    for (const Criterion& c : assignment.criteria) {
        ResolvedCriterion r;
        r.id = c.id;
        r.description = c.description;
        r.kind = c.kind;
        r.measure = c.measure;
        r.points = c.points;
        // 0 stands for a number the criterion does not have. Code that uses these three fields
        // must go by `kind`, while the passband and the limits below stay optional, so an absent
        // limit differs from a limit of 0.
        r.frequency_hz = value(c.frequency_hz).value_or(0.0);
        r.band_low_hz = value(c.band_low_hz).value_or(0.0);
        r.band_high_hz = value(c.band_high_hz).value_or(0.0);
        r.passband_low_hz = value(c.passband_low_hz);
        r.passband_high_hz = value(c.passband_high_hz);
        r.minimum = value(c.minimum);
        r.maximum = value(c.maximum);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace sorvane
