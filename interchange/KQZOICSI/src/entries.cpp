// The import's entries: the library behind them is the client interface of
// the caller's session, always called synchronously, and the exits are the
// entries of the KQZOICXT module found by name.
#include "cifimport.h"

#include "kqzapi.h"
#include "kqzfmcore.h"

#include "kqz/dos.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kqz::cifimp {
namespace {

constexpr ULONG kListWithAttrs = FM_LISTCLASSES_WITH_ATTRS;
constexpr USHORT kCreateIndexClass = 0;
constexpr USHORT kCreateAccessList = 5;
constexpr ULONG kPartPriority = 2;
constexpr ULONG kPartCreateControl = FM_CREATE_OPEN;
constexpr ULONG kPartVersion = 1;

class SessionLibrary final : public Library {
public:
    explicit SessionLibrary(SIMSESSION *h) : h_(h) {}

    Step ListAttrs(std::vector<Named> &out, RCSTRUCT &rc) override
    {
        if (Qx3ListAttrs(h_, nullptr, &rc) != 0)
            return Step::Failed;
        return Names(rc, out);
    }
    Step AttrType(USHORT attr, USHORT &type, RCSTRUCT &rc) override
    {
        if (ZarUdiGetAttrInfo(h_, attr, nullptr, &rc) != 0)
            return Step::Failed;
        auto *info = reinterpret_cast<ATTRINFOSTRUCT *>(rc.ulParam1);
        type = info ? info->usAttrType : 0;
        return Release(info);
    }
    Step CreateAttr(ATTRINFOSTRUCT &info, USHORT &attr, RCSTRUCT &rc) override
    {
        if (Qx3CreateAttr(h_, &info, nullptr, &rc) != 0)
            return Step::Failed;
        attr = static_cast<USHORT>(rc.ulParam1);
        return Step::Ok;
    }
    Step ListClasses(std::vector<Named> &out, RCSTRUCT &rc) override
    {
        if (ZarUdiListClasses(h_, kListWithAttrs, nullptr, &rc) != 0)
            return Step::Failed;
        return Names(rc, out);
    }
    Step ClassAttrs(USHORT cls, std::vector<USHORT> &attrs, RCSTRUCT &rc) override
    {
        if (ZarUdiGetClassInfo(h_, FM_CLASSTYPE_CLASS, cls, nullptr, &rc) != 0)
            return Step::Failed;
        auto *info = reinterpret_cast<CLASSINFOSTRUCT *>(rc.ulParam1);
        if (info && info->pClassAttrStruct)
            for (USHORT i = 0; i < info->usNbrAttrIds; ++i)
                attrs.push_back(info->pClassAttrStruct[i].usAttrId);
        return Release(info);
    }
    Step CreateClass(CLASSINFOSTRUCT &info, USHORT &cls, RCSTRUCT &rc) override
    {
        if (Qx3CreateClass(h_, &info, kCreateIndexClass, kCreateAccessList, nullptr, &rc) != 0)
            return Step::Failed;
        cls = static_cast<USHORT>(rc.ulParam1);
        return Step::Ok;
    }
    Step ClassStatus(USHORT cls, RCSTRUCT &rc) override
    {
        return Qx3GetIndexClassStatus(h_, cls, nullptr, &rc) == 0 ? Step::Ok : Step::Failed;
    }
    void Pause(ULONG milliseconds) override { DosSleep(milliseconds); }
    Step CreateItem(USHORT type, USHORT cls, std::span<const ATTRLISTSTRUCT> values, ULONG access, std::string &id,
                    RCSTRUCT &rc) override
    {
        if (ZarUdiCreateItem(h_, type, cls, static_cast<USHORT>(values.size()),
                             values.empty() ? nullptr : values.data(), access, nullptr, &rc) != 0)
            return Step::Failed;
        auto *block = reinterpret_cast<char *>(rc.ulParam1);
        id = block ? block : "";
        return Release(block);
    }
    Step AddFolderItem(const std::string &folder, const std::string &item, RCSTRUCT &rc) override
    {
        std::string f = folder;
        std::string i = item;
        return ZarUdiAddFolderItem(h_, f.data(), i.data(), nullptr, &rc) == 0 ? Step::Ok : Step::Failed;
    }
    Step CreatePart(OBJ &obj, ULONG contentClass, ULONG affiliatedType, PartHandle &part, RCSTRUCT &rc) override
    {
        SMS sms{};
        sms.ulStruct = SMS_STRUCT;
        sms.lSMSRetention = -1;
        if (ZarUdiCreateObject(h_, &obj, contentClass, &sms, kPartPriority, kPartCreateControl, kPartVersion, 0,
                               affiliatedType, nullptr, nullptr, &rc) != 0)
            return Step::Failed;
        part.block = reinterpret_cast<void *>(rc.ulParam1);
        part.access = reinterpret_cast<void *>(rc.ulParam2);
        return Step::Ok;
    }
    Step WritePart(PartHandle &part, const void *bytes, ULONG length, RCSTRUCT &rc) override
    {
        return ZarUdiWriteObject(h_, static_cast<OBJACC *>(part.access), bytes, length, nullptr, &rc) == 0
                   ? Step::Ok
                   : Step::Failed;
    }
    Step ClosePart(PartHandle &part, RCSTRUCT &rc) override
    {
        const LONG closed = ZarUdiCloseObject(h_, static_cast<OBJACC *>(part.access), 1, nullptr, &rc);
        part.access = nullptr;
        const Step released = Release(part.block);
        part.block = nullptr;
        if (closed != 0)
            return Step::Failed;
        return released;
    }
    CIFITEMMAPSTRUCT *AllocItemTable(size_t entries) override
    {
        return static_cast<CIFITEMMAPSTRUCT *>(FmAllocResultBlock(entries * sizeof(CIFITEMMAPSTRUCT)));
    }

private:
    Step Release(void *block)
    {
        if (!block)
            return Step::Ok;
        RCSTRUCT rc{};
        return ZarUdiFree(h_, block, &rc) == 0 ? Step::Ok : Step::ReleaseFailed;
    }
    Step Names(const RCSTRUCT &rc, std::vector<Named> &out)
    {
        auto *list = reinterpret_cast<NAMESTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; list && i < rc.ulParam2; ++i)
            out.push_back({list[i].usID, std::string(list[i].szName, strnlen(list[i].szName, FM_LK_NAME_SIZE))});
        return Release(list);
    }

    SIMSESSION *h_;
};

template <typename F>
F *Entry(HMODULE mod, const char *name)
{
    PFN fn = nullptr;
    if (DosQueryProcAddr(mod, 0, name, &fn) != NO_ERROR)
        return nullptr;
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(fn));
}

const Exits &SiteExits()
{
    static std::once_flag once;
    static Exits exits;
    std::call_once(once, [] {
        char fail[256] = {};
        HMODULE mod = 0;
        if (DosLoadModule(fail, sizeof fail, CIFEXIT_MODULE, &mod) != NO_ERROR)
            return;
        exits.attr = Entry<QX3IMPORTATTREXIT>(mod, CIFEXIT_ATTR_ENTRY);
        exits.cls = Entry<QX3IMPORTCLASSEXIT>(mod, CIFEXIT_CLASS_ENTRY);
        exits.setup = Entry<QX3IMPORTSETUPATTREXIT>(mod, CIFEXIT_SETUP_ATTR_ENTRY);
    });
    return exits;
}

LONG Entry(SIMSESSION *h, const char *pszPath, Mode mode, bool create, RCSTRUCT *pRC)
{
    if (!pRC)
        return CIF_RC_INVALID;
    SessionLibrary lib(h);
    return Run(lib, SiteExits(), h, pszPath, mode, create, pRC);
}

LONG WholeImport(SIMSESSION *h, const char *pszPath, bool definitions, RCSTRUCT *pRC)
{
    if (!pRC)
        return CIF_RC_INVALID;
    SessionLibrary lib(h);
    return RunImport(lib, SiteExits(), h, pszPath, definitions, pRC);
}

} // namespace
} // namespace kqz::cifimp

using namespace kqz::cifimp;

extern "C" {

KQZAPI LONG Qx3ImportCIFHeader(SIMSESSION *hSession, const char *pszPath, ULONG fCreate, RCSTRUCT *pRC)
{
    return Entry(hSession, pszPath, Mode::Header, fCreate != 0, pRC);
}

KQZAPI LONG Qx3ImportCIUs(SIMSESSION *hSession, const char *pszPath, RCSTRUCT *pRC)
{
    return Entry(hSession, pszPath, Mode::Units, false, pRC);
}

KQZAPI LONG Qx3Import(SIMSESSION *hSession, const char *pszPath, ULONG fDefinitions, RCSTRUCT *pRC)
{
    return WholeImport(hSession, pszPath, fDefinitions != 0, pRC);
}

} // extern "C"
