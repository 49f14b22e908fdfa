// A document's base part written to a file, and a file filed as a new
// document. The files are named as the broker's process sees them.
#include "svattrs.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using namespace kqz::wfsv;

// The export request: process id, item id, content class, file name.
constexpr size_t kCcField = 9, kFileField = 253, kClassField = 33;
constexpr size_t kExItemAt = kPidField, kExCcAt = kExItemAt + kIdField, kExFileAt = kExCcAt + kCcField;
constexpr ULONG kExportRequest = kExFileAt + kFileField; // 283
static_assert(kExportRequest == 283);
// The import request: process id, file name, index class, content class, count, pairs.
constexpr size_t kImFileAt = kPidField, kImClassAt = kImFileAt + kFileField, kImCcAt = kImClassAt + kClassField;
constexpr size_t kImCountAt = kImCcAt + kCcField, kImListAt = kImCountAt + 2;
constexpr ULONG kImportRequest = kImListAt; // 301
static_assert(kImportRequest == 301);

constexpr ULONG kRcNotDocument = 909, kRcNoBasePart = 931, kRcBadContentClass = 923, kRcRequired = 933;
constexpr ULONG kLibDuplicateKey = 6228, kLibUnreadableFile = 6073, kLibNoCollection = 8107;
// The import's own codes for a reply without room and for no memory.
constexpr ULONG kRcImportReplyTooSmall = static_cast<ULONG>(-2), kRcImportNoMemory = static_cast<ULONG>(-1);
constexpr USHORT kDefaultClass = 6;
constexpr size_t kSmsSize = 183;

// The export file written with the bytes, replacing an earlier one: 0, 911
// when it cannot be opened, 913 when a write fails.
ULONG WriteExport(Frame &f, const std::string &file, const uint8_t *data, size_t size)
{
    std::unique_ptr<FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        f.Log(WF_LOG_MISC, WF_RC_NO_FILE, 0, "fopen", "Can't open specified export file");
        return WF_RC_NO_FILE;
    }
    if (std::fwrite(data, 1, size, out.get()) != size || std::fflush(out.get()) != 0)
        return WF_RC_WRITE_FAILED;
    return 0;
}

} // namespace

extern "C" {

ULONG EXPORTDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "EXPORTDOCSRV");
    // Its records carry no caller of their own.
    KqzWfSetRequestPid(0);
    f.Misc("Entry");
    if (f.input() < kExportRequest) {
        f.Misc("Exit - Input data buffer is too small", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    std::string item = f.Field(kExItemAt, kIdField);
    const std::string cc = f.Field(kExCcAt, kCcField), file = f.Field(kExFileAt, kFileField);
    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    LONG lrc = ZarUdiGetItemType(f.session(), item.data(), nullptr, rc);
    if (lrc != 0 || rc->ulParam1 != FM_ITEMTYPE_DOCUMENT) {
        f.Misc("Exit, Item not a document, does not exist or QM error", kRcNotDocument, static_cast<long>(lrc));
        return kRcNotDocument;
    }
    rc = f.Call("ZarUdiGetItemAffiliatedTOC");
    lrc = ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), FM_AFF_CONTENT, nullptr, rc);
    if (lrc != 0 || rc->usParam != 1) {
        f.Returned("Exit, service aborted due to previous error");
        FreeResult(f, *rc);
        return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
    }
    const auto *list = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc->ulParam1);
    std::optional<AFFTOCENTRYSTRUCT> base;
    for (ULONG i = 0; list && i < rc->ulParam2; ++i)
        if (list[i].ulObjType == FM_AFF_CONTENT) {
            base = list[i];
            break;
        }
    FreeResult(f, *rc);
    if (!base) {
        f.Misc("Error can't find document base part to export.", kRcNoBasePart);
        return kRcNoBasePart;
    }
    if (!cc.empty()) {
        USHORT ccId = 0;
        if (ULONG r = GetContentClass(f, cc.c_str(), &ccId)) {
            f.Misc("Can't use supplied document Content Class", static_cast<long>(r));
            return r;
        }
        // The image services write the pages anew in the class asked for.
        std::vector<uint8_t> converted;
        ULONG result = ConvertPart(f, *base, ccId, &converted);
        if (result == 0)
            result = WriteExport(f, file, converted.data(), converted.size());
        f.Misc("Exit", static_cast<long>(result));
        return result;
    }
    f.Log(WF_LOG_MISC, 0, 0, "ExportDocSrv", "Using document stored Content Class");
    const ULONG size = base->ulObjLength;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!buffer) {
        f.Log(WF_LOG_MISC, WF_RC_NO_MEMORY, static_cast<long>(size), "DosAllocMem",
              "Can't allocate memory, size in stored rc2.");
        return WF_RC_NO_MEMORY;
    }
    rc = f.Call("ZarUdiOpenObject");
    lrc = ZarUdiOpenObject(f.session(), &base->Obj, FM_OBJ_ACCESS_READ0, 0, 0, FM_OPEN_MEMORY, nullptr, rc);
    if (lrc != 0 || !rc->ulParam1) {
        f.Returned("Can't open the object.");
        return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
    }
    auto *handle = reinterpret_cast<OBJACC *>(rc->ulParam1);
    rc = f.Call("ZarUdiReadObject");
    lrc = ZarUdiReadObject(f.session(), handle, buffer.get(), size, nullptr, rc);
    ULONG result = static_cast<ULONG>(lrc);
    if (lrc != 0)
        f.Returned("Can't read the object.");
    else {
        const ULONG read = std::min<ULONG>(static_cast<ULONG>(rc->ulParam2), size);
        if (read != size)
            f.Misc("Bytes read not equal to object size, sizes in rc.", static_cast<long>(size),
                   static_cast<long>(read));
        result = WriteExport(f, file, buffer.get(), read);
    }
    rc = f.Call("ZarUdiCloseObject");
    if (ZarUdiCloseObject(f.session(), handle, 0, nullptr, rc) != 0)
        f.Returned("Can't close the object.");
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

ULONG IMPORTDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "IMPORTDOCSRV");
    const std::string className = f.Field(kImClassAt, kClassField);
    const std::string file = f.Field(kImFileAt, kFileField), cc = f.Field(kImCcAt, kCcField + 1);
    const USHORT count = f.input() >= kImportRequest ? kqz::bytes::GetLe16(f.in() + kImCountAt) : 0;
    char text[400];
    std::snprintf(text, sizeof text, "Entry - IndexClass [%.32s], # of Attributes [%d].", className.c_str(), count);
    f.Misc(text);
    if (f.input() < kImportRequest) {
        f.Misc("Exit - Input data buffer is too small", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    if (cbCapacity < kIdField) {
        f.Misc("Exit - Output data buffer is too small", static_cast<long>(kRcImportReplyTooSmall));
        return kRcImportReplyTooSmall;
    }
    if (std::unique_ptr<FILE, FileCloser> probe(std::fopen(file.c_str(), "rb")); !probe) {
        f.Misc("Exit - Could not open import file", WF_RC_NO_FILE);
        return WF_RC_NO_FILE;
    }
    std::vector<ATTRLISTSTRUCT> attrs;
    USHORT classId = kDefaultClass;
    if (!className.empty()) {
        auto specs = ParseAttrSpecs(static_cast<uint8_t *>(pData) + kImListAt, f.input() - kImListAt, count);
        if (!specs) {
            f.Misc("Exit - Input data buffer is too small", WF_RC_BAD_COUNT);
            return WF_RC_BAD_COUNT;
        }
        f.Log(WF_LOG_MISC, 0, 0, "CreateAttrList", "Entry");
        if (ULONG r = CreateAttrList(f, className.c_str(), *specs, attrs, &classId)) {
            std::snprintf(text, sizeof text, "Exit - API call failed. ClassName:[%.32s]", className.c_str());
            f.Misc(text, static_cast<long>(r));
            return r;
        }
        f.Log(WF_LOG_MISC, 0, 0, "CreateAttrList", "Exit");
    }
    if (cc.size() > kCcField - 1) {
        f.Misc("Exit - Invalid Content Class", kRcBadContentClass);
        return kRcBadContentClass;
    }
    USHORT ccId = 0;
    if (ULONG r = GetContentClass(f, cc.c_str(), &ccId)) {
        std::snprintf(text, sizeof text, "API call failed. Content Class:[%.8s]", cc.c_str());
        f.Misc(text, static_cast<long>(r));
        return r;
    }
    RCSTRUCT *rc = f.Call("ZarUdiCreateItem");
    LONG lrc = ZarUdiCreateItem(f.session(), FM_ITEMTYPE_DOCUMENT, classId, static_cast<USHORT>(attrs.size()),
                                attrs.empty() ? nullptr : attrs.data(), 1, nullptr, rc);
    const char *id = reinterpret_cast<const char *>(rc->ulParam1);
    if (lrc != 0 || !id) {
        std::snprintf(text, sizeof text, "API call failed. Object type:%d Index Class ID:%d", FM_ITEMTYPE_DOCUMENT,
                      classId);
        f.Returned(text);
        FreeResult(f, *rc);
        if (lrc == static_cast<LONG>(kLibDuplicateKey))
            return kRcRequired;
        return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
    }
    const std::string newId(id, strnlen(id, kIdField - 1));
    FreeResult(f, *rc);
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::memcpy(obj.szItemID, newId.data(), std::min(newId.size(), sizeof obj.szItemID - 1));
    SMS sms{};
    static_assert(sizeof(SMS) >= kSmsSize);
    const bool haveSms = GetSMSInfo(f, nullptr, classId, reinterpret_cast<uint8_t *>(&sms)) == 0;
    rc = f.Call("ZarUdiCatalogObject");
    lrc = ZarUdiCatalogObject(f.session(), &obj, ccId, haveSms ? &sms : nullptr, file.c_str(), 0, 0, 0, 0,
                              FM_AFF_CONTENT, nullptr, nullptr, rc);
    if (lrc == static_cast<LONG>(kLibNoCollection) && haveSms) {
        // The class names a collection no object server stores: the
        // library's default takes the part.
        f.Returned("Collection of the class not stored; filing with the library's default.");
        FreeResult(f, *rc);
        rc = f.Call("ZarUdiCatalogObject");
        lrc = ZarUdiCatalogObject(f.session(), &obj, ccId, nullptr, file.c_str(), 0, 0, 0, 0, FM_AFF_CONTENT, nullptr,
                                  nullptr, rc);
    }
    // The library may hand back the new part's record: freed, not a failure.
    if (lrc == 0) {
        FreeResult(f, *rc);
        f.Returned("Exit");
        f.Reply(newId.c_str(), newId.size() + 1);
        return 0;
    }
    FreeResult(f, *rc);
    std::snprintf(text, sizeof text, "API call failed. Content Class ID:%d, Import file:[%.252s]", ccId, file.c_str());
    f.Returned(text);
    rc = f.Call("ZarUdiDeleteItem");
    if (ZarUdiDeleteItem(f.session(), newId.c_str(), nullptr, rc) != 0)
        f.Returned("Exit, API call failed.");
    else
        f.Returned("Exit");
    FreeResult(f, *rc);
    if (lrc == static_cast<LONG>(kLibUnreadableFile))
        return WF_RC_NO_FILE;
    return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
}

} // extern "C"
