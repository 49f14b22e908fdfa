/*
 * Builds one fixed set of search tables and a rule-based value checker, so that a test can work
 * out the expected result by hand. Tables() sets the attributes, then adds one class with a
 * searchable and a refused view, and last the entry for all classes. FakeChecks::Run notes each
 * call before it judges the value, so a test can look at both the answer and the checks that were
 * asked for. All and Shape do the judging for digits, numbers, dates and times.
 */
#include "srfixture.h"

#include <cctype>
#include <cstdlib>

namespace kqz::sr::test {
namespace {

// An empty value passes, because the loop finds nothing to object to. A check that needs at least
// one character has to test for that itself, as AuditInteger does.
bool All(const std::string &v, bool (*ok)(unsigned char))
{
    for (unsigned char c : v)
        if (!ok(c))
            return false;
    return true;
}

bool IsWild(unsigned char c)
{
    return c == '*' || c == '?';
}

// Looks at form, not at calendar or clock ranges: "2024-99-99" fits "9999-99-99", while
// "2024-1-05" fails at index 6, where a dash stands in a digit's place.
bool Shape(const std::string &v, const char *pattern)
{
    // 9 a digit, any other character itself.
    size_t i = 0;
    for (; pattern[i]; ++i) {
        if (i >= v.size())
            return false;
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(v[i])) : v[i] != pattern[i])
            return false;
    }
    // Characters left over after the pattern's end make the value too long, so they refuse it as
    // well.
    return i == v.size();
}

} // namespace

SearchTables Tables()
{
    SearchTables t;
    const AttrDef defs[] = {
        {kName, "Name", kTypeVarChar, kClassAn, 1, 10},
        {kCode, "Code", kTypeChar, kClassAlpha, 1, 5},
        {kAmount, "Amount", kTypeInteger, 0, 0, 100000},
        {kPrice, "Price", kTypeDecimal, 0, 2, 10},
        {kDue, "Due", kTypeDate, 0, 0, 10},
        {kAt, "At", kTypeTime, 0, 0, 8},
        {kStamp, "Stamp", kTypeTimeStamp, 0, 0, 26},
        {kNotes, "Notes", kTypeVarChar, kClassOther, 0, 200},
        {kDigits, "Digits", kTypeChar, kClassDigits, 1, 6},
        {kExt, "Ext", kTypeVarChar, kClassAnExt, 1, 40},
        {kMisc, "Misc", kTypeOther, 0, 0, 40},
        {kOdd, kOddName, kTypeVarChar, kClassOther, 0, 80},
        {kSmall, "Small", kTypeSmallInt, 0, -5, 5},
    };
    for (const AttrDef &d : defs)
        t.SetAttr(d);
    ClassEntry invoice{7, "Invoice", {}};
    invoice.views.push_back({kInvoices,
                             "Invoices",
                             true,
                             {kName, kCode, kAmount, kPrice, kDue, kAt, kStamp, kNotes, kDigits, kExt, kMisc, kOdd}});
    // kSmall sits in this view alone, so a clause can name an attribute that exists but lies
    // outside kInvoices.
    invoice.views.push_back({kHidden, "Hidden", false, {kSmall, kName}});
    t.classes.push_back(std::move(invoice));
    t.AddAllClasses("ALL CLASSES", "ALL VIEWS");
    return t;
}

uint16_t FakeChecks::Run(Check check, const AttrDef &attr, const std::string &v, std::string &err) const
{
    // Noted before the verdict, so refused values are in the list too; ran is mutable because Run
    // is const.
    ran.emplace_back(check, v);
    bool ok = true;
    const bool text = attr.type == kTypeChar || attr.type == kTypeVarChar;
    // Wildcards pass for the two character types alone: "AB*" is good for kName. The checks that
    // call All directly make no such exception, so "12*" fails AuditDigits.
    auto chars = [&](bool (*in)(unsigned char)) {
        for (unsigned char c : v)
            if (!in(c) && !(text && IsWild(c)))
                return false;
        return true;
    };
    // For character attributes max is a length, for integers it is the largest value, so fits
    // means something for text checks only.
    const bool fits = v.size() <= static_cast<size_t>(attr.max);
    switch (check) {
    case Check::AuditAlpha: ok = fits && chars([](unsigned char c) { return std::isalpha(c) || c == ' '; }); break;
    case Check::VerifyAllAlpha: ok = chars([](unsigned char c) { return std::isalpha(c) || c == ' '; }); break;
    case Check::AuditAn: ok = fits && chars([](unsigned char c) { return std::isalnum(c) || c == ' '; }); break;
    case Check::VerifyAllAlphaNum: ok = chars([](unsigned char c) { return std::isalnum(c) || c == ' '; }); break;
    case Check::AuditAnExt: ok = fits && chars([](unsigned char c) { return c >= ' '; }); break;
    case Check::VerifyAllAlphaExt: ok = chars([](unsigned char c) { return c >= ' '; }); break;
    case Check::AuditDigits: ok = fits && All(v, [](unsigned char c) { return std::isdigit(c) != 0; }); break;
    case Check::VerifyAllNumbers: ok = All(v, [](unsigned char c) { return std::isdigit(c) || c == '-'; }); break;
    case Check::AuditInteger: {
        ok = !v.empty() && All(v, [](unsigned char c) { return std::isdigit(c) || c == '-'; });
        if (ok) {
            const long n = std::strtol(v.c_str(), nullptr, 10);
            // Both bounds are inclusive: kAmount takes 0 and 100000 and refuses 100001.
            ok = n >= attr.min && n <= attr.max;
        }
        break;
    }
    case Check::AuditReal:
    case Check::VerifyAllNumAndDecimals:
        ok = All(v, [](unsigned char c) { return std::isdigit(c) || c == '.' || c == '-'; });
        break;
    case Check::AuditDate: ok = Shape(v, "9999-99-99"); break;
    case Check::AuditTime: ok = Shape(v, "99.99.99"); break;
    case Check::AuditTimeStamp: ok = Shape(v, "9999-99-99-99.99.99.999999"); break;
    case Check::AuditOther: ok = !text || fits; break;
    case Check::None: break;
    }
    if (ok)
        return 0;
    err = "rejected: " + v;
    return 9004;
}

} // namespace kqz::sr::test
