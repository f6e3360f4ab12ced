// Whole files read and written by a UTF-8 path, the same on Linux and under wine.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace skalor::test {

inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Empty when the file cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace skalor::test
