// The hex trace of link bytes: two upper-case hex digits and one blank per byte ("02 01 11 10 ").
#pragma once
#include <string>

namespace skalor {

std::string TraceBytes(const std::string& bytes);
// The same trace added to the end of out.
void AppendTraceBytes(std::string& out, const std::string& bytes);

// A trace as an exchange builds it: its text, and at its end the bytes whose hex is written only when the
// trace is read, so that the exchanges of a load, whose traces nobody reads, do not pay for hundreds of
// bytes of hex each. Reads as the text it stands for.
class LinkTrace {
public:
    LinkTrace() = default;
    LinkTrace(const std::string& text) : text_(text) {}  // NOLINT: a text is a trace
    LinkTrace& operator=(const std::string& text) {
        text_ = text;
        bytes_.clear();
        return *this;
    }
    LinkTrace& operator+=(const std::string& text) {
        Flush();
        text_ += text;
        return *this;
    }
    void AppendBytes(const std::string& bytes) { bytes_ += bytes; }
    void clear() {
        text_.clear();
        bytes_.clear();
    }
    bool empty() const { return text_.empty() && bytes_.empty(); }
    const std::string& Text() const {
        Flush();
        return text_;
    }
    operator const std::string&() const { return Text(); }  // NOLINT: reads as its text

private:
    void Flush() const {
        if (bytes_.empty()) return;
        AppendTraceBytes(text_, bytes_);
        bytes_.clear();
    }

    mutable std::string text_;
    mutable std::string bytes_;
};

}  // namespace skalor
