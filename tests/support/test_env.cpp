/*
 * Sets, reads and restores environment variables and makes up unused temporary paths, with the
 * Windows or the POSIX call picked at compile time. ScopedEnv records the old value through GetEnv
 * before it changes the variable, and its destructor puts that value back, so guards on one name
 * have to end in reverse order. TempPath joins the process id, a counter and a random number drawn
 * once per process.
 */
#include "tests/support/test_env.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace skalor::test {

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());  // an empty value removes the variable on Windows
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnv(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

std::optional<std::string> GetEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // Null means unset, which ScopedEnv later restores by removing the variable; an empty value is
    // a string of its own.
    if (!v) return std::nullopt;
    return std::string(v);
}

// name_ is declared before old_, so it is already filled when GetEnv reads it.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(GetEnv(name_)) {
    if (value) SetEnv(name_, *value);
    else UnsetEnv(name_);
}

ScopedEnv::~ScopedEnv() {
    if (old_) SetEnv(name_, *old_);
    else UnsetEnv(name_);
}

unsigned long ProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::string TempPath(const std::string& stem) {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long salt = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device() ^
               static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path();
    for (;;) {
        std::string name = stem + "-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + "-" +
                           std::to_string(salt % 1000000007ull);
        fs::path p = dir / name;
        std::error_code ec;
        // With ec a failed check answers false instead of throwing, and the path is returned. A
        // name in use leads to another round with the next counter.
        if (!fs::exists(p, ec)) {
            std::u8string u8 = p.u8string();
            return std::string(u8.begin(), u8.end());
        }
    }
}

}  // namespace skalor::test
