// Storing a received fax as a document of class 6 and placing it into its
// work basket, with the program's own session.
#include "fxproblem.h"
#include "fxreceived.h"

#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace kqz::fxbp {

namespace {

void Trace(const ReceivedContext &c, std::string_view name, std::string_view text)
{
    if (c.trace)
        c.trace(name, text);
}

// A block a library call handed out, given back when it goes.
class LibraryBlock {
public:
    LibraryBlock(SIMSESSION *session, uintptr_t block) : session_(session), block_(block) {}
    ~LibraryBlock()
    {
        if (block_) {
            RCSTRUCT rc{};
            ZarUdiFree(session_, reinterpret_cast<void *>(block_), &rc);
        }
    }
    LibraryBlock(const LibraryBlock &) = delete;
    LibraryBlock &operator=(const LibraryBlock &) = delete;
    template <typename T>
    const T *As() const
    {
        return reinterpret_cast<const T *>(block_);
    }

private:
    SIMSESSION *session_;
    uintptr_t block_;
};

bool EndsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// One attribute of the new document: its number, type and value buffer.
struct Value {
    USHORT id = 0;
    USHORT type = 0;
    std::array<char, kValueBufferSize> text{};
};

// Reads class 6's definition into one value per attribute, in the class's order.
bool ClassValues(const ReceivedContext &c, std::vector<Value> &values)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(c.session, FM_CLASSTYPE_CLASS, kFaxClass, nullptr, &rc);
    const LibraryBlock info(c.session, r == 0 ? rc.ulParam1 : 0);
    const auto *ci = info.As<CLASSINFOSTRUCT>();
    if (r != 0 || !ci || ci->usNbrAttrIds == 0 || !ci->pClassAttrStruct) {
        ReportProblem(kPrbClassInfo, __LINE__, static_cast<ULONG>(r));
        return false;
    }
    for (USHORT i = 0; i < ci->usNbrAttrIds; ++i) {
        Value v;
        v.id = ci->pClassAttrStruct[i].usAttrId;
        RCSTRUCT arc{};
        const LONG ar = ZarUdiGetAttrInfo(c.session, v.id, nullptr, &arc);
        const LibraryBlock attr(c.session, ar == 0 ? arc.ulParam1 : 0);
        const auto *ai = attr.As<ATTRINFOSTRUCT>();
        if (ar != 0 || !ai) {
            ReportProblem(kPrbClassInfo, __LINE__, static_cast<ULONG>(ar));
            return false;
        }
        v.type = ai->usAttrType;
        values.push_back(v);
    }
    return true;
}

// A value into its buffer; one longer than the buffer's 27 characters is
// refused, never cut.
bool PutValue(Value &v, std::string_view text)
{
    if (text.size() >= v.text.size()) {
        const std::string shown(text);
        ReportProblem(kPrbValueTooLong, __LINE__, v.id, shown.c_str());
        return false;
    }
    std::memcpy(v.text.data(), text.data(), text.size());
    return true;
}

// The part is cataloged under the name its content class asks for. A name
// that gets ".MDA" appended is a second link to the received file, made for
// the catalog call and removed after it: the received file stays as it is,
// under its own name, for the router.
class CatalogFile {
public:
    CatalogFile(const std::string &file, const std::string &name) : name_(name)
    {
        if (name == file) {
            ok_ = true;
            return;
        }
        std::error_code ec;
        std::filesystem::create_hard_link(file, name, ec);
        if (!ec) {
            made_ = ok_ = true;
            return;
        }
        // A link an earlier attempt left behind serves again; any other file
        // of that name is not the fax.
        ok_ = std::filesystem::equivalent(file, name, ec) && !ec;
        made_ = ok_;
    }
    ~CatalogFile()
    {
        if (made_) {
            std::error_code ec;
            std::filesystem::remove(name_, ec);
        }
    }
    CatalogFile(const CatalogFile &) = delete;
    CatalogFile &operator=(const CatalogFile &) = delete;
    bool ok() const { return ok_; }

private:
    std::string name_;
    bool made_ = false, ok_ = false;
};

} // namespace

PartName ContentClassOf(std::string_view file)
{
    if (EndsWith(file, ".TIF") || EndsWith(file, ".tif"))
        return {kTiffContentClass, std::string(file)};
    if (EndsWith(file, ".MDA") || EndsWith(file, ".mda"))
        return {kOtherContentClass, std::string(file)};
    return {kOtherContentClass, std::string(file) + ".MDA"};
}

std::string StoredTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // Every field is within its range, so the stamp always has its 26 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.000000", (t.tm_year + 1900) % 10000,
                  (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    return text;
}

std::optional<std::string> StoreFax(const ReceivedContext &c, const std::string &file)
{
    std::vector<Value> values;
    if (!ClassValues(c, values))
        return std::nullopt;
    const std::string stamp = StoredTimeStamp();
    for (Value &v : values) {
        bool ok = true;
        if (v.id == kAttrSource)
            ok = PutValue(v, c.source);
        else if (v.id == kAttrUser)
            ok = PutValue(v, c.userId);
        else if (v.id == kAttrStored)
            ok = PutValue(v, stamp);
        if (!ok)
            return std::nullopt;
    }
    std::vector<ATTRLISTSTRUCT> list(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        list[i] = ATTRLISTSTRUCT{};
        list[i].ulStruct = ATTRLISTSTRUCT_STRUCT;
        list[i].pszAttributeValue = values[i].text.data();
        list[i].usAttrId = values[i].id;
        list[i].usAttrType = values[i].type;
    }
    RCSTRUCT rc{};
    const LONG r = ZarUdiCreateItem(c.session, FM_ITEMTYPE_DOCUMENT, kFaxClass, static_cast<USHORT>(list.size()),
                                    list.data(), kFaxAccessControl, nullptr, &rc);
    std::string id;
    {
        const LibraryBlock created(c.session, rc.ulParam1);
        if (const char *p = created.As<char>(); r == 0 && p)
            id.assign(p, strnlen(p, FM_ITEMID_SIZE - 1));
    }
    if (r != 0 || id.empty()) {
        ReportProblem(kPrbLibraryCall, __LINE__, static_cast<ULONG>(r), "ZarUdiCreateItem");
        return std::nullopt;
    }
    const PartName part = ContentClassOf(file);
    Trace(c, "PutIntoSbLibrary", part.catalogName);
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::memcpy(obj.szItemID, id.data(), id.size());
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    LONG cr = -1;
    {
        const CatalogFile named(file, part.catalogName);
        if (named.ok()) {
            RCSTRUCT crc{};
            cr = ZarUdiCatalogObject(c.session, &obj, part.contentClass, &sms, part.catalogName.c_str(), 0, 0, 0, 0,
                                     FM_AFF_CONTENT, nullptr, nullptr, &crc);
            // The library may hand back the new part's record.
            const LibraryBlock back(c.session, crc.ulParam1);
        }
    }
    if (cr != 0) {
        ReportProblem(kPrbLibraryCall, __LINE__, static_cast<ULONG>(cr), "ZarUdiCatalogObject");
        RCSTRUCT drc{};
        ZarUdiDeleteItem(c.session, id.c_str(), nullptr, &drc);
        return std::nullopt;
    }
    return id;
}

ULONG PlaceIntoWorkBasket(const ReceivedContext &c, const std::string &itemId, std::string_view basket)
{
    RCSTRUCT rc{};
    const LONG r = Qx3ListWorkBaskets(c.session, nullptr, &rc);
    std::string basketId;
    {
        const LibraryBlock listed(c.session, rc.ulParam1);
        if (r != 0) {
            ReportProblem(kPrbListBaskets, __LINE__, static_cast<ULONG>(r));
            return static_cast<ULONG>(r);
        }
        const auto *list = listed.As<WFLISTSTRUCT>();
        const size_t n = list ? rc.ulParam2 : 0;
        for (size_t i = 0; i < n && basketId.empty(); ++i) {
            const std::string_view name(list[i].szWorkFlowName, strnlen(list[i].szWorkFlowName, FM_WB_NAME_SIZE - 1));
            if (name == basket)
                basketId.assign(list[i].itemidWF, strnlen(list[i].itemidWF, FM_ITEMID_SIZE - 1));
        }
    }
    if (basketId.empty()) {
        const std::string shown(basket);
        ReportProblem(kPrbNoBasket, __LINE__, 0, shown.c_str());
        return 0;
    }
    std::string item = itemId;
    RCSTRUCT arc{};
    const LONG ar =
        Qx3AddWorkBasketItem(c.session, basketId.data(), item.data(), kBasketPriority, kBasketOverload, nullptr, &arc);
    const LibraryBlock added(c.session, arc.ulParam1);
    if (ar != 0) {
        ReportProblem(kPrbLibraryCall, __LINE__, static_cast<ULONG>(ar), "Qx3AddWorkBasketItem");
        return static_cast<ULONG>(ar);
    }
    return 0;
}

} // namespace kqz::fxbp
