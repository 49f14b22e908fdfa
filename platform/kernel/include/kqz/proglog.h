/*
 * The lines a program writes about itself for its operator: that it started,
 * what it serves, why it stopped. Every line leads with the program's name;
 * errors go to standard error and the rest to standard output, each line
 * flushed at once so that a log kept by the program's starter is complete
 * when the program is killed.
 *
 * Component logs (LogInit/LogMessage) and traces are the record of a
 * program's work; this is only its voice at the console.
 */
#ifndef KQZ_PROGLOG_H
#define KQZ_PROGLOG_H

#include <cstdarg>
#include <cstdio>

#include "rootns.h"

namespace kqz {

class ProgramLog {
public:
    explicit constexpr ProgramLog(const char *program) : program_(program) {}

    void Info(const char *format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Write(stdout, format, args);
        va_end(args);
    }
    void Error(const char *format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Write(stderr, format, args);
        va_end(args);
    }

private:
    void Write(std::FILE *to, const char *format, va_list args) const
    {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        std::fprintf(to, "%s: %s\n", program_, line);
        std::fflush(to);
    }

    const char *program_;
};

// For a user whom the current root's installation does not admit: says whose
// installation it is, and answers true; the program then ends with a failure
// before it tries anything that would only fail for a reason less true.
inline bool RefusedUser(const ProgramLog &log)
{
    const auto refusal = ns::OwnerRefusal();
    if (refusal)
        log.Error("%s", refusal->c_str());
    return refusal.has_value();
}

} // namespace kqz

#endif
