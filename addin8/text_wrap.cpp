/*
 * Wraps 8-bit text in a single pass and hands the result out line by line: WrapToWidth marks the
 * line ends with CR LF, and NextTextLine takes the lines off the front of that same string.
 */
#include "addin8/text_wrap.h"

#include "platform/xml_lead_bytes.h"

namespace skalor::addin8 {

namespace {

bool IsBreak(char c) { return c == ' ' || c == '-' || c == '\t'; }
bool IsSkipped(char c) { return IsBreak(c) || c == '\r' || c == '\n'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }

}  // namespace

std::string WrapToWidth(const std::string& text, size_t width) {
    const size_t length = text.size();
    std::string out;
    out.reserve(length + length / (width ? width : 1) * 2);
    // Positions count from 1, as columns do; text[pos - 1] is the character at pos.
    size_t col = 1, pos = 1, start = 1, brk = 0;
    // The mark that opened the current quotation, or 0 outside one; the other mark met inside it
    // is plain text.
    char quote = 0;
    bool existing = false;
    const uint32_t page = platform::AnsiCodePage();  // once, not per character
    while (pos <= length) {
        const char c = text[pos - 1];
        if (platform::IsLeadByteOf(page, static_cast<uint8_t>(c))) {
            ++pos;  // the trail byte goes with it
            ++col;
        } else if (c == '\r') {
            if (!quote && pos < length && text[pos] == '\n') {
                existing = true;
                ++pos;
                // Points at the LF, so the copy below carries the existing CR LF along and none is
                // added.
                brk = pos;
            }
        } else if (IsBreak(c)) {
            if (!quote) brk = pos;
        } else if (IsQuote(c)) {
            if (c == quote) {
                quote = 0;
            } else if (!quote) {
                quote = c;
            }
        }
        ++pos;
        ++col;
        if (!quote && (existing || (col > width && brk > start))) {
            // The column of the next unread character: with width 5 and "ab cde", after d pos is 6
            // and brk 3, so "ab " goes out and e gets column 3.
            col = pos - brk;
            out.append(text, start - 1, brk - start + 1);
            if (!IsQuote(c)) {
                while (pos <= length && IsSkipped(text[pos - 1])) ++pos;
            }
            // A break whenever anything is left, even a single character.
            if (!existing && pos <= length) out += "\r\n";
            start = brk + 1;
            // Now equal to start, so the width test cannot cut again until a later break is seen.
            ++brk;
            existing = false;
        }
    }
    if (start <= length) out.append(text, start - 1, std::string::npos);
    return out;
}

std::string NextTextLine(std::string& text) {
    const size_t crlf = text.find("\r\n");
    std::string line;
    if (crlf == std::string::npos) {
        // Leaves text empty, so further calls return empty lines; UploadMessages fills a message's
        // remaining lines this way.
        line.swap(text);
    } else {
        line = text.substr(0, crlf);
        text.erase(0, crlf + 2);
    }
    return line;
}

}  // namespace skalor::addin8
