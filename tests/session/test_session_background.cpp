// Changes built on a draft of the Session, as the window builds them off its
// GUI thread: a draft cancelled at any moment leaves the session exactly as
// it was, and a draft built on another thread and adopted leaves exactly the
// state, outcome and undo history that the same change made in place gives.
#include "session/session.h"

#include "session/project.h"

#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using Change = std::function<Outcome(Session&)>;

bool same_filter(const std::optional<AnalogFilter>& a, const std::optional<AnalogFilter>& b)
{
    return a == b;
}

// Everything a session holds that a change could touch, buffers by
// identity: the state record, the kept designs, the undo history and the
// generator of the unseeded noise (seen through the seed the next unseeded
// noise would draw, taken on a copy).
void expect_same_session(const Session& a, const Session& b, const std::string& where)
{
    SCOPED_TRACE(where);
    const SessionState& x = a.state();
    const SessionState& y = b.state();
    EXPECT_EQ(x.recording_path, y.recording_path);
    EXPECT_EQ(x.working_signal, y.working_signal);
    EXPECT_EQ(x.clean_recording, y.clean_recording);
    EXPECT_EQ(x.filtered_audio, y.filtered_audio);
    EXPECT_EQ(x.output_scale, y.output_scale);
    EXPECT_EQ(x.sample_rate, y.sample_rate);
    EXPECT_TRUE(same_filter(x.current_filter, y.current_filter));
    EXPECT_EQ(x.applied_design, y.applied_design);
    EXPECT_EQ(x.typed_design, y.typed_design);
    EXPECT_EQ(x.noise_inputs, y.noise_inputs);
    EXPECT_EQ(x.playback, y.playback);
    EXPECT_EQ(x.design_freq_hz, y.design_freq_hz);
    EXPECT_EQ(x.has_noise, y.has_noise);
    EXPECT_EQ(x.noise_info, y.noise_info);
    EXPECT_EQ(x.noise_settings, y.noise_settings);
    EXPECT_EQ(x.noise_seed, y.noise_seed);
    ASSERT_EQ(a.kept_designs().size(), b.kept_designs().size());
    for (std::size_t i = 0; i < a.kept_designs().size(); ++i) {
        const KeptDesign& p = a.kept_designs()[i];
        const KeptDesign& q = b.kept_designs()[i];
        EXPECT_EQ(p.name, q.name);
        EXPECT_EQ(p.colour, q.colour);
        EXPECT_EQ(p.design, q.design);
        EXPECT_EQ(p.filtered_audio, q.filtered_audio) << p.name;
        EXPECT_EQ(p.spectrum, q.spectrum) << p.name;
        EXPECT_EQ(p.error, q.error);
    }
    EXPECT_EQ(a.undo_description(), b.undo_description());
    EXPECT_EQ(a.redo_description(), b.redo_description());
    EXPECT_EQ(a.revision(), b.revision());
    EXPECT_EQ(a.has_unsaved_work(), b.has_unsaved_work());
    if (a.has_recording() && b.has_recording()) {
        Session next_a = a.draft();
        Session next_b = b.draft();
        EXPECT_TRUE(next_a.add_noise({NoiseMode::snr, 30}).ok());
        EXPECT_TRUE(next_b.add_noise({NoiseMode::snr, 30}).ok());
        EXPECT_EQ(next_a.state().noise_seed, next_b.state().noise_seed) << "the noise generator moved";
    }
}

// The same, comparing the samples of the buffers rather than their
// identity, for two sessions that made the same changes each on its own.
void expect_equal_sessions(const Session& a, const Session& b, const std::string& where)
{
    SCOPED_TRACE(where);
    const auto same_samples = [](const SampleBuffer& p, const SampleBuffer& q) {
        return (!p && !q) || (p && q && *p == *q);
    };
    const SessionState& x = a.state();
    const SessionState& y = b.state();
    EXPECT_TRUE(same_samples(x.working_signal, y.working_signal));
    EXPECT_TRUE(same_samples(x.clean_recording, y.clean_recording));
    EXPECT_TRUE(same_samples(x.filtered_audio, y.filtered_audio));
    EXPECT_EQ(x.has_noise, y.has_noise);
    EXPECT_EQ(x.noise_info, y.noise_info);
    EXPECT_EQ(x.noise_seed, y.noise_seed);
    EXPECT_TRUE(same_filter(x.current_filter, y.current_filter));
    EXPECT_EQ(x.applied_design, y.applied_design);
    EXPECT_EQ(x.typed_design, y.typed_design);
    EXPECT_EQ(x.noise_inputs, y.noise_inputs);
    EXPECT_EQ(x.playback, y.playback);
    EXPECT_EQ(x.output_scale, y.output_scale);
    ASSERT_EQ(a.kept_designs().size(), b.kept_designs().size());
    for (std::size_t i = 0; i < a.kept_designs().size(); ++i) {
        EXPECT_EQ(a.kept_designs()[i].name, b.kept_designs()[i].name);
        EXPECT_TRUE(same_samples(a.kept_designs()[i].filtered_audio, b.kept_designs()[i].filtered_audio));
    }
    EXPECT_EQ(a.can_undo(), b.can_undo());
    EXPECT_EQ(a.can_redo(), b.can_redo());
}

// How many times a change reports progress from start to end.
std::size_t reports_of(const Session& session, const Change& change)
{
    std::size_t reports = 0;
    Progress counting([&reports](const Progress&) { ++reports; });
    Session draft = session.draft();
    draft.set_progress(&counting);
    (void)change(draft);
    return reports;
}

// Runs `change` on a draft cancelled at its `at`-th report of progress;
// true when the cancellation stopped it.
bool cancelled_at(const Session& session, const Change& change, std::size_t at)
{
    std::size_t reports = 0;
    Progress* self = nullptr;
    Progress stopping([&](const Progress&) {
        if (++reports == at)
            self->cancel();
    });
    self = &stopping;
    Session draft = session.draft();
    draft.set_progress(&stopping);
    try {
        (void)change(draft);
    } catch (const Cancelled&) {
        return true;
    }
    return false;
}

struct Step {
    std::string name;
    Change change;
};

// Recordings long enough for several reports of progress per step.
class SessionBackground : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new sorvane::testing::TempDir;
        stereo_ = scratch_->file("stereo_48k.wav");
        mono_ = scratch_->file("mono_8k.wav");
        std::vector<double> frames;
        for (std::size_t n = 0; n < 150000; ++n) {
            const double v = 0.6 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(n) / 48000);
            frames.push_back(v);
            frames.push_back(0.3 * v);
        }
        sorvane::testing::write_sound_file(stereo_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, frames);
        frames.assign(40000, 0.0);
        for (std::size_t n = 0; n < frames.size(); ++n)
            frames[n] = 0.5 * std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(n) / 8000);
        sorvane::testing::write_sound_file(mono_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, frames);
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }

    // Every kind of change, in an order where each one does something.
    static std::vector<Step> steps()
    {
        const FilterDesign bandstop{"[1, 0, 1]", "[1, 0.1, 1]", "1.0"};
        const FilterDesign lowpass{"[1]", "[0.001, 1]", "1.0"};
        Project project;
        project.recording_path = mono_;
        project.design = {"[1]", "[1, 1]", "1.0"};
        project.applied_design = project.design;
        project.design_filtered = true;
        project.noise = ProjectNoise{{NoiseMode::amplitude, -30}, 11};
        project.kept_designs.push_back({"low", lowpass});
        return {
            {"load", [](Session& s) { return s.load(stereo_); }},
            {"apply", [=](Session& s) { return s.apply_filter(bandstop); }},
            {"keep", [=](Session& s) { return s.keep_design(lowpass, "low"); }},
            {"noise", [](Session& s) { return s.add_noise({NoiseMode::snr, 10}, 5); }},
            {"unseeded noise", [](Session& s) { return s.add_noise({NoiseMode::amplitude, -35}); }},
            {"apply again", [=](Session& s) { return s.apply_filter(lowpass); }},
            {"preset", [=](Session& s) { return s.load_preset("bandpass", bandstop); }},
            {"undo", [](Session& s) { return s.undo(); }},
            {"redo", [](Session& s) { return s.redo(); }},
            {"restore", [](Session& s) { return s.restore_design(0); }},
            {"reset", [](Session& s) { return s.reset_to_original(); }},
            {"failing apply", [](Session& s) { return s.apply_filter({"[1]", "[1, -1000]", "1.0"}); }},
            {"load another rate", [](Session& s) { return s.load(mono_); }},
            {"open project", [=](Session& s) { return s.open_project(project); }},
        };
    }

    static sorvane::testing::TempDir* scratch_;
    static fs::path stereo_;
    static fs::path mono_;
};

sorvane::testing::TempDir* SessionBackground::scratch_ = nullptr;
fs::path SessionBackground::stereo_;
fs::path SessionBackground::mono_;

TEST_F(SessionBackground, CancellingADraftAtAnyMomentLeavesTheSessionAsItWas)
{
    std::mt19937 pick(27);
    Session session;
    for (const Step& step : steps()) {
        const std::size_t reports = reports_of(session, step.change);
        // Every report of progress is a moment to be cancelled at: all of
        // them for the short steps, a random choice of them otherwise.
        std::vector<std::size_t> moments;
        for (std::size_t at = 1; at <= reports; ++at)
            moments.push_back(at);
        std::shuffle(moments.begin(), moments.end(), pick);
        moments.resize(std::min<std::size_t>(moments.size(), 6));
        const Session before = session.draft();
        for (const std::size_t at : moments) {
            EXPECT_TRUE(cancelled_at(session, step.change, at)) << step.name << " ran on past report " << at;
            expect_same_session(session, before, step.name + ", cancelled at report " + std::to_string(at));
        }
        // Then the step is made, so that the next one starts from its state.
        Session draft = session.draft();
        (void)step.change(draft);
        session.adopt(std::move(draft));
    }
}

TEST_F(SessionBackground, LongStepsReportAndNameWhatTheyDo)
{
    Session session;
    const struct {
        const char* name;
        Change change;
        const char* stage;
    } cases[] = {
        {"load", [](Session& s) { return s.load(stereo_); }, "Loading stereo_48k.wav"},
        {"noise", [](Session& s) { return s.add_noise({NoiseMode::snr, 10}, 1); }, "Adding noise to 0:03 of audio"},
        {"apply", [](Session& s) { return s.apply_filter({"[1]", "[1, 1]", "1.0"}); }, "Filtering 0:03 of audio"},
    };
    for (const auto& c : cases) {
        std::vector<double> fractions;
        std::string stage;
        Progress progress([&](const Progress& p) {
            const Progress::Report report = p.report();
            fractions.push_back(report.fraction);
            stage = report.stage;
        });
        session.set_progress(&progress);
        ASSERT_TRUE(c.change(session).ok()) << c.name;
        session.set_progress(nullptr);
        EXPECT_EQ(stage, c.stage) << c.name;
        ASSERT_GE(fractions.size(), 3u) << c.name << ": too few reports to show or to cancel by";
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << c.name;
        EXPECT_EQ(fractions.back(), 1.0) << c.name;
    }
}

TEST_F(SessionBackground, DraftBuiltOnAnotherThreadAndAdoptedIsTheChangeMadeInPlace)
{
    Session in_place;
    Session in_background;
    for (const Step& step : steps()) {
        const Outcome direct = step.change(in_place);
        const Session before = in_background.draft();
        Session draft = in_background.draft();
        Progress progress;
        draft.set_progress(&progress);
        const Outcome built = std::async(std::launch::async, [&] { return step.change(draft); }).get();
        expect_same_session(in_background, before, step.name + ": changed before the draft was adopted");
        in_background.adopt(std::move(draft));
        EXPECT_EQ(built.kind, direct.kind) << step.name << ": " << built.message;
        EXPECT_EQ(built.message, direct.message) << step.name;
        EXPECT_EQ(built.changes, direct.changes) << step.name;
        if (step.name == "unseeded noise") {
            // Each session drew its own seed; the rest must agree.
            Session redo = in_place.draft();
            ASSERT_TRUE(redo.add_noise({NoiseMode::amplitude, -35}, *in_background.state().noise_seed).ok());
            in_place.adopt(std::move(redo));
        }
        expect_equal_sessions(in_background, in_place, step.name);
    }
}

TEST_F(SessionBackground, OfTwoQuickAppliesOnlyTheLastIsCommitted)
{
    Session session;
    ASSERT_TRUE(session.load(stereo_).ok());
    const FilterDesign first{"[1, 0, 1]", "[1, 0.1, 1]", "1.0"};
    const FilterDesign second{"[1]", "[0.001, 1]", "1.0"};

    // The first is superseded while it runs: cancelled from this thread at
    // a random moment, dropped; the second, drafted from the same session,
    // is adopted.
    std::mt19937 pick(25);
    for (int round = 0; round < 8; ++round) {
        Session reference = session.draft();
        Progress first_progress;
        Session first_draft = session.draft();
        first_draft.set_progress(&first_progress);
        auto running = std::async(std::launch::async, [&] {
            try {
                return std::optional<Outcome>(first_draft.apply_filter(first));
            } catch (const Cancelled&) {
                return std::optional<Outcome>();
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(pick)));
        first_progress.cancel();
        (void)running.get();

        Session second_draft = session.draft();
        const Outcome outcome = second_draft.apply_filter(second);
        session.adopt(std::move(second_draft));
        ASSERT_TRUE(outcome.ok()) << outcome.message;

        ASSERT_TRUE(reference.apply_filter(second).ok());
        expect_equal_sessions(session, reference, "round " + std::to_string(round));
        EXPECT_EQ(session.state().applied_design, second);
        // The first never became a step of the history: one undo goes back
        // past it, to what was there before both.
        if (session.can_undo()) {
            Session undone = session.draft();
            ASSERT_TRUE(undone.undo().ok());
            EXPECT_NE(undone.state().applied_design, first) << "the superseded apply was recorded";
        }
    }
}

}  // namespace
}  // namespace sorvane
