/*
 * Checks an assignment's recording once, then measures hand-ins against the assignment's criteria
 * and gathers what is wrong with each one as text. The Grader constructor keeps either the
 * verified recording or the reason it cannot be used, and the grading methods only read that
 * state. A hand-in goes from bytes to a parsed project to grade_project, which turns away what
 * cannot be graded, notes mismatches, parses the design and runs the filter only when a criterion
 * measures sound. Buffers move out of the caller's scratch and back into it along the way.
 * Duplicate students can only be found afterwards, over the finished rows.
 */
#include "assignment/grading.h"

#include "assignment/sha256.h"
#include "base/error.h"
#include "base/regular_file.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "media/noise.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <random>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

std::string noise_words(const NoiseSettings& settings, std::optional<std::uint64_t> seed)
{
    char level[40];
    // A very large level needs more characters than the array holds; snprintf then cuts the text
    // at 39 characters instead of writing past the end.
    std::snprintf(level, sizeof level, "%.1f", settings.level_db);
    std::string out = settings.mode == NoiseMode::snr ? std::string("SNR ") + level + " dB"
                                                      : std::string("level ") + level + " dB";
    if (seed)
        out += ", seed " + std::to_string(*seed);
    return out;
}

// Whether `inner`, made canonical, lies inside the folder `outer`.
bool inside(const fs::path& outer, const fs::path& inner)
{
    // Compares whole components, not text, so "/a/bc" is not inside "/a/b", while "/a/b/x.wav"
    // matches "/", "a" and "b" and is. Nothing is resolved here: a ".." left in `inner` would pass
    // as an ordinary component, so both paths must be canonical already.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

std::string read_hand_in_bytes(const fs::path& path)
{
    const std::string name = path.filename().string();
    RegularFile file(path);
    if (!file.is_open())
        throw Error(name + ": " + file.problem_text() + ", not a hand-in");
    if (file.size_bytes() > max_project_file_bytes)
        throw Error(name + ": larger than " + std::to_string(max_project_file_bytes / 1024) +
                    " KiB, far more than any hand-in needs; it is not a Sorvane project");
    // The size is tested a second time on the bytes actually returned, because the first test went
    // by what the file reported before it was read.
    std::string bytes = file.read_up_to(max_project_file_bytes);
    if (bytes.size() > max_project_file_bytes)
        throw Error(name + ": larger than " + std::to_string(max_project_file_bytes / 1024) +
                    " KiB, far more than any hand-in needs; it is not a Sorvane project");
    return bytes;
}

// Without a student the id stays empty and flag_duplicate_students passes over the row. With one,
// the row still counts as a duplicate although it failed.
GradedHandIn failed(const fs::path& path, std::string problem, std::string student = {})
{
    GradedHandIn out;
    out.file = path;
    out.student_id = std::move(student);
    out.status = GradeStatus::failed;
    out.problems.push_back(std::move(problem));
    return out;
}

// Every criterion failed for the same reason (a design that cannot be
// applied).
Checklist all_failed(const std::vector<ResolvedCriterion>& criteria, const std::string& reason)
{
    Checklist checklist;
    for (const ResolvedCriterion& c : criteria) {
        CriterionResult r;
        r.criterion = c;
        r.note = reason;
        // The points still count as possible, so a design that cannot be applied is scored out of
        // the full total and not out of nothing.
        checklist.possible_points += c.points;
        checklist.results.push_back(std::move(r));
    }
    return checklist;
}

}  // namespace

std::string_view status_key(GradeStatus status)
{
    switch (status) {
    case GradeStatus::graded: return "graded";
    case GradeStatus::flagged: return "flagged";
    case GradeStatus::failed: return "failed";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new status is left out.
    return "failed";
}

AssignmentRecording open_assignment_recording(const Assignment& assignment)
{
    const std::string name = assignment.recording_text;
    std::error_code ec;
    const fs::path folder = fs::canonical(assignment.path.parent_path(), ec);
    if (ec)
        throw Error("the assignment's folder cannot be read: " + ec.message());
    // Unlike canonical, weakly_canonical accepts a path whose last parts do not exist. A missing
    // recording therefore gets past this step and is reported below, with the advice on where to
    // put it.
    const fs::path target = fs::weakly_canonical(assignment.recording_path, ec);
    if (ec)
        throw Error("the recording '" + name + "' cannot be found: " + ec.message());
    if (!inside(folder, target))
        throw Error("the recording '" + name + "' leads outside the assignment's folder (through a symbolic "
                    "link); copy the recording into the folder");

    RegularFile file(target);
    if (!file.is_open())
        throw Error("the recording '" + name + "' " + file.problem_text() +
                    "; put the recording next to the assignment file");
    if (file.size_bytes() > max_recording_bytes)
        throw Error("the recording '" + name + "' is larger than " + std::to_string(max_recording_bytes >> 20) +
                    " MiB; use a shorter recording");
    AssignmentRecording recording;
    Sha256 sha;
    recording.check.fnv1a_64 = fnv1a_64_basis;
    // A chunk no larger than the file (and one byte to see its end), so
    // that a short recording costs no megabyte of cleared memory.
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uintmax_t>(file.size_bytes() + 1, 1 << 20)));
    for (;;) {
        const std::size_t got = file.read(chunk);
        const std::span bytes(reinterpret_cast<const unsigned char*>(chunk.data()), got);
        sha.update(bytes);
        // Each result is the starting value for the next chunk, so the final hash does not depend
        // on where the chunks were cut.
        recording.check.fnv1a_64 = fnv1a_64(bytes, recording.check.fnv1a_64);
        recording.check.size_bytes += got;
        // Counted again while reading, since the file may grow after its size was tested. The
        // shift in the message turns bytes into MiB: 1 << 30 becomes 1024.
        if (recording.check.size_bytes > max_recording_bytes)
            throw Error("the recording '" + name + "' is larger than " +
                        std::to_string(max_recording_bytes >> 20) + " MiB; use a shorter recording");
        // Relies on read filling the chunk unless the file ends. A 100-byte file gets a 101-byte
        // chunk, so the first read returns 100 and the loop stops. A file of exactly 1 MiB fills
        // its chunk once and stops on the second read, which returns 0.
        if (got < chunk.size())
            break;
    }
    recording.sha256 = sha.hex_digest();
    // Tested before decoding, so that a replaced file is reported as replaced and not as bad
    // audio. The texts are compared character by character and hex_digest writes lower case, so
    // the assignment's value must be lower case here too.
    if (assignment.recording_sha256 && *assignment.recording_sha256 != recording.sha256)
        throw Error("the recording '" + name + "' does not match the assignment's recording_sha256 (it hashes to " +
                    recording.sha256 + "); it has been changed or replaced; put back the recording the "
                    "assignment was written for");
    // Only Error is reworded with the recording's name; running out of memory passes through to
    // the Grader constructor, which has its own message for it.
    try {
        recording.audio = load_audio(target);
    } catch (const Error& e) {
        throw Error("the recording '" + name + "' cannot be loaded: " + e.what());
    }
    // Measured once on the clean samples and handed to add_noise for every student, so nobody's
    // noise is set against a different reference.
    recording.clean_power = mean_power(*recording.audio.samples);
    return recording;
}

SampleBuffer student_working_signal(const Assignment& assignment, const AssignmentRecording& recording,
                                    std::string_view student_id)
{
    if (!assignment.noise)
        return recording.audio.samples;
    // The generator is made anew from the seed on each call, so the noise depends on the
    // assignment and the student and not on how many signals were drawn before.
    std::mt19937_64 rng(noise_seed_for(assignment, student_id));
    NoiseResult noisy = add_noise(*recording.audio.samples, recording.clean_power, assignment.noise->settings, rng);
    return make_buffer(std::move(noisy.samples));
}

Grader::Grader(Assignment assignment) : assignment_(std::move(assignment))
{
    try {
        recording_ = open_assignment_recording(assignment_);
        // With no noise or a fixed seed one signal serves everybody, so the empty student id does
        // no harm. Otherwise shared_working_ stays null, which tells grade_project to draw the
        // student's own.
        if (!assignment_.noise || assignment_.noise->seed)
            shared_working_ = student_working_signal(assignment_, *recording_, {});
    } catch (const Error& e) {
        // The recording may already be stored when making the shared signal throws. Without the
        // reset, grade_project would take it as usable and find no working signal.
        recording_.reset();
        recording_problem_ = e.what();
    } catch (const std::bad_alloc&) {
        recording_.reset();
        recording_problem_ = "not enough memory for the assignment's recording";
    }
}

GradedHandIn Grader::grade(const fs::path& path) const
{
    // This scratch is freed on return; a loop over many hand-ins should pass its own to the other
    // overload.
    GradingScratch scratch;
    return grade(path, scratch);
}

GradedHandIn Grader::grade(const fs::path& path, GradingScratch& scratch) const
{
    Project project;
    try {
        project = parse_project(read_hand_in_bytes(path), path);
    } catch (const Error& e) {
        return failed(path, std::string("cannot be read: ") + e.what());
    } catch (const std::bad_alloc&) {
        return failed(path, "cannot be read: not enough memory");
    }
    return grade_project(project, path, scratch);
}

GradedHandIn Grader::grade_project(const Project& project, const fs::path& path) const
{
    GradingScratch scratch;
    return grade_project(project, path, scratch);
}

GradedHandIn Grader::grade_project(const Project& project, const fs::path& path, GradingScratch& scratch) const
{
    // The early returns test the hand-in before the grader's recording, so a hand-in for another
    // assignment is reported as that even when this recording cannot be used.
    if (!project.hand_in)
        return failed(path, "not a hand-in: the project names no assignment and no student (hand it in with "
                            "\"Hand in\" in the window or 'sorvane-cli apply … --assignment A --student ID')");
    const HandIn& hand_in = *project.hand_in;
    if (const auto problem = id_problem(hand_in.student_id, "the student id"))
        return failed(path, "the hand-in's student id is not valid: " + *problem, hand_in.student_id);
    if (hand_in.assignment_id != assignment_.id)
        return failed(path, "made for the assignment '" + hand_in.assignment_id + "', not for '" + assignment_.id + "'",
                      hand_in.student_id);
    if (!recording_)
        return failed(path, "the assignment cannot be graded: " + recording_problem_, hand_in.student_id);

    // The status starts as failed, so every return from here on has to set it.
    GradedHandIn out;
    out.file = path;
    out.student_id = hand_in.student_id;
    out.recording = assignment_.recording_text;
    out.recording_sha256 = recording_->sha256;
    if (assignment_.noise) {
        out.noise = assignment_.noise->settings;
        out.noise_seed = noise_seed_for(assignment_, hand_in.student_id);
    }
    if (hand_in.assignment_sha256 != assignment_.sha256)
        out.problems.push_back("made for another version of the assignment '" + assignment_.id +
                               "' (the assignment file has changed since); graded against this one");

    const std::string recording_name = fs::path(assignment_.recording_text).filename().string();
    if (project.recording_path.empty()) {
        out.problems.push_back("the hand-in names no recording; graded with the assignment's '" + recording_name + "'");
    } else {
        const std::string used = project.recording_path.filename().string();
        // The stored size and hash decide when the project has them, so a renamed copy of the
        // right recording is accepted. Without them only the file names can be compared.
        const bool same = project.recording_check ? *project.recording_check == recording_->check
                                                  : used == recording_name;
        if (!same)
            out.problems.push_back("made with the recording '" + used + "', not the assignment's '" +
                                   recording_name + "'; graded with the assignment's");
    }

    // Made optional so that one comparison covers noise on one side only, other settings and
    // another seed. The comparison is exact while noise_words rounds: 10.01 and 10.04 dB differ
    // here, yet both read "10.0 dB" in the message.
    const std::optional<ProjectNoise> expected =
        assignment_.noise ? std::optional<ProjectNoise>(ProjectNoise{assignment_.noise->settings, out.noise_seed})
                          : std::nullopt;
    if (project.noise != expected) {
        const std::string theirs =
            project.noise ? noise_words(project.noise->settings, project.noise->seed) : std::string("none");
        const std::string ours = expected ? noise_words(expected->settings, expected->seed) : std::string("none");
        out.problems.push_back("the hand-in's noise (" + theirs + ") is not the assignment's (" + ours +
                               "); graded with the assignment's");
    }
    if (!project.applied_design)
        out.problems.push_back("the design was not applied when it was handed in; graded as typed");
    // The design the hand-in's results were made with; the texts in the
    // boxes when none was applied.
    const FilterDesign& graded = project.applied_design ? *project.applied_design : project.design;

    // Resolved before the design is parsed, because all_failed needs the list when parsing throws.
    const std::vector<ResolvedCriterion> criteria = resolve_criteria(assignment_, hand_in.student_id);
    const int rate = recording_->audio.sample_rate;
    DesignUnderTest design;
    design.sample_rate = rate;
    try {
        design.filter = AnalogFilter{parse_coefficients(graded.numerator_text),
                                     parse_coefficients(graded.denominator_text)};
        // Thrown into the handler just below, so it ends like a text that cannot be parsed:
        // flagged, with every criterion given the same note.
        if (denominator_all_zero(design.filter))
            throw Error("Denominator cannot be all zeros");
        design.design_freq_hz = parse_design_frequency(graded.design_freq_text, rate);
    } catch (const Error& e) {
        out.problems.push_back(std::string("the design cannot be applied: ") + e.what());
        out.checklist = all_failed(criteria, std::string("the design cannot be applied: ") + e.what());
        out.status = GradeStatus::flagged;
        return out;
    }

    // The sound is made only for criteria that measure it: the student's
    // noise drawn as the window draws it (Session::add_noise with the
    // student's seed) and the filter run as Session::apply_filter runs it,
    // so that every value is the one the student's checklist shows.
    const bool on_sound = std::any_of(criteria.begin(), criteria.end(),
                                      [](const ResolvedCriterion& c) { return c.measure == Measure::sound; });
    // Neither the noise nor the filter runs on this path, and the scratch keeps its buffers for
    // the next hand-in.
    if (!on_sound) {
        out.checklist = measure_checklist(criteria, design, nullptr);
        out.status = out.problems.empty() ? GradeStatus::graded : GradeStatus::flagged;
        return out;
    }
    std::optional<ScaledOutput> filtered;
    Samples own_working;
    const Samples* working = shared_working_.get();
    try {
        // Null only when the assignment has noise without a fixed seed, which is why
        // assignment_.noise can be dereferenced inside.
        if (!working) {
            std::mt19937_64 rng(noise_seed_for(assignment_, hand_in.student_id));
            own_working = add_noise(*recording_->audio.samples, recording_->clean_power, assignment_.noise->settings,
                                    rng, nullptr, std::move(scratch.working), DrawThreads::caller)
                              .samples;
            working = &own_working;
        }
        filtered = apply_filter_scaled(design.filter, *working, rate, design.design_freq_hz,
                                       std::move(scratch.filtered));
    } catch (const Error& e) {
        // Grading goes on after a failure here: `filtered` stays empty, and the criteria on the
        // design alone can still be measured.
        out.problems.push_back(std::string("the filter cannot be run on the recording: ") + e.what());
    } catch (const std::bad_alloc&) {
        out.problems.push_back("not enough memory to run the filter on the recording; grade with fewer --jobs");
    }
    if (filtered) {
        // Holds bare pointers into the recording, the working signal and the filtered result. All
        // three must stay in place until measure_checklist returns, so the buffers go back to the
        // scratch only after it.
        const SoundUnderTest sound{recording_->audio.samples.get(), working, filtered->samples.get(),
                                   filtered->output_scale};
        out.checklist = measure_checklist(criteria, design, &sound);
        scratch.filtered = take_samples(std::move(filtered->samples));
    } else {
        out.checklist = measure_checklist(criteria, design, nullptr);
        for (CriterionResult& r : out.checklist.results) {
            // No sound will come later to settle these, so they are closed with a reason. Results
            // that are not pending keep what was measured.
            if (r.pending) {
                r.pending = false;
                r.note = "the filter cannot be run on the recording";
            }
        }
    }
    scratch.working = std::move(own_working);
    out.status = out.problems.empty() ? GradeStatus::graded : GradeStatus::flagged;
    return out;
}

void flag_duplicate_students(std::vector<GradedHandIn>& graded)
{
    // Maps each id to row numbers in input order. Ids are compared exactly, so "s1" and "S1" are
    // two students.
    std::map<std::string, std::vector<std::size_t>> by_student;
    for (std::size_t i = 0; i < graded.size(); ++i) {
        if (!graded[i].student_id.empty())
            by_student[graded[i].student_id].push_back(i);
    }
    for (const auto& [student, rows] : by_student) {
        if (rows.size() < 2)
            continue;
        for (const std::size_t i : rows) {
            // Each row names the others but not itself: with a, b and c under one id, the row of b
            // lists 'a', 'c'.
            std::string others;
            for (const std::size_t j : rows) {
                if (j != i)
                    others += (others.empty() ? "'" : ", '") + graded[j].file.generic_string() + "'";
            }
            graded[i].problems.push_back("the student id '" + student + "' is also in " + others);
            // Only a graded row changes; a failed one must stay failed, since it was never
            // measured.
            if (graded[i].status == GradeStatus::graded)
                graded[i].status = GradeStatus::flagged;
        }
    }
}

}  // namespace sorvane
