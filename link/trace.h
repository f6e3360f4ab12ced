// The hex trace of link bytes: two upper-case hex digits and one blank per byte ("02 01 11 10 ").
#pragma once
#include <string>

namespace skalor {

std::string TraceBytes(const std::string& bytes);

}  // namespace skalor
