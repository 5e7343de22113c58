// Preloaded (LD_PRELOAD) into sorvane-cli by test_batch_hostile, so that a
// recording vanishes at a known moment of a batch run. SORVANE_TEST_VANISH
// holds rules, one a line: "TRIGGER<tab>VICTIM". The first time the program
// opens a path that ends in TRIGGER, the file VICTIM is deleted just before
// the open goes ahead; each rule fires once.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

constexpr int max_rules = 8;
std::atomic<bool> fired[max_rules];

bool ends_with(const char* text, const std::string& tail)
{
    const std::size_t length = std::strlen(text);
    return length >= tail.size() && std::memcmp(text + length - tail.size(), tail.data(), tail.size()) == 0;
}

void vanish_on_open(const char* path)
{
    const char* rules = std::getenv("SORVANE_TEST_VANISH");
    if (!rules || !path)
        return;
    std::string text(rules);
    std::size_t start = 0;
    for (int rule = 0; rule < max_rules && start < text.size(); ++rule) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        if (ends_with(path, line.substr(0, tab)) && !fired[rule].exchange(true))
            ::unlink(line.substr(tab + 1).c_str());
    }
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    vanish_on_open(path);
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    vanish_on_open(path);
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open64"));
    return real(path, flags, mode);
}
