// The entries that delete, check in and out, export, import and re-index items.
#include "rcentry.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

// The 4-byte process id and the 17-byte item id: 21.
constexpr uint32_t kItemRequest = kPidField + QHL_ID_SIZE; // 21
// Field sizes include the terminating NUL, so a file name may have up to 252 characters and a
// content class up to 8. The length checks below compare with the size minus one.
constexpr uint32_t kClassField = 33, kCcField = 9, kFileField = 253;
// Item id, content class and file name follow the process id in this order: 4 + 17 + 9 + 253 =
// 283.
constexpr uint32_t kExportRequest = kPidField + QHL_ID_SIZE + kCcField + kFileField;  // 283
// The import puts the file name first, then index class, content class and the count of pairs: 4 +
// 253 + 33 + 9 + 2 = 301.
constexpr uint32_t kImportHead = kPidField + kFileField + kClassField + kCcField + 2; // 301
// 4 + 17 + 33 + 2 = 56, with the count of pairs in the last two bytes.
constexpr uint32_t kChangeHead = kPidField + QHL_ID_SIZE + kClassField + 2;           // 56
static_assert(kExportRequest == 283 && kImportHead == 301 && kChangeHead == 56);
constexpr uint32_t kRcBadClass = 901, kRcNotDocument = 909, kRcBadFile = 922, kRcBadContentClass = 923;
constexpr uint32_t kRcCheckedOut = 924;
// The import has no time limit: a large file may take long to file.
constexpr uint32_t kNoTimeout = 0;

// Makes a null string an empty one, since a std::string must not be built from a null pointer.
std::string Text(const char *s)
{
    return s ? s : "";
}

// Passes on the broker's code and leaves the service's in *serviceRc. Callers have to look at
// both, because a call that got through can still have been refused by the service.
uint32_t Send(const char *function, const std::vector<uint8_t> &req, void *reply, uint32_t *cb, uint32_t *serviceRc,
              uint32_t timeout = kServiceTimeout)
{
    return SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, function, req.data(), static_cast<uint32_t>(req.size()),
                          reply, cb, serviceRc, timeout);
}

// The item must have passed IsId: a fixed QHL_ID_LEN characters are copied, and the zero fill
// supplies the NUL.
std::vector<uint8_t> ItemRequest(const char *item)
{
    std::vector<uint8_t> req(kItemRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], item, QHL_ID_LEN);
    return req;
}

// The common path of check-in and check-out, which differ only in the name logged and the service
// called. The holder may be null if the caller doesn't want to know who has the item.
uint32_t CheckItem(const char *fn, const char *service, const char *item, char *holder)
{
    Log(fn, 0, 0, "Entry");
    if (!IsId(item))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid Item ID");
    char reply[QHL_HOLDER_SIZE] = {};
    uint32_t cb = sizeof reply, serviceRc = 0;
    const uint32_t rc = Send(service, ItemRequest(item), reply, &cb, &serviceRc);
    // The reply is used as the holder's name only with this one service code. In other cases the
    // caller's buffer isn't touched, so it must not be read without checking the result.
    if (rc == 0 && serviceRc == kRcCheckedOut && holder) {
        // The terminator goes behind the bytes received, or onto the last byte when the reply
        // fills the buffer.
        reply[std::min<uint32_t>(cb, sizeof reply - 1)] = '\0';
        // Copies just the string and its NUL. The name can be as long as the reply buffer allows,
        // so the caller must provide QHL_HOLDER_SIZE bytes.
        std::memcpy(holder, reply, std::strlen(reply) + 1);
    }
    Log(fn, rc, serviceRc, "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

} // namespace

extern "C" {

uint32_t QHLDELETEITEM(const char *pszItemId)
{
    const char *fn = "QHLDELETEITEM";
    // Logged before the check, so the id may be null or malformed here; Text covers the null.
    Log(fn, 0, 0, "Entry, input ItemID[" + Text(pszItemId) + "].");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID.");
    uint32_t cb = 0, serviceRc = 0;
    const uint32_t rc = Send("DELETEITEMSRV", ItemRequest(pszItemId), nullptr, &cb, &serviceRc);
    Log(fn, rc, serviceRc, "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

uint32_t QHLCHECKINITEM(const char *pszItemId, char *pszHolder)
{
    return CheckItem("QHLCHECKINITEM", "CHECKINITEMSRV", pszItemId, pszHolder);
}

uint32_t QHLCHECKOUTITEM(const char *pszItemId, char *pszHolder)
{
    return CheckItem("QHLCHECKOUTITEM", "CHECKOUTITEMSRV", pszItemId, pszHolder);
}

// The content class is optional here: null or empty leaves its field zeroed. Item id and file name
// are required.
uint32_t QHLEXPORTDOCOBJ(const char *pszItemId, const char *pszFileName, const char *pszContentClass)
{
    const char *fn = "QHLEXPORTDOCOBJ";
    Log(fn, 0, 0, "Entry");
    if (!pszItemId)
        return Exit(fn, kRcNotDocument, 0, "Exit, no document item identifier specified");
    if (!IsId(pszItemId))
        return Exit(fn, kRcNotDocument, 0,
                    "Exit, illegal document item identifier [" + Text(pszItemId) + "] specified");
    if (!pszFileName || !*pszFileName)
        return Exit(fn, kRcBadFile, 0, "Exit, no file name specified");
    if (std::strlen(pszFileName) > kFileField - 1)
        return Exit(fn, kRcBadFile, 0, "Exit, illegal Export file name [" + Text(pszFileName) + "] specified");
    const std::string cc = Text(pszContentClass);
    if (cc.size() > kCcField - 1)
        return Exit(fn, kRcBadContentClass, 0, "Exit - Illegal Class Content [" + cc + "] specified");
    std::vector<uint8_t> req(kExportRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    // The lengths were checked against the field sizes above, so each copy leaves at least one
    // zero byte as the terminator.
    std::memcpy(&req[kPidField + QHL_ID_SIZE], cc.data(), cc.size());
    std::memcpy(&req[kPidField + QHL_ID_SIZE + kCcField], pszFileName, std::strlen(pszFileName));
    uint32_t cb = 0, serviceRc = 0;
    const uint32_t rc = Send("EXPORTDOCSRV", req, nullptr, &cb, &serviceRc);
    Log(fn, serviceRc, rc, "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

uint32_t QHLIMPORTDOCOBJ(const char *pszFileName, const char *pszContentClass, const char *pszIndexClass,
                         uint16_t usCount, const QHLATTRPAIR *pPairs, char *pszNewItemId)
{
    const char *fn = "QHLIMPORTDOCOBJ";
    Log(fn, 0, 0, "Entry");
    // Cleared before the checks, so each refusal and each failed call leaves an empty id rather
    // than an old one.
    if (pszNewItemId)
        pszNewItemId[0] = '\0';
    const std::string cls = Text(pszIndexClass), cc = Text(pszContentClass);
    // Writes two records, the reason and then a plain exit that closes the log, and returns the
    // code so that a check can end in one statement.
    auto fail = [&](uint32_t code, const std::string &text) {
        Log(fn, code, 0, text);
        return Exit(fn, code, 0, "Exit");
    };
    if (cls.size() > QHL_CLASSNAME_MAX)
        return fail(kRcBadClass, "Exit, illegal IndexClass [" + cls + "] specified.");
    if (!pszFileName || !*pszFileName)
        return fail(kRcBadFile, "Exit - No Import file name specified");
    if (std::strlen(pszFileName) > kFileField - 1)
        return fail(kRcBadFile, "Exit - Illegal Import file name [" + Text(pszFileName) + "] specified");
    if (cc.empty())
        return fail(kRcBadContentClass, "Exit - No Class Content specified");
    if (cc.size() > kCcField - 1)
        return fail(kRcBadContentClass, "Exit - Illegal Class Content [" + cc + "] specified");
    if (!pszNewItemId)
        return fail(WF_RC_BAD_COUNT, "Exit, NULL pointer specified for ItemID Buffer.");
    // Without an index class there is nothing the attributes could belong to, so the pairs are
    // dropped. This has to come before the next check: a null pPairs is accepted when the class is
    // empty, whatever count was passed.
    if (cls.empty())
        usCount = 0;
    if (usCount && !pPairs)
        return fail(WF_RC_BAD_COUNT, "Exit, NULL pointer specified for attribute pairs.");
    std::vector<uint8_t> req(kImportHead, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszFileName, std::strlen(pszFileName));
    std::memcpy(&req[kPidField + kFileField], cls.data(), cls.size());
    std::memcpy(&req[kPidField + kFileField + kClassField], cc.data(), cc.size());
    // The count takes the last two bytes of the head, offsets 299 and 300, and the pairs follow at
    // 301.
    PutLe16(&req[kImportHead - 2], usCount);
    uint32_t reached = 0;
    // Runs once the head is filled in, because the pairs are appended and the vector may move its
    // bytes.
    if (PackAttrPairs(req, usCount, pPairs, &reached))
        return fail(WF_RC_TOO_BIG, "Number of attributes exceeds maximum allowed");
    char reply[QHL_ID_SIZE] = {};
    uint32_t cb = sizeof reply, serviceRc = 0;
    const uint32_t rc = Send("IMPORTDOCSRV", req, reply, &cb, &serviceRc, kNoTimeout);
    if (rc == 0 && serviceRc == 0 && cb > 0) {
        // The last byte received becomes the NUL: a full reply of 17 bytes ends at index 16, and a
        // longer length reported is cut to the same place.
        reply[std::min<uint32_t>(cb, QHL_ID_SIZE) - 1] = '\0';
        // Copies the whole field, so the caller's buffer must hold QHL_ID_SIZE bytes. What a short
        // reply didn't fill is zero from the initialisation.
        std::memcpy(pszNewItemId, reply, QHL_ID_SIZE);
    }
    Log(fn, rc, serviceRc, "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

uint32_t QHLCHANGEITEMINDEX(const char *pszItemId, const char *pszIndexClass, uint16_t usCount,
                            const QHLATTRPAIR *pPairs)
{
    const char *fn = "QHLCHANGEITEMINDEX";
    Log(fn, 0, 0, "Entry");
    if (!pszItemId)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for ItemId.");
    // The null test above has to come first, as strlen is used both in IsId and for the length
    // logged.
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, static_cast<uint32_t>(std::strlen(pszItemId)),
                    "Illegal String length of ItemId stored in RC2.");
    if (!pszIndexClass)
        return Exit(fn, kRcBadClass, 0, "NULL pointer specified for Index Class name.");
    const size_t clsLen = std::strlen(pszIndexClass);
    // The class is mandatory here, whereas the import accepts an empty one. A null class was
    // refused just before, so strlen had a string to read.
    if (clsLen == 0 || clsLen > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(clsLen), "Illegal Index ClassName length stored in RC2.");
    if (usCount && !pPairs)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for attribute pairs.");
    std::vector<uint8_t> req(kChangeHead, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    std::memcpy(&req[kPidField + QHL_ID_SIZE], pszIndexClass, clsLen);
    // Offset 54, the last two bytes of the 56-byte head.
    PutLe16(&req[kChangeHead - 2], usCount);
    uint32_t reached = 0;
    // On refusal nothing has been sent, and the size the request would have reached goes into the
    // log as the second code.
    if (PackAttrPairs(req, usCount, pPairs, &reached))
        return Exit(fn, WF_RC_TOO_BIG, reached, "More SendBufferSize needed, value stored in RC2.");
    uint32_t cb = 0, serviceRc = 0;
    const uint32_t rc = Send("CHANGEITEMINDEXSRV", req, nullptr, &cb, &serviceRc);
    Log(fn, rc, serviceRc, "SbmCallService");
    Log(fn, serviceRc, rc, "RC2 contains return from Service function.");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

} // extern "C"
