#include "link/trace.h"

namespace skalor {

std::string TraceBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    // Written in place: a block's frame runs to thousands of bytes.
    std::string out(bytes.size() * 3, ' ');
    char* p = out.data();
    for (unsigned char b : bytes) {
        p[0] = digits[b >> 4];
        p[1] = digits[b & 15];
        p += 3;
    }
    return out;
}

}  // namespace skalor
