/*
 * Writes a date's time of day in the user's long format and reads one back from text. Parsing
 * moves a TimeReader cursor over the text, where each call skips spaces and consumes its piece
 * only if it is there, so the order of calls in ParseTimeOfDay is the accepted grammar. Ranges are
 * checked once the whole text has been consumed.
 */
#include "addin77/time_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/locale.h"

namespace skalor::addin77 {

std::u16string TimeOfDayText(Date date) {
    const double d = std::isfinite(date.days) ? date.days : 0;
    // The fraction counts forward from midnight even for negative dates: -1.25 is 6:00 on its day,
    // not 18:00. A date that is not finite gives midnight.
    int64_t s = std::llround(std::fabs(d - std::trunc(d)) * 86400.0);
    if (s >= 86400) s = 0;  // rounded up into the next day
    return platform::FormatLongTime(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                                    static_cast<int>(s % 60));
}

namespace {

class TimeReader {
public:
    // The text, separators and markers are all upper-cased, so matching ignores letter case.
    explicit TimeReader(std::u16string_view text) : text_(platform::UpperCase(text)) {
        const platform::TimeTextRules rules = platform::UserTimeTextRules();
        separator_ = platform::UpperCase(rules.timeSeparator);
        decimal_ = platform::UpperCase(rules.decimalSeparator);
        // The English AM and PM are accepted beside the locale's own designators.
        const std::pair<std::u16string, int> markers[] = {
            {platform::UpperCase(rules.am), kAm}, {platform::UpperCase(rules.pm), kPm}, {u"AM", kAm}, {u"PM", kPm}};
        for (const auto& m : markers) {
            if (!m.first.empty()) markers_.push_back(m);
        }
        // The longest first, so that no designator is taken for the start of another.
        std::stable_sort(markers_.begin(), markers_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    static constexpr int kNone = 0, kAm = 1, kPm = 2;

    int Marker() {
        SkipSpaces();
        for (const auto& [text, kind] : markers_) {
            if (Take(text)) return kind;
        }
        return kNone;
    }
    // A decimal number; very long ones are kept large enough to fail every range.
    bool Number(int64_t& out) {
        SkipSpaces();
        size_t start = pos_;
        out = 0;
        while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
            out = std::min<int64_t>(out * 10 + (text_[pos_++] - u'0'), 1000000);
        }
        return pos_ > start;
    }
    bool Separator() { return Literal(separator_); }
    bool Decimal() { return Literal(decimal_); }
    bool AtEnd() {
        SkipSpaces();
        return pos_ == text_.size();
    }

private:
    void SkipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
    }
    bool Literal(const std::u16string& s) {
        SkipSpaces();
        return Take(s);
    }
    bool Take(const std::u16string& s) {
        // An empty separator never matches, otherwise it would be found everywhere without moving
        // the cursor.
        if (s.empty() || text_.compare(pos_, s.size(), s) != 0) return false;
        pos_ += s.size();
        return true;
    }

    std::u16string text_;
    std::u16string separator_, decimal_;
    std::vector<std::pair<std::u16string, int>> markers_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<Date> ParseTimeOfDay(std::u16string_view text) {
    TimeReader r(text);
    int marker = r.Marker();
    int64_t h = 0, m = 0, s = 0, ms = 0;
    if (!r.Number(h)) return std::nullopt;
    // Minutes and seconds are optional, so "7" alone is 7:00.
    if (r.Separator()) {
        if (!r.Number(m)) return std::nullopt;
        if (r.Separator()) {
            if (!r.Number(s)) return std::nullopt;
            if (r.Decimal() && !r.Number(ms)) return std::nullopt;
        }
    }
    // A designator may stand before or after the time, not both: a second one stays unread and
    // fails AtEnd.
    if (marker == TimeReader::kNone) marker = r.Marker();
    if (!r.AtEnd()) return std::nullopt;
    if (marker != TimeReader::kNone) {
        if (h < 1 || h > 12) return std::nullopt;
        // Twelve counts as zero before the afternoon shift, so 12 AM is 0, 12 PM is 12 and 1 PM is
        // 13.
        if (h == 12) h = 0;
        if (marker == TimeReader::kPm) h += 12;
    }
    if (h > 23 || m > 59 || s > 59 || ms > 999) return std::nullopt;
    // Summed in whole milliseconds and divided once: 6:00 is 21600000 / 86400000 = 0.25, on day
    // zero.
    return Date{static_cast<double>(((h * 60 + m) * 60 + s) * 1000 + ms) / 86400000.0};
}

}  // namespace skalor::addin77
