// What the text functions share inside their library, and what its tests reach:
// the splitting of numbered fields, the number characters, and the clock-free
// forms of today's date and the current time.
#ifndef KQZAU_TEXTINT_H
#define KQZAU_TEXTINT_H

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kqzaunls.h"

namespace kqz::au {

// The parts of a text between separators, empty parts skipped as the
// tokenizer skips them; no tokenizer state of the thread is touched.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);
// A field of decimal digits (leading zeros allowed) below 100 000, else empty.
std::optional<uint32_t> DecimalField(std::string_view field);
// Leading decimal digits of a field, 0 when it starts with none.
uint32_t LeadingNumber(std::string_view field);

const AUNLSSETTINGS &Nls();

uint16_t QueryDateAt(const std::tm &local, uint16_t size, char *buffer);
uint16_t QueryTimeAt(const std::tm &local, uint16_t size, char *buffer);
// The year of a date field by the two-digit rule, in the given century (20 for 2000-2099).
std::optional<uint32_t> YearOfField(std::string_view field, unsigned century);

// Forgets the number characters, so that the next use reads them again.
void ForgetNumberChars();

} // namespace kqz::au

#endif
