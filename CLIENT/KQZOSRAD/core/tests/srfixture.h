// A small library for the search core's tests and fuzz target: one view
// over attributes of every type, a second one the user may not search, and
// value checks that stand for the form manager's (and note what they ran).
#ifndef KQZ_SRFIXTURE_H
#define KQZ_SRFIXTURE_H

#include "kqzsrcore.h"

#include <string>
#include <utility>
#include <vector>

namespace kqz::sr::test {

enum : uint16_t {
    kName = 1,   // character, alphanumeric, at most 10
    kCode = 2,   // character, alphabetic, at most 5
    kAmount = 3, // integer 0 to 100000
    kPrice = 4,  // decimal
    kDue = 5,    // date
    kAt = 6,     // time
    kStamp = 7,  // time stamp
    kNotes = 8,  // character, other, at most 200
    kDigits = 9, // character, digits
    kExt = 10,   // character, extended alphanumeric
    kMisc = 11,  // type 16
    kOdd = 12,   // a name with brackets, quotes and the language's words
    kSmall = 13, // small integer, in the second view only
};
inline constexpr uint16_t kInvoices = 100; // every attribute but kSmall
inline constexpr uint16_t kHidden = 200;   // kSmall and kName; not searchable
inline constexpr char kOddName[] = "Odd [x] AND \"y\" OR NOT IF";

SearchTables Tables();

class FakeChecks : public ValueChecks {
public:
    uint16_t Run(Check check, const AttrDef &attr, const std::string &value, std::string &err) const override;
    mutable std::vector<std::pair<Check, std::string>> ran;
};

class AcceptAll : public ValueChecks {
public:
    uint16_t Run(Check, const AttrDef &, const std::string &, std::string &) const override { return 0; }
};

// Elements kept as typed (the text types' conversion).
class AsTyped : public StorageForm {
public:
    std::optional<std::string> Convert(const std::string &text, uint16_t) const override { return text; }
};

} // namespace kqz::sr::test

#endif
