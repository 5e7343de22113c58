/*
 * Tests the SHA-256 code and the reader that turns an assignment's JSON text into criteria, noise
 * settings and a recording path. One test reads a full assignment and follows it on to the numbers
 * and noise seeds that single students get. The refusals are a table: each row holds a faulty text
 * and a part of the message that parse_assignment() has to throw. Most texts are built by
 * with_criteria(), which supplies the valid fields around the part a case is about.
 */
#include "assignment/assignment.h"
#include "assignment/sha256.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane {
namespace {

// `criteria` is the inside of the JSON array, so an empty string gives an empty list. `extra` goes
// in front of the "criteria" field and therefore has to end with its own comma.
std::string with_criteria(const std::string& criteria, const std::string& extra = {})
{
    return R"({"version": 1, "id": "hum-1", "title": "Hum", "text": "Remove it.", "recording": "hum.wav", )" + extra +
           R"("criteria": [)" + criteria + "]}";
}

// ---- SHA-256 -----------------------------------------------------------------

struct ShaCase {
    std::string input;
    const char* hex;
};

// The 56-byte message is the interesting length: with the padding byte and the 8-byte length it
// makes 65 bytes, one more than a block, so the padding needs a second block.
TEST(Sha256, KnownAnswersAndPiecewiseFeeding)
{
    // FIPS 180-4 examples, and a message that ends across the 56-byte edge.
    const std::vector<ShaCase> cases{
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const ShaCase& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.input.data());
        EXPECT_EQ(sha256_hex(std::span(bytes, c.input.size())), c.hex) << c.input.size() << " bytes";
        Sha256 piecewise;
        // 37 does not divide the 64-byte block, so pieces straddle block borders: the second one
        // covers bytes 37 to 73. The million bytes end in a piece of a single byte, after 27027
        // full ones. For the empty message the loop never runs, and the digest is taken without
        // any update().
        for (std::size_t at = 0; at < c.input.size(); at += 37)
            piecewise.update(std::span(bytes + at, std::min<std::size_t>(37, c.input.size() - at)));
        EXPECT_EQ(piecewise.hex_digest(), c.hex) << "in pieces, " << c.input.size() << " bytes";
    }
    EXPECT_TRUE(is_sha256_hex(cases[1].hex));
    // Hexadecimal digits only, but 8 of them instead of 64.
    EXPECT_FALSE(is_sha256_hex("ba7816bf"));
}

// ---- reading -----------------------------------------------------------------

TEST(AssignmentReader, ReadsEveryFieldAndPicksPerStudentNumbersTogether)
{
    // "notch" and "hum" carry the same per_student list, so that their picks can be compared. Only
    // "flat" names its measure; the others get the one that belongs to their kind.
    const std::string text = with_criteria(
        R"({"id": "notch", "kind": "gain_at", "frequency_hz": {"per_student": [50, 60]}, "max_db": -20, "points": 3},
           {"id": "hum", "kind": "hum_reduction", "frequency_hz": {"per_student": [50, 60]}, "min_db": 20, "points": 2},
           {"id": "flat", "kind": "passband_ripple", "band_hz": [250, 400], "max_db": 1, "points": 1, "measure": "analog"},
           {"id": "stop", "kind": "stopband_attenuation", "band_hz": [2000, 4000], "passband_hz": [0, 100], "min_db": 30, "points": 1},
           {"id": "ok", "kind": "stable", "points": 0},
           {"id": "small", "kind": "order", "max": 4, "points": 1},
           {"id": "os", "kind": "overshoot", "max_percent": 5, "points": 1},
           {"id": "ts", "kind": "settling_time", "max_s": 0.5, "points": 1},
           {"id": "snr", "kind": "snr_improvement", "min_db": -3, "points": 1})",
        R"("recording_sha256": "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
           "noise": {"mode": "amplitude", "level_db": -40, "seed": "per-student"}, )");
    const Assignment a = parse_assignment(text, "/course/task1/hum.json");
    EXPECT_EQ(a.id, "hum-1");
    // The recording is looked for beside the assignment file, not in the working directory.
    EXPECT_EQ(a.recording_path, "/course/task1/hum.wav");
    // The hash was given in capitals and is kept in small letters, so that it can be compared with
    // sha256_hex() as text.
    EXPECT_EQ(*a.recording_sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(a.noise);
    EXPECT_EQ(a.noise->settings.mode, NoiseMode::amplitude);
    // "per-student" leaves the fixed seed empty; the seed then comes from noise_seed_for().
    EXPECT_FALSE(a.noise->seed);
    ASSERT_EQ(a.criteria.size(), 9u);
    EXPECT_EQ(a.criteria[2].measure, Measure::analog);
    EXPECT_EQ(a.criteria[1].measure, Measure::sound);
    EXPECT_EQ(a.criteria[6].measure, Measure::analog);
    EXPECT_EQ(a.criteria[0].measure, Measure::digital);
    EXPECT_EQ(a.sha256.size(), 64u);

    // Both lists pick the same place for a student, and the students are
    // spread over both hum frequencies.
    int fifty = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string student = "s" + std::to_string(i);
        const std::vector<ResolvedCriterion> r = resolve_criteria(a, student);
        EXPECT_EQ(r[0].frequency_hz, r[1].frequency_hz) << student;
        // Adds 1 when the student got 50 Hz, the first place of the list.
        fifty += r[0].frequency_hz == 50.0;
        // The same student has to get the same noise every time, and "s3" another one than "xs3".
        EXPECT_EQ(noise_seed_for(a, student), noise_seed_for(a, student));
        EXPECT_NE(noise_seed_for(a, student), noise_seed_for(a, "x" + student));
    }
    // An even spread would give about 20 of the 40; anything from 6 to 34 passes. The student
    // names are fixed, so the count does not change from run to run.
    EXPECT_GT(fifty, 5);
    EXPECT_LT(fifty, 35);
}

struct BadAssignment {
    // Becomes part of the test's name, so it has to be unique and may hold only letters, digits
    // and underscores.
    const char* name;
    std::string text;
    const char* reason;   // a part of the message
};

class AssignmentRefused : public ::testing::TestWithParam<BadAssignment> {};

TEST_P(AssignmentRefused, WithItsReason)
{
    const BadAssignment& c = GetParam();
    try {
        (void)parse_assignment(c.text, "/course/a.json");
        // Reached only when the text was read without an error, which is the failure here.
        FAIL() << "read: " << c.text;
    } catch (const Error& e) {
        const std::string message = e.what();
        // Messages start with the file's name alone, without the folder "/course/".
        EXPECT_TRUE(message.starts_with("a.json: ")) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// A valid criterion for the rows whose fault lies elsewhere, so that nothing else can be the
// reason for the refusal. It has to stand above the table, because objects of one file are
// initialised in order.
const std::string gain = R"({"id": "g", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 1})";

// Each row should have one fault, so that the expected reason is the one reported. "newer" lacks
// the other fields too, yet the version has to be what is named. 1e400 lies beyond the largest
// double, about 1.8e308. "x/../../s.wav" goes down one folder and up two, so it ends outside the
// assignment's folder. per_student[1] counts from zero and is the -60. "max_dB" has to be reported
// as unknown, not passed over as if no limit had been given.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignmentRefused,
    ::testing::Values(
        BadAssignment{"empty", "  ", "empty"},
        BadAssignment{"not_json", "{\"version\": 1,", "ends too early"},
        BadAssignment{"newer", R"({"version": 2})", "newer Sorvane (version 2"},
        BadAssignment{"huge_number",
                      with_criteria(R"({"id": "g", "kind": "gain_at", "frequency_hz": 50, "max_db": 1e400, "points": 1})"),
                      "too large"},
        BadAssignment{"absolute_recording",
                      R"({"version": 1, "id": "a", "title": "", "text": "", "recording": "/etc/passwd", "criteria": [)" + gain + "]}",
                      "absolute path"},
        BadAssignment{"climbing_recording",
                      R"({"version": 1, "id": "a", "title": "", "text": "", "recording": "x/../../s.wav", "criteria": [)" + gain + "]}",
                      "climbs out"},
        BadAssignment{"negative_points",
                      with_criteria(R"({"id": "g", "kind": "stable", "points": -2})"), "points cannot be negative"},
        BadAssignment{"negative_frequency",
                      with_criteria(R"({"id": "g", "kind": "gain_at", "frequency_hz": -50, "max_db": -20, "points": 1})"),
                      "must be greater than 0"},
        BadAssignment{"negative_in_list",
                      with_criteria(R"({"id": "g", "kind": "hum_reduction", "frequency_hz": {"per_student": [50, -60]}, "min_db": 20, "points": 1})"),
                      "per_student[1]' is -60"},
        BadAssignment{"negative_ripple",
                      with_criteria(R"({"id": "g", "kind": "passband_ripple", "band_hz": [10, 20], "max_db": -1, "points": 1})"),
                      "cannot be negative"},
        BadAssignment{"fractional_order",
                      with_criteria(R"({"id": "g", "kind": "order", "max": 2.5, "points": 1})"), "whole number"},
        BadAssignment{"band_backwards",
                      with_criteria(R"({"id": "g", "kind": "passband_ripple", "band_hz": [400, 250], "max_db": 1, "points": 1})"),
                      "must end above"},
        BadAssignment{"misspelt_limit",
                      with_criteria(R"({"id": "g", "kind": "gain_at", "frequency_hz": 50, "max_dB": -20, "points": 1})"),
                      "unknown field 'criteria[g].max_dB'"},
        BadAssignment{"no_limit",
                      with_criteria(R"({"id": "g", "kind": "gain_at", "frequency_hz": 50, "points": 1})"),
                      "needs 'min_db', 'max_db' or both"},
        BadAssignment{"min_above_max",
                      with_criteria(R"({"id": "g", "kind": "gain_at", "frequency_hz": 50, "min_db": -1, "max_db": -3, "points": 1})"),
                      "no gain could pass"},
        BadAssignment{"sound_measure_for_h",
                      with_criteria(R"({"id": "g", "kind": "overshoot", "max_percent": 5, "points": 1, "measure": "sound"})"),
                      "measures only \"analog\""},
        BadAssignment{"unknown_kind", with_criteria(R"({"id": "g", "kind": "loudness", "points": 1})"), "must be one of"},
        BadAssignment{"duplicate_id", with_criteria(gain + "," + gain), "ids must differ"},
        BadAssignment{"bad_id", with_criteria(R"({"id": "a,b", "kind": "stable", "points": 1})"), "only letters"},
        BadAssignment{"no_criteria", with_criteria(""), "at least one criterion"},
        BadAssignment{"bad_seed", with_criteria(gain, R"("noise": {"mode": "snr", "level_db": 20, "seed": -1}, )"),
                      "per-student"},
        BadAssignment{"bad_hash", with_criteria(gain, R"("recording_sha256": "abc", )"), "64 hexadecimal"},
        BadAssignment{"deep", std::string(100, '[') + std::string(100, ']'), "nested"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace sorvane
