#pragma once

#include <algorithm>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::testing {

// Keeps every processor busy while it lives: one child process per core,
// each spinning at the test's own priority. Children rather than threads, so
// that the test's count of its own threads is not disturbed. They are killed
// by the destructor (a failed assertion included) and, should the test
// process die without unwinding, by the kernel (PR_SET_PDEATHSIG).
class BackgroundLoad {
public:
    explicit BackgroundLoad(unsigned processes = std::thread::hardware_concurrency())
    {
        if (processes == 0)
            processes = 2;
        const pid_t parent = ::getpid();
        for (unsigned k = 0; k < processes; ++k) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Only async-signal-safe calls from here: the parent may have
                // had other threads at the fork.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                children_.push_back(child);
        }
    }

    ~BackgroundLoad()
    {
        for (const pid_t child : children_)
            ::kill(child, SIGKILL);
        for (const pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }

    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    [[nodiscard]] std::size_t running() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

// The threads of this process, by name (/proc/self/task/*/comm) and sorted, so
// that a thread left running shows who it is. Qt's global thread pool
// ("Thread (pooled)") is left out: the raster engine starts its workers on
// demand, as many as the machine has cores, and lets them expire after 30 s;
// they are not the program's threads.
inline std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The threads of this process once they are `expected`, or as they are
// after five seconds. A thread that has just been joined may still be
// listed for a moment while the kernel lets it go; one that keeps running
// is still there after the wait.
// The threads a test compares against at its end. A thread is started and
// joined first: a sanitizer that keeps a background thread of its own starts
// it with the process's first new thread, and that thread is then counted in
// the baseline rather than taken for one the test left running.
inline std::vector<std::string> baseline_thread_names()
{
    std::thread([] {}).join();
    return thread_names();
}

inline std::vector<std::string> threads_once_settled(const std::vector<std::string>& expected)
{
    std::vector<std::string> names = thread_names();
    for (int attempt = 0; attempt < 500 && names != expected; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = thread_names();
    }
    return names;
}

inline std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A count from the environment (e.g. fewer rounds under the sanitizers), or
// `fallback` when the variable is absent or not a positive number.
inline int count_from_env(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    if (!text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value < 1000000 ? static_cast<int>(value) : fallback;
}

}  // namespace sorvane::testing
