// The value checks of the search as the form manager runs them: a field
// record with the attribute's type, character class and limits around the
// value, the full audits for exact operators and the character-set checks
// for the others.
#include "srrun.h"

#include "kqzofrmg.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kqz::srad::run {
namespace {

constexpr uint16_t kErrAlphaNum = 9000;
constexpr uint16_t kErrAlpha = 9001;
constexpr uint16_t kErrInteger = 9002;
constexpr uint16_t kErrReal = 9003;
constexpr uint16_t kErrAlphaExt = 9020;

} // namespace

uint16_t FormChecks::Run(sr::Check check, const sr::AttrDef &attr, const std::string &value, std::string &err) const
{
    std::vector<char> text(value.begin(), value.end());
    text.push_back(0);
    FMFIELDSTRUCT f{};
    f.sType = static_cast<int16_t>(attr.type);
    f.ulCharClass = attr.charClass;
    f.sTextLimit = static_cast<int16_t>(attr.max > INT16_MAX ? INT16_MAX : attr.max);
    std::snprintf(f.szMin, sizeof f.szMin, "%d", static_cast<int>(attr.min));
    std::snprintf(f.szMax, sizeof f.szMax, "%d", static_cast<int>(attr.max));
    f.pszValue = text.data();
    char buffer[FM_ERRTEXT_SIZE] = {};
    constexpr uint32_t kWildcards = 1;

    // The character sets exist once the national settings were read.
    if (!pszValidCharsAN)
        InitNls(nullptr);
    const char *set = nullptr;
    uint16_t errText = 0;
    PFNFMAUDIT audit = nullptr;
    switch (check) {
    case sr::Check::None: return 0;
    case sr::Check::AuditAlpha: audit = AuditAlpha; break;
    case sr::Check::AuditAn: audit = AuditAn; break;
    case sr::Check::AuditAnExt: audit = AuditAnExt; break;
    case sr::Check::AuditDigits: audit = AuditDigits; break;
    case sr::Check::AuditOther: audit = AuditOther; break;
    case sr::Check::AuditInteger: audit = AuditInteger; break;
    case sr::Check::AuditReal: audit = AuditReal; break;
    case sr::Check::AuditDate: audit = AuditDate; break;
    case sr::Check::AuditTime: audit = AuditTime; break;
    case sr::Check::AuditTimeStamp: audit = AuditTimeStamp; break;
    case sr::Check::VerifyAllAlpha: set = pszValidCharsAlpha, errText = kErrAlpha; break;
    case sr::Check::VerifyAllAlphaNum: set = pszValidCharsAN, errText = kErrAlphaNum; break;
    case sr::Check::VerifyAllAlphaExt: set = pszValidCharsANExt, errText = kErrAlphaExt; break;
    case sr::Check::VerifyAllNumbers: set = pszValidCharsInteger, errText = kErrInteger; break;
    case sr::Check::VerifyAllNumAndDecimals: set = pszValidCharsReal, errText = kErrReal; break;
    }
    if (audit) {
        const uint16_t rc = audit(&f, sizeof buffer, buffer, kWildcards, nullptr);
        if (rc == 0 || rc == FM_RC_REWRITTEN)
            return 0;
        err = buffer;
        return rc;
    }
    if (!set)
        set = "";
    if (MatchEachChar(text.data(), set, kWildcards, f.sType))
        return 0;
    LoadErrString(errText, &f, sizeof buffer, buffer);
    err = buffer;
    return FM_RC_REJECTED;
}

sr::Wildcards FormWildcards()
{
    sr::Wildcards wc;
    // A national form is written "*" or "%,*": the character after the comma.
    wc.multi = szWCMulti[0] && szWCMulti[1] == ',' ? szWCMulti[2] : szWCMulti[0];
    wc.single = szWCSingle[0] && szWCSingle[1] == ',' ? szWCSingle[2] : szWCSingle[0];
    return wc;
}

} // namespace kqz::srad::run
