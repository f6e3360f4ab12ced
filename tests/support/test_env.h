// Environment variables and temporary paths for tests, the same on Linux and under wine, so that a test
// needs no system header of its own.
#pragma once
#include <optional>
#include <string>

namespace skalor::test {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
std::optional<std::string> GetEnv(const std::string& name);

// Sets (or, with nullopt, removes) a variable for the life of the guard, then restores the old state.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A path (UTF-8) in the system's temporary folder that does not exist yet and that no other call, process
// or test run gets: <temp>/<stem>-<process id>-<counter>-<random>. Nothing is created.
std::string TempPath(const std::string& stem);

// The id of the running process.
unsigned long ProcessId();

}  // namespace skalor::test
