// sorvane-cli batch over a folder of hostile projects beside good ones:
// truncated, huge, deeply nested and wrong-typed files, projects that are
// loops of links or a named pipe, recordings that point at the project
// itself, at a folder, at a pipe that never delivers, at a device or at a
// loop of links, and recordings deleted while the batch runs. Every bad
// project gets its own row with its own error, the good ones are graded,
// the run ends (a time limit kills a hang) and its memory stays far below
// the size of the huge file.
#include "media/wav_writer.h"
#include "session/project.h"
#include "session/session.h"

#include "support/cli_runner.h"
#include "support/csv_records.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::parse_csv;

constexpr const char* code = "246810";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct Finished {
    bool hung = false;
    int status = -1;
    long peak_rss_kib = 0;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, its environment the test's plus `extra_env`,
// output and errors into files in `folder`; kills it when it has not ended
// after `limit`. The peak resident memory is the child's own (wait4).
Finished run_with_limit(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_env, const fs::path& folder,
                        std::chrono::seconds limit)
{
    const fs::path out = folder / "batch_stdout.txt";
    const fs::path err = folder / "batch_stderr.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    for (const std::string& e : extra_env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env_text, [&](const std::string& old) { return old.starts_with(name); });
        env_text.push_back(e);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Finished f;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    ::close(in_fd);
    if (child < 0)
        return f;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    rusage usage{};
    int raw = 0;
    for (;;) {
        const pid_t done = ::wait4(child, &raw, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            f.hung = true;
            ::kill(child, SIGKILL);
            ::wait4(child, &raw, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    f.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    f.peak_rss_kib = usage.ru_maxrss;
    f.out = testing::read_text(out);
    f.err = testing::read_text(err);
    return f;
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// `text` with the first `from` replaced by `to`; fails the test when absent.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " not in " << text;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class BatchHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch_.path();
        handins_ = folder_ / "handins";
        fs::create_directories(handins_);
        fs::create_directories(folder_ / "config");
        const testing::CliRun set = testing::run_cli(SORVANE_CLI, folder_, {"set-access-code"}, env(),
                                                     std::string(code) + "\n");
        ASSERT_EQ(set.status, 0) << set.err;
    }

    [[nodiscard]] std::vector<std::string> env() const
    {
        return {"XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                "XDG_CONFIG_DIRS=" + (folder_ / "system").string(), std::string("SORVANE_ACCESS_CODE=") + code};
    }

    // A good project in the hand-in folder, with its own recording beside
    // it (a tone of `hz`), noisy with a fixed seed, a band-pass applied.
    std::string good(const std::string& name, const std::string& recording, double hz)
    {
        std::vector<float> tone(8000);
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 8000));
        write_wav16(handins_ / recording, 8000, tone);
        Session s;
        EXPECT_TRUE(s.load(handins_ / recording).ok());
        EXPECT_TRUE(s.add_noise({NoiseMode::snr, 20.0}, 5).ok());
        EXPECT_TRUE(s.apply_filter({"[1, 0]", "[1, 0.1, 1]", "1000"}).ok());
        write_project(handins_ / name, s.to_project());
        return testing::read_text(handins_ / name);
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path handins_;
};

struct Expected {
    std::string file;       // name in the hand-in folder
    std::string says;       // part of its error; empty for a good project
};

TEST_F(BatchHostile, EveryBadProjectGetsItsOwnRowAndNothingHangs)
{
    std::vector<Expected> expected;
    const std::string text = good("a_good.sorvane", "a.wav", 300);
    expected.push_back({"a_good.sorvane", ""});
    good("z_good.sorvane", "z.wav", 700);
    expected.push_back({"z_good.sorvane", ""});

    // Damaged and hostile files.
    write_text(handins_ / "b_truncated.sorvane", text.substr(0, text.size() / 2));
    expected.push_back({"b_truncated.sorvane", "ends too early"});
    {
        // 100 MB of valid JSON: a project with a padding text.
        std::ofstream huge(handins_ / "c_huge.sorvane", std::ios::binary);
        huge << "{\"format_version\": 1, \"design\": {\"numerator\": \"[1]\", \"denominator\": \"[1, 1]\", "
                "\"design_frequency\": \"1\"}, \"padding\": \"";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            huge << block;
        huge << "\"}";
    }
    ASSERT_GE(fs::file_size(handins_ / "c_huge.sorvane"), 100u << 20);
    expected.push_back({"c_huge.sorvane", "larger than 1024 KiB"});
    write_text(handins_ / "d_nested.sorvane",
               "{\"format_version\": 1, \"design\": " + std::string(400000, '[') + std::string(400000, ']') + "}");
    expected.push_back({"d_nested.sorvane", "nested more than 32 levels deep"});

    const std::vector<Expected> wrong_types = {
        {"e_array.sorvane", "holds no JSON object"},
        {"e_design_list.sorvane", "field 'design' must be an object"},
        {"e_level_text.sorvane", "field 'noise.level_db' must be a number"},
        {"e_path_number.sorvane", "field 'recording.path' must be a text"},
        {"e_version_text.sorvane", "field 'format_version' must be a whole number"},
    };
    write_text(handins_ / "e_array.sorvane", "[" + text + "]");
    write_text(handins_ / "e_design_list.sorvane",
               "{\"format_version\": 1, \"design\": [\"[1]\", \"[1, 1]\", \"1\"]}");
    write_text(handins_ / "e_level_text.sorvane", replaced(text, "\"level_db\": 20.0", "\"level_db\": \"20\""));
    write_text(handins_ / "e_path_number.sorvane", replaced(text, "\"path\": \"a.wav\"", "\"path\": 42"));
    write_text(handins_ / "e_version_text.sorvane", replaced(text, "\"format_version\": 2", "\"format_version\": \"2\""));
    expected.insert(expected.end(), wrong_types.begin(), wrong_types.end());

    // Project paths that are no file.
    fs::create_symlink("f_loop.sorvane", handins_ / "f_loop.sorvane");
    fs::create_symlink("f_pong.sorvane", handins_ / "f_ping.sorvane");
    fs::create_symlink("f_ping.sorvane", handins_ / "f_pong.sorvane");
    fs::create_symlink("nowhere.sorvane", handins_ / "f_dangling.sorvane");
    ASSERT_EQ(::mkfifo((handins_ / "f_pipe.sorvane").c_str(), 0600), 0);
    fs::create_directories(handins_ / "f_folder.sorvane");   // a folder is no project: no row
    expected.push_back({"f_dangling.sorvane", "cannot be opened; check that the file exists"});
    expected.push_back({"f_loop.sorvane", "is a loop of symbolic links"});
    expected.push_back({"f_ping.sorvane", "is a loop of symbolic links"});
    expected.push_back({"f_pipe.sorvane", "is a named pipe (FIFO), not a project file"});
    expected.push_back({"f_pong.sorvane", "is a loop of symbolic links"});

    // Recordings that are no recording; the pipe is never written to.
    ASSERT_EQ(::mkfifo((handins_ / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink("loop.wav", handins_ / "loop.wav");
    fs::create_directories(handins_ / "takes");
    const std::vector<std::pair<std::string, std::string>> recordings = {
        {"r_device.sorvane", "/dev/zero"}, {"r_folder.sorvane", "takes"},     {"r_loop.sorvane", "loop.wav"},
        {"r_pipe.sorvane", "pipe.wav"},    {"r_self.sorvane", "r_self.sorvane"},
    };
    for (const auto& [name, recording] : recordings)
        write_text(handins_ / name, replaced(text, "\"path\": \"a.wav\"", "\"path\": \"" + recording + "\""));
    expected.push_back({"r_device.sorvane", "zero is a device, not an audio file"});
    expected.push_back({"r_folder.sorvane", "takes is a folder, not an audio file"});
    expected.push_back({"r_loop.sorvane", "loop.wav is a loop of symbolic links"});
    expected.push_back({"r_pipe.sorvane", "pipe.wav is a named pipe (FIFO), not an audio file"});
    expected.push_back({"r_self.sorvane", "r_self.sorvane is not a readable audio file"});

    // Recordings deleted during the run, one job at a time in the order of
    // the rows: v2's when v1 opens its own, v3's as v3 itself first opens it
    // (after the project file was read, before the recording is loaded).
    good("v1_trigger.sorvane", "v1.wav", 400);
    good("v2_victim.sorvane", "v2.wav", 500);
    good("v3_self.sorvane", "v3.wav", 600);
    expected.push_back({"v1_trigger.sorvane", ""});
    expected.push_back({"v2_victim.sorvane", "the file v2.wav does not exist; the project expects it at '" +
                                                 (handins_ / "v2.wav").string() + "': put it back there"});
    expected.push_back({"v3_self.sorvane", "the file v3.wav does not exist; the project expects it at"});
    const std::string vanish = "/v1.wav\t" + (handins_ / "v2.wav").string() + "\n/v3.wav\t" +
                               (handins_ / "v3.wav").string();

    std::vector<std::string> env_words = env();
    env_words.push_back("LD_PRELOAD=" + std::string(SORVANE_VANISH_HOOK));
    env_words.push_back("SORVANE_TEST_VANISH=" + vanish);
    // The preloaded hook comes before the sanitizer's runtime; it is only a
    // test device, and the run checks everything else.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_words.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");

    const fs::path csv = folder_ / "grades.csv";
    const Finished run = run_with_limit(SORVANE_CLI, {"batch", handins_.string(), "--csv", csv.string(), "--jobs", "1"},
                                        env_words, folder_, sanitized ? 600s : 60s);
    ASSERT_FALSE(run.hung) << "the batch did not end; stderr: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(handins_ / "v2.wav")) << "the hook did not delete v2.wav";

    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) { return a.file < b.file; });
    const std::size_t goods = static_cast<std::size_t>(
        std::count_if(expected.begin(), expected.end(), [](const Expected& e) { return e.says.empty(); }));
    EXPECT_NE(run.out.find(std::to_string(expected.size()) + " projects: " + std::to_string(goods) + " ran, " +
                           std::to_string(expected.size() - goods) + " failed"),
              std::string::npos)
        << run.out;

    const auto records = parse_csv(testing::read_text(csv));
    ASSERT_EQ(records.size(), expected.size() + 1);
    const std::vector<std::string>& header = records[0];
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string>& row = records[i + 1];
        ASSERT_EQ(row.size(), header.size());
        const Expected& e = expected[i];
        SCOPED_TRACE(e.file);
        EXPECT_EQ(row[column("file")], (handins_ / e.file).generic_string());
        if (e.says.empty()) {
            EXPECT_EQ(row[column("status")], "ok") << row[column("error")];
            EXPECT_EQ(row[column("filter_type")], "band_pass");
            EXPECT_NE(row[column("energy_ratio")], "");
            continue;
        }
        EXPECT_EQ(row[column("status")], "failed");
        const std::string& error = row[column("error")];
        EXPECT_TRUE(error.starts_with("Could not open project: ")) << error;
        EXPECT_NE(error.find(e.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "a row's error is one line: " << error;
        EXPECT_EQ(row[column("poles")], "");
    }

    // The huge file is refused by its size: the run never holds it, nor a
    // parse of it. (The sanitizers' shadow memory and quarantine take
    // hundreds of MiB of their own.)
    const long bound_kib = sanitized ? 400L * 1024 : 96L * 1024;
    EXPECT_LT(run.peak_rss_kib, bound_kib) << "peak resident memory of the batch, KiB";
    std::cout << "[ batch    ] " << expected.size() << " projects, peak RSS " << run.peak_rss_kib / 1024 << " MiB\n";
}

}  // namespace
}  // namespace sorvane
