#include "kqzsacore.h"

#include "kqz/dos_nls.h"

#include <algorithm>

namespace kqz::sa {
namespace {

// Codes that have texts of their own: shown as themselves, no report.
struct CodeRange {
    ULONG first, last;
};
constexpr CodeRange kKnown[] = {
    {3355, 3356}, {4600, 4606}, {6020, 6020}, {6051, 6051}, {6057, 6057}, {6062, 6062}, {6064, 6065}, {6100, 6100},
    {6215, 6216}, {6235, 6235}, {6243, 6243}, {6245, 6245}, {6250, 6250}, {6260, 6260}, {6266, 6266}, {6289, 6289},
    {6296, 6296}, {6316, 6316}, {6322, 6322}, {7055, 7055}, {7059, 7059}, {7207, 7210}, {7311, 7311}, {8077, 8077},
    {8125, 8131}, {8183, 8185}, {8234, 8234}, {8248, 8251}, {8274, 8274}, {8276, 8276}, {8368, 8368}, {8375, 8375},
    {8392, 8392}, {8397, 8397}, {8403, 8403}, {8405, 8405}, {8408, 8409}, {8439, 8439}, {8457, 8460}, {8466, 8467},
    {8470, 8470}, {8475, 8475}, {8477, 8477}, {8488, 8488}, {8500, 8500}, {8502, 8505}, {8507, 8510}, {8512, 8515},
    {8518, 8534}, {8536, 8536}, {8541, 8542}, {8545, 8545}, {9100, 9101}, {9103, 9105}, {9124, 9126}, {9128, 9129},
    {9136, 9136}, {9139, 9139}, {9942, 9947}, {9949, 9949}, {9954, 9955}, {9957, 9958}, {9964, 9964}, {9967, 9968},
    {9970, 9971}, {9973, 9975}, {9978, 9978}, {9980, 9980}, {9982, 9984}, {9988, 9991}, {9993, 9998},
};

constexpr ULONG kRcExtended = 6288, kRcServer = 6056, kRcLogonFailed = 8535, kMsgUnknownCode = 8517;
constexpr ULONG kMsgInUse = 8536, kMsgTooLong = 8541, kMsgCollectionInUse = 8545, kExtReasonInUse = 532;
constexpr ULONG kExtDuplicate = 7055, kExtTooLong = 8711, kExtLocked = 7038, kExtLength = 7018, kExtColl = 7670;

// Extended codes that say more than the code they came with.
ULONG Translate(ULONG code, const RCSTRUCT &rc)
{
    if (code == kRcExtended) {
        if (rc.ulExtRC == kExtDuplicate)
            return kExtDuplicate;
        if (rc.ulExtRC == kExtTooLong)
            return kMsgTooLong;
    } else if (code == kRcServer) {
        if (rc.ulExtRC == kExtLocked)
            return kMsgInUse;
        if (rc.ulExtRC == kExtLength)
            return kMsgTooLong;
        if (rc.ulExtRC == kExtColl && rc.ulExtReason == kExtReasonInUse)
            return kMsgCollectionInUse;
    }
    return code;
}

} // namespace

bool IsKnownCode(ULONG code)
{
    return std::any_of(std::begin(kKnown), std::end(kKnown),
                       [code](const CodeRange &r) { return code >= r.first && code <= r.last; });
}

ApiErrorShow MapApiError(ULONG code, const RCSTRUCT *rc)
{
    ApiErrorShow s;
    if (rc)
        code = Translate(rc->ulRC, *rc);
    if (code == 0)
        return s;
    if (IsKnownCode(code)) {
        s.message = code;
        return s;
    }
    s.report = code;
    if ((code == kRcLogonFailed || code == kRcExtended) && rc) {
        s.message = code;
        s.inserts = {std::to_string(rc->ulExtRC)};
        s.reportValues[0] = rc->ulExtRC;
    } else if (code == kRcServer && rc) {
        s.message = code;
        s.inserts = {std::to_string(rc->ulExtRC), std::to_string(rc->ulExtReason)};
        s.reportValues[0] = rc->ulExtRC;
        s.reportValues[1] = static_cast<ULONG>(rc->ulExtReason);
    } else if (code == kRcLogonFailed || code == kRcExtended) {
        s.message = kMsgUnknownCode;
        s.inserts = {std::to_string(code)};
        s.reportValues[0] = code;
    } else {
        s.message = kMsgUnknownCode;
        s.report = kMsgUnknownCode;
        s.inserts = {std::to_string(code)};
        s.reportValues[0] = code;
    }
    return s;
}

std::string MessageText(ULONG message, const std::vector<std::string> &inserts)
{
    // The message file takes no more inserts than a text can name.
    const size_t n = std::min(inserts.size(), kMaxInserts);
    std::vector<const char *> table;
    for (size_t i = 0; i < n; ++i)
        table.push_back(inserts[i].c_str());
    std::string text(kMessageTextBytes, '\0');
    ULONG len = 0;
    DosGetMessage(table.data(), static_cast<ULONG>(n), text.data(), static_cast<ULONG>(text.size()), message,
                  kMessageFile, &len);
    text.resize(std::min<size_t>(len, kMessageTextBytes));
    return text;
}

LogonFailure LogonFailureMessage(ULONG code, ULONG reason)
{
    constexpr ULONG kLogonOutOfMemory = 5001, kLogonRefused = 6737, kMsgOutOfMemory = 8519;
    constexpr ULONG kReasonLocked = 6260, kReasonExpired = 6316, kReasonRevoked = 6235;
    if (code == kLogonOutOfMemory)
        return {kMsgOutOfMemory, false};
    if (code == kLogonRefused && reason == kReasonLocked)
        return {kMsgInUse, false};
    if (code == kLogonRefused && (reason == kReasonExpired || reason == kReasonRevoked))
        return {reason, false};
    return {kRcLogonFailed, true};
}

} // namespace kqz::sa
