// The form manager's insides shared by its sources: the national settings the
// audits read, the character stepping, the client strings and the form records.
#ifndef KQZOFRMG_FMINT_H
#define KQZOFRMG_FMINT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kqzofrmg.h"

namespace kqz::fm {

// Date order as the positions of year, month and day in a date.
struct DateOrder {
    int year, month, day;
};

struct National {
    std::string decimal = ".";  // up to 7 bytes
    std::string thousand = ","; // up to 7 bytes
    int iDate = 0;
    DateOrder order{2, 0, 1};
    char dateSeparator = '-';
    std::string am = "AM", pm = "PM"; // upper case, up to 3 bytes
    int iTime = 0;                    // 0 the 12-hour clock, 1 the 24-hour clock
    char timeSeparator = ':';
    uint32_t codePage = 0;
    uint32_t country = 1;
    int separatorWidth = 1;
    std::string alpha, digits, extended; // strings 28028, 28029, 28041
};

// The settings InitNls read (the defaults before it ran).
const National &Nls();
// Forgets what InitNls read and built, so that the next call reads it again.
void ResetNls();

// The bytes of the character that begins at p (1 at the end of a text).
size_t CharBytes(const char *p);

// Loads a client string; a test replaces the source to see retries.
using StringSource = bool (*)(uint32_t id, std::string &out);
bool LoadString(uint32_t id, std::string &out);
void SetStringSource(StringSource source);

// How many beeps the form manager sounded (for the read-only field's warning).
uint32_t BeepCount();
// Sounds the error alarm when the "Beep" setting is on.
void Beep();

// The message of the last rejection on this thread (0 before any).
void NoteRejection(uint32_t msg);
uint32_t LastRejection();

// The digits of the client's language (string 28029).
const std::string &DigitSet();

// The choice of a field's audit procedure by its type and class.
PFNFMAUDIT ChooseAudit(const FMFIELDSTRUCT &field);

} // namespace kqz::fm

#endif
