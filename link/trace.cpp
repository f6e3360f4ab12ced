#include "link/trace.h"

#include <array>
#include <cstring>

namespace skalor {
namespace {

// The three characters of every byte value, so that a block's frame of hundreds of bytes costs a copy a byte.
constexpr std::array<char, 256 * 3> kTraceOfByte = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 256 * 3> table{};
    for (int b = 0; b < 256; ++b) {
        table[b * 3] = digits[b >> 4];
        table[b * 3 + 1] = digits[b & 15];
        table[b * 3 + 2] = ' ';
    }
    return table;
}();

}  // namespace

void AppendTraceBytes(std::string& out, const std::string& bytes) {
    const size_t at = out.size();
    out.resize(at + bytes.size() * 3);
    char* p = out.data() + at;
    for (unsigned char b : bytes) {
        std::memcpy(p, &kTraceOfByte[b * 3], 3);
        p += 3;
    }
}

std::string TraceBytes(const std::string& bytes) {
    std::string out;
    AppendTraceBytes(out, bytes);
    return out;
}

}  // namespace skalor
