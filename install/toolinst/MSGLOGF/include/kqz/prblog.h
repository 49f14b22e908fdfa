/*
 * Reading the root's first-failure log: each line one problem report, its
 * fields separated by "|" with "\|", "\\", "\n" and "\r" standing for
 * those characters inside a field, in the order kqzprb.h gives. The
 * formatters (MSGLOGF, PRBDF, SYSLOGPM, PRBCONS) print records from it as
 * text; every character a terminal would act on is shown as "." there.
 */
#ifndef KQZ_PRBLOG_H
#define KQZ_PRBLOG_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kqz::prblog {

enum Field : size_t {
    kTime,
    kProbeId,
    kMsgNumber,
    kSeverity,
    kComponent,
    kSource,
    kLine,
    kPid,
    kTid,
    kReturnCode,
    kInsert1,
    kInsert2,
    kInsert3,
    kInsert4,
    kText,
    kFieldCount
};

// The longest log line the formatters read; a longer one is left out.
inline constexpr size_t kMaxLine = 64 * 1024;

struct Record {
    std::array<std::string, kFieldCount> fields;
    const std::string &operator[](Field f) const { return fields[f]; }
    // An error record: an odd severity.
    bool IsError() const;
};

// Takes one log line (without its line end) apart; false for a line that
// does not hold exactly the record's fields.
bool DecodeLine(std::string_view line, Record &out);

// A field as a terminal may show it: control characters become "." (line
// ends too unless keepLineEnds).
std::string Shown(std::string_view text, bool keepLineEnds = false);

// One record on one line: time, component, message number with its
// severity letter, source and line, return code, then the text (or, for a
// probe record, its probe id and inserts).
std::string OneLine(const Record &r);

// The whole record, one labelled field a line.
std::string Whole(const Record &r, size_t number, size_t count);

} // namespace kqz::prblog

#endif
