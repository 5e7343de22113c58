// What sorvane-cli prints for a person at a terminal: each command's own
// help, and the progress line of the long commands, which appears only when
// standard error is a terminal (a pseudo-terminal here) and never changes
// what the command writes, prints on standard output or exits with.
#include "media/wav_writer.h"
#include "session/project.h"
#include "session/session.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;

// SetUp() stores this code and env() hands it to the runs.
constexpr const char* code = "274913";

// A run with standard error on a pseudo-terminal of 100 columns: what the
// terminal showed, standard output (a file), the exit status.
struct TerminalRun {
    // Stays -1 when no child could be started, and is also -1 when the child was ended by a
    // signal.
    int status = -1;
    // The terminal normally turns "\n" into "\r\n", so a text with a line end does not appear here
    // exactly as the tool wrote it.
    std::string terminal;
    std::string out;
};

// Forks the tool onto a new pseudo-terminal, collects what it shows until the terminal closes, and
// only then takes its exit status and reads its standard output. The output file in the folder is
// reused, so a second run replaces the first one's text; the returned strings are copies and stay
// valid.
TerminalRun run_on_terminal(const fs::path& folder, const std::vector<std::string>& args,
                            const std::vector<std::string>& env)
{
    const fs::path out = folder / "terminal_stdout.txt";
    // Gives the terminal a fixed size, so that what fits on the progress line does not depend on
    // where the tests run.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        return {};
    // forkpty() has put all three standard streams of the child on the terminal. Output and input
    // are moved away again, which leaves standard error alone there.
    if (child == 0) {
        // O_TRUNC clears the text of an earlier run, which would otherwise show behind a shorter
        // new one.
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, STDOUT_FILENO);
        // Reading standard input gives end of file at once, so a tool that asks for input cannot
        // hang the test.
        const int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, STDIN_FILENO);
        for (const std::string& word : env) {
            // Splits at the first '=', so a value may contain more of them. A word without '='
            // removes that variable.
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos)
                ::unsetenv(word.c_str());
            else
                ::setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        // execv() wants pointers to non-const characters and a null at the end. The strings belong
        // to args, which outlives the call. If execv() returns at all it has failed, and
        // _exit(127) then ends the child without running the test program's own cleanup a second
        // time.
        std::vector<char*> argv{const_cast<char*>(SORVANE_CLI)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(SORVANE_CLI, argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    // Has to run before waitpid(): a terminal holds a limited amount of unread output, so a child
    // that writes more would block while the parent waited for it to end.
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0)
            run.terminal.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;   // EIO once the child has closed the terminal
    }
    ::close(master);
    // Also reaps the child, so that no zombie process is left behind.
    int raw = 0;
    ::waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Read after the child has ended, when the file is complete.
    run.out = read_text(out);
    return run;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Gives each test a ten-second recording, a stored access code and the environment that supplies
// it. The tests run the same command with and without a terminal and compare the results.
class CliTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch_.path();
        fs::create_directories(folder_ / "config");
        // Ten seconds at 48 kHz: long enough for several reports per stage.
        input_ = folder_ / "lecture.wav";
        // 480000 samples / 48000 per second = 10 seconds, which the progress line shows as 0:10.
        // The samples form a 440 Hz sine, the frequency that the grading test asks about.
        std::vector<float> samples(480000);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(n) / 48000));
        write_wav16(input_, 48000, samples);
        ASSERT_EQ(run_cli(SORVANE_CLI, folder_, {"set-access-code"}, env(), std::string(code) + "\n").status, 0);
    }

    // Names both settings folders, so the settings of the person running the tests are not used.
    std::vector<std::string> env() const
    {
        return {"XDG_CONFIG_HOME=" + (folder_ / "config").string(), "XDG_CONFIG_DIRS=" + (folder_ / "system").string(),
                std::string("SORVANE_ACCESS_CODE=") + code};
    }
    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path input_;
};

TEST_F(CliTerminal, EachCommandsHelpIsItsOwn)
{
    const std::vector<std::string> commands = {"apply", "run", "report", "batch", "export", "bode",
                                               "set-access-code"};
    // Run without env(), as are the help calls below: help must work with no access code supplied.
    const CliRun all = run_cli(SORVANE_CLI, folder_, {"--help"});
    ASSERT_EQ(all.status, 0);
    for (const std::string& command : commands)
        EXPECT_TRUE(contains(all.out, "Usage: sorvane-cli " + command)) << "--help leaves out " << command;
    for (const std::string& command : commands) {
        for (const char* flag : {"--help", "-h"}) {
            const CliRun r = run_cli(SORVANE_CLI, folder_, {command, flag});
            EXPECT_EQ(r.status, 0) << command;
            EXPECT_EQ(r.err, "") << command;
            EXPECT_TRUE(r.out.starts_with("Usage: sorvane-cli " + command)) << command << ":\n" << r.out;
            for (const std::string& other : commands) {
                if (other != command) {
                    // The space after the name makes sure that a whole command name is matched,
                    // not the start of a longer word.
                    EXPECT_FALSE(contains(r.out, "Usage: sorvane-cli " + other + " ")) << command << " shows " << other;
                }
            }
            EXPECT_TRUE(contains(r.out, "sorvane-cli --help")) << command << ": no pointer to the whole help";
            // A rough size limit that catches a command printing the whole help under its own
            // heading.
            EXPECT_LT(r.out.size(), all.out.size() / 2) << command;
        }
    }
    // A command line that does not fit shows the help of its command only.
    const CliRun bad = run_cli(SORVANE_CLI, folder_, {"bode", "--num", "1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("sorvane-cli: ")) << bad.err;
    EXPECT_TRUE(contains(bad.err, "Usage: sorvane-cli bode")) << bad.err;
    EXPECT_FALSE(contains(bad.err, "Usage: sorvane-cli apply")) << bad.err;
}

TEST_F(CliTerminal, ApplyShowsEachStageOnATerminalOnly)
{
    const fs::path on_terminal = folder_ / "terminal.wav";
    const fs::path in_log = folder_ / "log.wav";
    // The fixed seed makes the added noise the same in each run; without it the WAV files could
    // not be compared byte for byte.
    const std::vector<std::string> common = {"--num", "[1, 0, 1]", "--den", "[1, 0.1, 1]", "--snr", "20",
                                             "--seed", "4"};
    std::vector<std::string> args = {"apply", input_.string(), "-o", on_terminal.string()};
    args.insert(args.end(), common.begin(), common.end());
    const TerminalRun terminal = run_on_terminal(folder_, args, env());
    ASSERT_EQ(terminal.status, 0) << terminal.terminal;
    // The "\r" in front of a stage returns to the start of the line, so each stage is drawn over
    // the one before it. The file names are shown without their folder.
    for (const char* stage : {"Loading lecture.wav… ", "Adding noise to 0:10 of audio… ", "Filtering 0:10 of audio… ",
                              "Saving terminal.wav… "})
        EXPECT_TRUE(contains(terminal.terminal, std::string("\r") + stage)) << stage << " not shown in:\n"
                                                                             << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, " %")) << terminal.terminal;
    // "\r" goes back to the start of the line and "\033[K" erases to its end, so the shell prompt
    // comes up on an empty line.
    EXPECT_TRUE(terminal.terminal.ends_with("\r\033[K")) << "the line is not erased at the end";
    EXPECT_EQ(terminal.out, "");

    // The same run into a log: no line, the very same file.
    args = {"apply", input_.string(), "-o", in_log.string()};
    args.insert(args.end(), common.begin(), common.end());
    const CliRun logged = run_cli(SORVANE_CLI, folder_, args, env());
    ASSERT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(logged.err, "") << "progress written where there is no terminal";
    // The WAV files are compared as raw bytes: showing progress must not change a single sample.
    EXPECT_EQ(read_text(on_terminal), read_text(in_log));

    // --quiet: nothing on the terminal either.
    args = {"apply", input_.string(), "-o", on_terminal.string(), "--quiet"};
    args.insert(args.end(), common.begin(), common.end());
    const TerminalRun quiet = run_on_terminal(folder_, args, env());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    EXPECT_EQ(read_text(on_terminal), read_text(in_log));

    // A failure is said on a clean line, with the usual status.
    const TerminalRun failed = run_on_terminal(
        folder_, {"apply", input_.string(), "-o", on_terminal.string(), "--num", "1", "--den", "1, -1000"}, env());
    // The denominator s - 1000 has its root at +1000, so H is unstable and is refused. The
    // progress line is erased first, so that none of it is left beside the message.
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.terminal, "\r\033[KFilter application failed: H(s) is unstable"))
        << failed.terminal;
}

TEST_F(CliTerminal, BatchCountsProjectsWithTheTimeLeft)
{
    const fs::path handins = folder_ / "handins";
    fs::create_directories(handins);
    for (const char* name : {"anna", "ben", "cleo"}) {
        // Builds the hand-ins through the Session class in this process. The recording is loaded
        // before the filter is applied, since the filter works on the loaded recording.
        Session s;
        ASSERT_TRUE(s.load(input_).ok());
        ASSERT_TRUE(s.apply_filter({"[1]", "[0.001, 1]", "1.0"}).ok());
        write_project(handins / (std::string(name) + ".sorvane"), s.to_project());
    }
    const fs::path csv = folder_ / "grades.csv";
    // With one job the projects finish one after another, so the count passes through "1 of 3",
    // which is expected below.
    const std::vector<std::string> args = {"batch", handins.string(), "--csv", csv.string(), "--jobs", "1"};
    const TerminalRun terminal = run_on_terminal(folder_, args, env());
    ASSERT_EQ(terminal.status, 0) << terminal.terminal;
    // No time is given yet: with nothing finished there is no pace to estimate from. After the
    // first project the line reads 1 / 3 = 33 % and adds the time left.
    EXPECT_TRUE(contains(terminal.terminal, "\rProjects: 0 of 3 done (0 %)")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, "\rProjects: 1 of 3 done (33 %), about ")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, " left")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, "\rProjects: 3 of 3 done (100 %)")) << terminal.terminal;
    // Kept in memory because the next run writes to the same path.
    const std::string terminal_csv = read_text(csv);
    // The summary on standard output, unchanged.
    EXPECT_EQ(terminal.out, "3 projects: 3 ran, 0 failed; wrote " + csv.string() + "\n");

    const CliRun logged = run_cli(SORVANE_CLI, folder_, args, env());
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(logged.out, terminal.out);
    EXPECT_EQ(read_text(csv), terminal_csv);

    std::vector<std::string> quiet_args = args;
    quiet_args.push_back("-q");
    const TerminalRun quiet = run_on_terminal(folder_, quiet_args, env());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");
}

// grade counts its hand-ins on a terminal as batch counts projects; -q
// silences it; "--csv -" writes the sheet, and nothing else, on standard
// output, the very bytes of the file, and the count goes to standard error.
TEST_F(CliTerminal, GradeCountsHandInsAndCanWriteTheSheetToStandardOutput)
{
    const fs::path task = folder_ / "task.json";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the tool reads it. The recording is named without a folder and lies beside
    // the task file.
    std::ofstream(task) << R"({"version": 1, "id": "hum-t", "title": "Hum", "text": "Pass the tone.",
        "recording": "lecture.wav", "criteria": [
        {"id": "tone", "kind": "gain_at", "frequency_hz": 440, "min_db": -3, "points": 1}]})";
    const fs::path handins = folder_ / "handins";
    fs::create_directories(handins);
    for (const char* student : {"anna", "ben", "cleo"}) {
        // Makes each hand-in with the tool itself, so that it carries the assignment and the
        // student. At 440 Hz this filter has a gain of about -9.4 dB, below the -3 dB of the
        // criterion; the summary still counts it as graded, because that number is not about
        // points.
        const CliRun made = run_cli(SORVANE_CLI, folder_,
                                    {"apply", input_.string(), "--num", "[1]", "--den", "[0.001, 1]", "--assignment",
                                     task.string(), "--student", student, "--save-project",
                                     (handins / (std::string(student) + ".sorvane")).string(), "--quiet"},
                                    env());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const fs::path csv = folder_ / "grades.csv";
    const std::vector<std::string> args = {"grade", task.string(), handins.string(), "--csv", csv.string(),
                                           "--jobs", "1"};
    const TerminalRun terminal = run_on_terminal(folder_, args, env());
    ASSERT_EQ(terminal.status, 0) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, "\rHand-ins: 0 of 3 graded (0 %)")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, "\rHand-ins: 1 of 3 graded (33 %), about ")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, " left")) << terminal.terminal;
    EXPECT_TRUE(contains(terminal.terminal, "\rHand-ins: 3 of 3 graded (100 %)")) << terminal.terminal;
    EXPECT_TRUE(terminal.terminal.ends_with("\r\033[K")) << "the line is not erased at the end";
    // The common start of both summaries; it is followed by the path of the file or by the words
    // for standard output.
    const std::string summary = "3 hand-ins: 3 graded, 0 flagged, 0 failed; wrote ";
    EXPECT_EQ(terminal.out, summary + csv.string() + "\n");
    const std::string sheet = read_text(csv);
    // Stops the test if the sheet has no proper header, because the later runs are compared with
    // this text and an empty one would prove nothing.
    ASSERT_TRUE(sheet.starts_with("student_id,file,status,")) << sheet;

    // Into a log: no line, the same summary and sheet.
    const CliRun logged = run_cli(SORVANE_CLI, folder_, args, env());
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, "");
    EXPECT_EQ(logged.out, terminal.out);
    EXPECT_EQ(read_text(csv), sheet);

    for (const char* quiet : {"-q", "--quiet"}) {
        std::vector<std::string> quiet_args = args;
        quiet_args.push_back(quiet);
        const TerminalRun silent = run_on_terminal(folder_, quiet_args, env());
        EXPECT_EQ(silent.status, 0) << quiet;
        EXPECT_EQ(silent.terminal, "") << quiet;
        // Quiet silences the progress only; the summary on standard output stays.
        EXPECT_EQ(silent.out, terminal.out) << quiet;
    }

    // The sheet on standard output: exactly the file's bytes; the progress
    // and the count on the terminal (standard error).
    const std::vector<std::string> to_out = {"grade", task.string(), handins.string(), "--csv", "-", "--jobs", "1"};
    const TerminalRun piped = run_on_terminal(folder_, to_out, env());
    ASSERT_EQ(piped.status, 0) << piped.terminal;
    // The summary cannot share standard output with the sheet, or a program reading the CSV would
    // find an extra line in it.
    EXPECT_EQ(piped.out, sheet);
    EXPECT_TRUE(contains(piped.terminal, "\rHand-ins: 3 of 3 graded (100 %)")) << piped.terminal;
    // Searched without its line end, which the terminal changes. The run into a log below can
    // compare the whole text, "\n" included.
    EXPECT_TRUE(contains(piped.terminal, summary + "the CSV to standard output")) << piped.terminal;
    const CliRun piped_log = run_cli(SORVANE_CLI, folder_, to_out, env());
    EXPECT_EQ(piped_log.status, 0);
    EXPECT_EQ(piped_log.out, sheet);
    // Without a terminal the progress is gone but the summary is still written, and it is the only
    // text on standard error.
    EXPECT_EQ(piped_log.err, summary + "the CSV to standard output\n");
    EXPECT_FALSE(fs::exists(folder_ / "-")) << "a file named '-' was written";
}

}  // namespace
}  // namespace sorvane
