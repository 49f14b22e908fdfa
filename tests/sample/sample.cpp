/*
 * The sample's loader. Every step goes through the public interface as an
 * administrator's program would: definitions in one session, which then
 * ends so that the jobber builds the classes' modules; items, parts,
 * folders and work in the next.
 */
#include "sample.h"

#include "kqzapi.h"
#include "kqzlm.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::sample {
namespace {

// The loader logs on under this name, copies this user's defaults into the clerks, and presents
// its ticket to the configuration server under it.
constexpr const char *kAdmin = "KQZADMIN";
constexpr const char *kConfigServer = "KQZOCSVR";
constexpr std::pair<const char *, const char *> kContentClasses[] = {
    {"TIFF", "Scanned pages (TIFF)"},
    {"TEXT", "Plain text"},
};
constexpr const char *kLanguage = "ENU";
// The library's reserved classes that hold the settings of index classes and views.
constexpr const char *kIndexSettingsClass = "KQZ$INDX";
constexpr const char *kViewSettingsClass = "KQZ$VIEW";
// The first value is the one that counts as success. The other two mean the build is still under
// way, so WaitForModules keeps polling on them; a value outside these three ends the wait at once
// as a failure.
constexpr ULONG kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;
// 1500 polls of 200 ms give each class about 300 seconds, and the count starts again for the next
// class.
constexpr int kModulePolls = 1500; // of 200 ms
constexpr USHORT kNoLoadLimit = 0xFFFF;
// The content classes the parts are stored with: scanned pages, and text.
constexpr ULONG kTiffContentClass = kqz::sample::kTiffContentClass;
constexpr ULONG kTextContentClass = kqz::sample::kTextContentClass;

// One attribute of a class as the loader's tables describe it. The order of a table's rows is
// binding: DefineClass collects the attribute ids in that order, and the value arrays handed to
// Item are matched to them by position alone.
struct Attr {
    const char *name;
    USHORT type;
    // Passed on as the attribute's lower and upper limit. For dates, times and timestamps both are
    // the length of the text form: 10 for 2026-04-17, 8 for 09.30.00 and 26 for
    // 2026-04-17-09.30.00.000000.
    LONG min, max;
    bool required;
    // Picks the attribute for the class's second view as well; the class itself gets the whole
    // table either way.
    bool inSecondView;
};

// Every type of value the library keeps.
constexpr Attr kInvoiceAttrs[] = {
    {"Supplier", FM_ATTR_VARCHAR, 1, 40, true, true}, {"Invoice number", FM_ATTR_VARCHAR, 1, 20, false, true},
    {"Amount", FM_ATTR_DECIMAL, 2, 10, false, true},  {"Invoice date", FM_ATTR_DATE, 10, 10, false, false},
    {"Booked at", FM_ATTR_TIME, 8, 8, false, false},  {"Cost centre", FM_ATTR_SMALLINT, 0, 0, false, false},
    {"Reference", FM_ATTR_CHAR, 1, 12, false, false}, {"Received", FM_ATTR_TIMESTAMP, 26, 26, false, false},
    {"Batch", FM_ATTR_INTEGER, 0, 0, false, false},
};
// The second attribute, the letter's date, is what the view kLettersByDateView adds to the sender.
// The subject stays out of that view.
constexpr Attr kLetterAttrs[] = {
    {"Sender", FM_ATTR_VARCHAR, 1, 40, true, true},
    {"Letter date", FM_ATTR_DATE, 10, 10, false, true},
    {"Subject", FM_ATTR_VARCHAR, 1, 60, false, false},
};
constexpr Attr kCaseAttrs[] = {
    {"Case", FM_ATTR_VARCHAR, 1, 40, true, true},
};
// The customer's classes share the customer number, their first attribute.
constexpr Attr kCustomerInvoiceAttrs[] = {
    {kCustomerNumberAttr, FM_ATTR_VARCHAR, 1, 10, true, true},
    {kCustomerInvoiceNoAttr, FM_ATTR_VARCHAR, 1, 20, true, true},
    {"Amount due", FM_ATTR_DECIMAL, 2, 10, false, true},
    {"Billing date", FM_ATTR_DATE, 10, 10, false, true},
};
// Row 0 must stay the customer number and row 1 the correspondent: CustomerItems fills the values
// by position, and SettingsItems names these letters by the attribute at index 1.
constexpr Attr kCustomerLetterAttrs[] = {
    {kCustomerNumberAttr, FM_ATTR_VARCHAR, 1, 10, true, true},
    {"Correspondent", FM_ATTR_VARCHAR, 1, 40, true, true},
    {"Written on", FM_ATTR_DATE, 10, 10, false, true},
};
constexpr Attr kCustomerNoteAttrs[] = {
    {kCustomerNumberAttr, FM_ATTR_VARCHAR, 1, 10, true, true},
    {"Note title", FM_ATTR_VARCHAR, 1, 60, true, true},
};
// A folder that an index form makes for a customer number no folder holds
// takes only the values it shares with the document filed in it: its name
// is left for later.
constexpr Attr kCustomerFolderAttrs[] = {
    {kCustomerNumberAttr, FM_ATTR_VARCHAR, 1, 10, true, true},
    {"Customer name", FM_ATTR_VARCHAR, 1, 40, false, true},
};
// The archive shares the customer number and the invoice number with the
// customer's invoices.
constexpr Attr kCustomerArchiveAttrs[] = {
    {kCustomerNumberAttr, FM_ATTR_VARCHAR, 1, 10, true, true},
    {kCustomerInvoiceNoAttr, FM_ATTR_VARCHAR, 1, 20, true, true},
    {kArchiveBoxAttr, FM_ATTR_VARCHAR, 1, 20, false, true},
};
// With a single attribute, a project can only be named by index 0, which is why its entry in the
// naming table of SettingsItems differs from the others.
constexpr Attr kProjectAttrs[] = {
    {"Project", FM_ATTR_VARCHAR, 1, 40, true, true},
};
// Where the library keeps a class's folder-key settings: the positions of
// group 3300 in its settings class (3310 the flag, 3311 the key attribute,
// 3312 the folder class).
constexpr size_t kFolderKeyFlagAt = 10, kFolderKeyAttrAt = 11, kFolderKeyClassAt = 12;
// And where a view's naming attribute is kept (3501, position 1 of group 3500).
constexpr size_t kNamingAttrAt = 1;

// What each invoice's parts are: scanned pages (the count), then, for the
// damaged one, two good parts and a third cut short.
struct InvoiceParts {
    // Pages of part 1; the extra parts of a damaged invoice have one page each, whatever this
    // says.
    int pages;
    // When set, MakeItems adds part 2 whole and part 3 cut to half its bytes.
    bool damagedThirdPart;
};
// Rows run parallel to kInvoiceParts and columns to kInvoiceAttrs. A new attribute needs a new
// column here, since a row with too few values would compile and leave a null pointer for the last
// ones.
const char *const kInvoiceValues[kInvoices][std::size(kInvoiceAttrs)] = {
    {"Harbour Board of Trade", "INV-0417", "125.00", "2026-04-17", "09.30.00", "210", "HB-2604",
     "2026-04-17-09.30.00.000000", "20260417"},
    {"North Quay Shipping", "INV-0502", "4310.50", "2026-05-02", "14.05.00", "310", "NQ-0502",
     "2026-05-02-14.05.00.000000", "20260502"},
    {"Lighthouse Supplies", "INV-0519", "89.90", "2026-05-19", "11.45.30", "210", "LS-0519",
     "2026-05-19-11.45.30.000000", "20260519"},
    {"Harbour Board of Trade", kLongInvoiceNumber, "2950.00", "2026-06-01", "08.15.00", "210", "HB-2606",
     "2026-06-01-08.15.00.000000", "20260601"},
    {"Breakwater Diving", kDamagedInvoiceNumber, "610.00", "2026-06-03", "16.20.00", "310", "BD-0603",
     "2026-06-03-16.20.00.000000", "20260603"},
    {kQuotedSupplier, "INV-0611", "42.00", "2026-06-11", "10.00.00", "210", "WL-0611", "2026-06-11-10.00.00.000000",
     "20260611"},
    {kPlainSupplier, "INV-0612", "43.00", "2026-06-12", "10.00.00", "210", "WL-0612", "2026-06-12-10.00.00.000000",
     "20260612"},
};
// Matched to kInvoiceValues by row: the fourth entry belongs to kLongInvoiceNumber and the fifth
// to kDamagedInvoiceNumber. Moving a row in one table means moving it in the other.
constexpr InvoiceParts kInvoiceParts[kInvoices] = {{1, false}, {2, false}, {1, false}, {kLongInvoicePages, false},
                                                   {1, true},  {1, false}, {1, false}};
constexpr const char *kEditableText = "Harbour extension: notes of the site meeting.\n";
// The last row is special: MakeItems gives the letter at kLetters - 1 the text part, so the row
// with kTextLetterSubject has to stay at the end.
const char *const kLetterValues[kLetters][std::size(kLetterAttrs)] = {
    {"City Planning Office", "2026-03-02", "Extension of the east pier"},
    {"Coast Guard Station", "2026-03-11", "Navigation lights during the works"},
    {"Site Office", "2026-03-20", kTextLetterSubject},
};

// Where a class keeps its parts: the object server's short name and the collection.
struct Collection {
    std::string site, name;
};

// Carries one load from start to end. The steps share the session in s_ and hand ids forward
// through the members: classes and attributes first, then baskets, items and settings that refer
// to them. The id lists are appended to and not cleared, so an object is good for a single Run.
class Loader {
public:
    // Keeps a reference to the options and the bare pointer, so both must outlive the loader, and
    // the pointer must not be null because a failing step writes through it.
    Loader(const Options &o, std::string *why) : o_(o), why_(why) {}

    bool Run()
    {
        // Four sessions in a fixed order: definitions, the wait for modules, the work objects,
        // clerks, items and handlers, and last the basket items. The chain stops at the first step
        // that returns false, and that step has already put its reason into the message.
        return Logon() && DefineAll() && Logoff() && Logon() && WaitForModules() && Logoff() && Logon() &&
               DefineWork() && DefineClerks() && MakeItems() && SettingsItems() && Handlers() && Logoff() && Logon() &&
               BasketItems() && Logoff();
    }

private:
    // Returning false lets callers write "return r == 0 || Fail(...)". A result of 5 with extended
    // code 12 at the logoff reads "the logoff: 5 (extended 12)".
    bool Fail(const std::string &what, LONG r, const RCSTRUCT &rc)
    {
        *why_ = what + ": " + std::to_string(r) + " (extended " + std::to_string(rc.ulExtRC) + ")";
        return false;
    }
    // A zeroed return structure with its type mark set. Callers take a new one before the next
    // call, because results come back in ulParam1 and ulParam2 and old values would otherwise
    // linger there.
    static RCSTRUCT Rc()
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        return rc;
    }
    // Gives back a block that a call returned as an integer in ulParam1 or ulParam2; zero means no
    // block and is passed over. It works through s_, so it has to run while that session is still
    // on, and after the wanted values were copied out.
    void Free(uintptr_t block)
    {
        RCSTRUCT rc = Rc();
        if (block)
            ZarUdiFree(s_, reinterpret_cast<void *>(block), &rc);
    }

    bool Logon()
    {
        RCSTRUCT rc = Rc();
        LONG r = ZarUdiLogon(o_.library.c_str(), nullptr, kAdmin, o_.adminPassword.c_str(), nullptr, nullptr, nullptr,
                             0, nullptr, &rc);
        if (r != 0)
            return Fail("the administrator's logon", r, rc);
        // The session handle arrives in ulParam1. It must be stored before the next line, since
        // Free uses s_ to release the block that came along in ulParam2.
        s_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        Free(rc.ulParam2);
        return true;
    }
    bool Logoff()
    {
        RCSTRUCT rc = Rc();
        LONG r = ZarUdiLogoff(s_, nullptr, &rc);
        // Cleared whatever the logoff returned, so that the old handle is not used again; the next
        // Logon sets a new one.
        s_ = nullptr;
        return r == 0 || Fail("the logoff", r, rc);
    }

    // A class and its second view; with a collection, the class's parts are
    // kept there, on the object server the collection is the library's of.
    template <size_t N>
    bool DefineClass(const char *name, const Attr (&attrs)[N], const char *secondView, USHORT &cls,
                     std::vector<USHORT> &ids, USHORT &viewId, const Collection *collection = nullptr)
    {
        // One entry for each row of the table, N being deduced from the array. The zero start
        // matters because only three fields are filled in below.
        CLASSATTRSTRUCT members[N]{};
        for (size_t i = 0; i < N; ++i) {
            // An attribute made for an earlier class is reused by its id instead of being created
            // again. Type and limits then stay those of the first definition; only the required
            // flag is taken from this table. The customer number, for example, is created with the
            // customer invoices and merely referred to by the letters, notes, folders and archive.
            if (auto shared = sharedAttrs_.find(attrs[i].name); shared != sharedAttrs_.end()) {
                ids.push_back(shared->second);
                members[i].ulStruct = CLASSATTRSTRUCT_STRUCT;
                members[i].fAttrRequiredField = attrs[i].required;
                members[i].usAttrId = ids.back();
                continue;
            }
            ATTRINFOSTRUCT a{};
            a.ulStruct = ATTRINFOSTRUCT_STRUCT;
            a.usAttrType = attrs[i].type;
            a.lMin = attrs[i].min;
            a.lMax = attrs[i].max;
            std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", attrs[i].name);
            std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", kLanguage);
            RCSTRUCT rc = Rc();
            if (LONG r = Qx3CreateAttr(s_, &a, nullptr, &rc); r != 0)
                return Fail(std::string("the attribute ") + attrs[i].name, r, rc);
            // The new id is appended in table order, which Item later relies on to pair ids with
            // values. The caller's vector must be empty when DefineClass starts.
            ids.push_back(static_cast<USHORT>(rc.ulParam1));
            // Just these two names are remembered for sharing. Another attribute meant to be
            // common to several classes has to be added here, or a second creation under the same
            // name would be attempted.
            if (std::string(attrs[i].name) == kCustomerNumberAttr ||
                std::string(attrs[i].name) == kCustomerInvoiceNoAttr)
                sharedAttrs_[attrs[i].name] = ids.back();
            members[i].ulStruct = CLASSATTRSTRUCT_STRUCT;
            members[i].fAttrRequiredField = attrs[i].required;
            members[i].usAttrId = ids.back();
        }
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::snprintf(c.szClassName, sizeof c.szClassName, "%s", name);
        std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", kLanguage);
        c.usNbrAttrIds = static_cast<USHORT>(N);
        // Points into this function's own array, which is enough because the structure is used
        // only in the two calls below.
        c.pClassAttrStruct = members;
        // Without a collection both fields stay empty from the zeroed structure.
        if (collection) {
            std::snprintf(c.szStoreSite, sizeof c.szStoreSite, "%s", collection->site.c_str());
            std::snprintf(c.szCollectionName, sizeof c.szCollectionName, "%s", collection->name.c_str());
        }
        RCSTRUCT rc = Rc();
        // The 0 stands where the view's call further down passes the id of the class it belongs
        // to; that is the difference between making a class and making a view of it.
        if (LONG r = Qx3CreateClass(s_, &c, 0, FM_ACL_KEEP, nullptr, &rc); r != 0)
            return Fail(std::string("the class ") + name, r, rc);
        cls = static_cast<USHORT>(rc.ulParam1);
        // A second view of the class: the attributes a person scans a list by.
        CLASSATTRSTRUCT view[N]{};
        USHORT n = 0;
        // Packs the chosen attributes together in table order, with n counting them. Of the nine
        // invoice attributes, the supplier, the number and the amount are marked, so n ends at 3
        // and the other six entries stay unused.
        for (size_t i = 0; i < N; ++i)
            if (attrs[i].inSecondView) {
                view[n] = members[i];
                view[n].fAttrAccess = 4;
                ++n;
            }
        // Starts from the class's own structure, so the language and, if given, the collection
        // carry over; name, attribute count and attribute list are replaced.
        CLASSINFOSTRUCT v = c;
        std::snprintf(v.szClassName, sizeof v.szClassName, "%s", secondView);
        v.usNbrAttrIds = n;
        v.pClassAttrStruct = view;
        rc = Rc();
        if (LONG r = Qx3CreateClass(s_, &v, cls, FM_ACL_KEEP, nullptr, &rc); r != 0)
            return Fail(std::string("the view ") + secondView, r, rc);
        viewId = static_cast<USHORT>(rc.ulParam1);
        return true;
    }

    bool DefineAll()
    {
        // Order counts here. The customer invoices come first of the customer's classes and create
        // both shared attributes, and ArchiveCollection has to fill archive_ before the archive
        // class is defined with it. The indexes of customer_ are fixed by these calls too: 0
        // invoices, 1 letters, 2 notes, 3 folders, 4 projects, 5 archive.
        return DefineClass(kInvoiceClass, kInvoiceAttrs, kInvoiceSummaryView, invoiceClass_, invoiceAttrs_,
                           views_[0]) &&
               DefineClass(kLetterClass, kLetterAttrs, kLettersByDateView, letterClass_, letterAttrs_, views_[1]) &&
               DefineClass(kCaseClass, kCaseAttrs, "Cases by name", caseClass_, caseAttrs_, views_[2]) &&
               DefineClass(kCustomerInvoiceClass, kCustomerInvoiceAttrs, "Customer invoices by date", customer_[0].cls,
                           customer_[0].attrs, customer_[0].view) &&
               DefineClass(kCustomerLetterClass, kCustomerLetterAttrs, "Customer letters by date", customer_[1].cls,
                           customer_[1].attrs, customer_[1].view) &&
               DefineClass(kCustomerNoteClass, kCustomerNoteAttrs, "Customer notes by title", customer_[2].cls,
                           customer_[2].attrs, customer_[2].view) &&
               DefineClass(kCustomerFolderClass, kCustomerFolderAttrs, "Customer folders by name", customer_[3].cls,
                           customer_[3].attrs, customer_[3].view) &&
               DefineClass(kProjectClass, kProjectAttrs, "Projects by name", customer_[4].cls, customer_[4].attrs,
                           customer_[4].view) &&
               ArchiveCollection() &&
               DefineClass(kCustomerArchiveClass, kCustomerArchiveAttrs, "Customer archive by box", customer_[5].cls,
                           customer_[5].attrs, customer_[5].view, &archive_);
    }

    // The archive's collection, named in the library on the object server
    // that the administrator's parts go to: a class names that server by
    // the short name after the last dot.
    bool ArchiveCollection()
    {
        RCSTRUCT rc = Rc();
        char adminName[FM_USERNAME_SIZE];
        std::snprintf(adminName, sizeof adminName, "%s", kAdmin);
        // Exactly one definition must come back. A reported code of 0 in this failure means that
        // the call itself worked but the count or the block was not as expected.
        if (LONG r = Qx3ListUser(s_, adminName, nullptr, &rc); r != 0 || rc.ulParam2 != 1 || !rc.ulParam1)
            return Fail("the administrator's definition", r, rc);
        // The name is copied out before the block it lies in is released two lines down.
        std::string server = Trimmed(reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1)->szDfltObjServName,
                                     sizeof(USERINFOSTRUCT::szDfltObjServName));
        Free(rc.ulParam1);
        std::string coll = kArchiveCollection;
        rc = Rc();
        if (LONG r = Qx3DefineObjServColl(s_, FM_DEFINE_ADD, server.data(), coll.data(), nullptr, nullptr, &rc); r != 0)
            return Fail(std::string("the collection ") + kArchiveCollection + " of " + server, r, rc);
        const size_t dot = server.rfind('.');
        // A made-up server name LIB.NODE.OBJ would give OBJ; a name without a dot is used whole.
        // The full name was needed for the call above, the short one goes into the class.
        archive_.site = dot == std::string::npos ? server : server.substr(dot + 1);
        archive_.name = kArchiveCollection;
        return true;
    }
    // Reads a fixed-width field that may be padded with blanks or fill its whole width without a
    // terminator; cap keeps the read inside the field. A field of blanks alone gives an empty
    // string.
    static std::string Trimmed(const char *text, size_t cap)
    {
        std::string s(text, strnlen(text, cap));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    bool WaitForModules()
    {
        // Runs in a session begun after the defining one has ended. The classes are waited for one
        // after another, so a class whose module is already built costs a single query.
        for (USHORT cls : {invoiceClass_, letterClass_, caseClass_, customer_[0].cls, customer_[1].cls,
                           customer_[2].cls, customer_[3].cls, customer_[4].cls, customer_[5].cls}) {
            // Starts as still requested, so that the check after the loop can pass only on a state
            // that was actually read.
            ULONG status = kModuleRequested;
            for (int i = 0; i < kModulePolls; ++i) {
                RCSTRUCT rc = Rc();
                if (LONG r = Qx3GetIndexClassStatus(s_, cls, nullptr, &rc); r != 0)
                    return Fail("the class's module state", r, rc);
                status = static_cast<ULONG>(rc.ulParam1);
                if (status != kModuleRequested && status != kModuleBuilding)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            // Reached both when a poll read a final state and when the polls ran out. In the
            // second case the message shows a waiting state, 65535 or 7376, which tells a timeout
            // from a failed build.
            if (status != kModuleBuilt) {
                *why_ =
                    "the module of class " + std::to_string(cls) + " was not built (" + std::to_string(status) + ")";
                return false;
            }
        }
        return true;
    }

    // Creates a work basket under the sample's access list and returns its id through the last
    // argument. The id is copied into the caller's string before the block holding it is freed.
    bool Basket(const char *name, std::string &id)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", name);
        std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", kAccessList);
        wb.usWBLoadLimit = kNoLoadLimit;
        RCSTRUCT rc = Rc();
        if (LONG r = Qx3CreateWorkBasket(s_, &wb, nullptr, &rc); r != 0)
            return Fail(std::string("the work basket ") + name, r, rc);
        id = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        return true;
    }

    bool DefineWork()
    {
        // The baskets come before the flows, because a flow is given the ids of its baskets. The
        // customer's basket belongs to neither flow and is filled later by BasketItems.
        if (!Basket(kIncomingBasket, incoming_) || !Basket(kApprovedBasket, approved_) ||
            !Basket(kCustomerBasket, customerBasket_) || !Basket(kIntakeBasket, intake_) ||
            !Basket(kApprovalBasket, approval_))
            return false;
        return Flow(kApprovalFlow, incoming_, approved_, flow_) && Flow(kInvoiceFlow, intake_, approval_, invoiceFlow_);
    }

    // A work flow through two baskets, in that order.
    bool Flow(const char *name, const std::string &first, const std::string &second, std::string &id)
    {
        // The ids go in as fixed-width slots laid end to end, not as separate strings: the first
        // at offset 0, the second at FM_ITEM_ID_SIZE. The zero fill pads a shorter id to its slot,
        // and the buffer size must keep step with usNbrWbIds.
        char baskets[2 * FM_ITEM_ID_SIZE] = {};
        std::snprintf(baskets, FM_ITEM_ID_SIZE, "%s", first.c_str());
        std::snprintf(baskets + FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE, "%s", second.c_str());
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::snprintf(wf.szWorkFlowName, sizeof wf.szWorkFlowName, "%s", name);
        std::snprintf(wf.chAccessListName, sizeof wf.chAccessListName, "%s", kAccessList);
        wf.cmdHistoryLogDisposition = FM_WF_HISTORY_1;
        wf.usNbrWbIds = 2;
        wf.pWbIds = baskets;
        RCSTRUCT rc = Rc();
        if (LONG r = Qx3CreateWorkFlow(s_, &wf, nullptr, &rc); r != 0)
            return Fail(std::string("the work flow ") + name, r, rc);
        id = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        return true;
    }

    // Every privilege but the refused ones: a privilege code stands for the
    // positions it sets in an empty string.
    template <size_t N>
    static std::string AllBut(const uint16_t (&refused)[N])
    {
        // Starts with every position granted and takes away those of the refused codes. If one
        // code sets positions 3 and 7 in the probe, these two become 0 here and the rest keep
        // their value, so codes that overlap do no harm.
        std::string all(FM_PRIVSTRING_CHARS, '1');
        for (uint16_t code : refused) {
            char probe[FM_PRIVSTRING_BYTES];
            // The probe is filled with the character 0 anew for each code, so that it shows the
            // positions of that code alone, and it is closed with a terminator to be a proper
            // string.
            std::memset(probe, '0', FM_PRIVSTRING_CHARS);
            probe[FM_PRIVSTRING_CHARS] = '\0';
            if (Qx3SetPrivBuffer(probe, code) != 0)
                continue;
            for (size_t i = 0; i < FM_PRIVSTRING_CHARS; ++i)
                if (probe[i] == '1')
                    all[i] = '0';
        }
        return all;
    }

    // Makes one clerk in three steps: a privilege set of the clerk's own, a look at the
    // administrator's definition, then the user. The set has to exist first because the user names
    // it. A user CLERK would get the set CLERKPS.
    bool Clerk(const char *user, const std::string &password, const std::string &privileges)
    {
        const std::string set = std::string(user) + "PS";
        PRIVILEGESTRUCT p{};
        p.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(p.szPrivName, sizeof p.szPrivName, "%s", set.c_str());
        std::snprintf(p.szPrivDesc, sizeof p.szPrivDesc, "The privileges of %s", user);
        std::snprintf(p.szPrivilege, sizeof p.szPrivilege, "%s", privileges.c_str());
        RCSTRUCT rc = Rc();
        if (LONG r = Qx3CreatePrivSet(s_, &p, nullptr, &rc); r != 0)
            return Fail("the privilege set " + set, r, rc);
        USERINFOSTRUCT admin{};
        rc = Rc();
        char adminName[FM_USERNAME_SIZE];
        std::snprintf(adminName, sizeof adminName, "%s", kAdmin);
        if (LONG r = Qx3ListUser(s_, adminName, nullptr, &rc); r != 0 || rc.ulParam2 != 1 || !rc.ulParam1)
            return Fail("the administrator's definition", r, rc);
        // Copied as a whole structure, so that its fields can still be read after the block is
        // freed on the next line.
        admin = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        Free(rc.ulParam1);
        // Copies a blank-padded field into another fixed field without its trailing blanks. cap is
        // the size of the target, and one byte less is read so that the terminator has room: "AB
        // " becomes "AB".
        auto trimmed = [](const char *in, char *out, size_t cap) {
            size_t n = strnlen(in, cap - 1);
            while (n > 0 && in[n - 1] == ' ')
                --n;
            std::memcpy(out, in, n);
            out[n] = '\0';
        };
        USERINFOSTRUCT u{};
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::snprintf(u.szUserName, sizeof u.szUserName, "%s", user);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password.c_str());
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%s", set.c_str());
        // The access list, the object server and the collection are taken over from the
        // administrator, so a clerk's defaults refer to objects the library already has. The item
        // owner is the clerk.
        trimmed(admin.szDfltACLItemID, u.szDfltACLItemID, sizeof u.szDfltACLItemID);
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", user);
        trimmed(admin.szDfltObjServName, u.szDfltObjServName, sizeof u.szDfltObjServName);
        trimmed(admin.szDfltCollName, u.szDfltCollName, sizeof u.szDfltCollName);
        u.sPatronSecurity = 1;
        u.sDfltItemSecurity = 2;
        rc = Rc();
        LONG r = Qx3AddUser(s_, &u, nullptr, &rc);
        std::memset(u.szUserPassword, 0, sizeof u.szUserPassword);
        return r == 0 || Fail(std::string("the user ") + user, r, rc);
    }

    bool DefineClerks()
    {
        return Clerk(kClerk1, o_.clerk1Password, AllBut(kClerk1Refused)) &&
               Clerk(kClerk2, o_.clerk2Password, AllBut(kClerk2Refused));
    }

    // Creates a document or folder of a class and returns its id. values must hold at least as
    // many entries as attrs, in the same order, since nothing but the position ties a value to its
    // attribute.
    bool Item(USHORT type, USHORT cls, const std::vector<USHORT> &attrs, const char *const *values, std::string &id)
    {
        std::vector<ATTRLISTSTRUCT> list(attrs.size());
        for (size_t i = 0; i < attrs.size(); ++i) {
            list[i].ulStruct = ATTRLISTSTRUCT_STRUCT;
            // The list's field is a pointer to writable text, hence the cast. The strings belong
            // to the caller and need to stay in place until the call below returns.
            list[i].pszAttributeValue = const_cast<char *>(values[i]);
            list[i].usAttrId = attrs[i];
        }
        RCSTRUCT rc = Rc();
        if (LONG r = ZarUdiCreateItem(s_, type, cls, static_cast<USHORT>(list.size()), list.data(), 0, nullptr, &rc);
            r != 0)
            return Fail(std::string("an item of class ") + std::to_string(cls), r, rc);
        id = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        return true;
    }

    // Stores the file as the item's part of that number and content class,
    // then removes the file.
    bool StorePart(const std::string &item, ULONG part, ULONG contentClass, const std::string &path)
    {
        OBJ obj{};
        obj.ulStruct = OBJ_STRUCT;
        obj.ulPart = part;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", item.c_str());
        RCSTRUCT rc = Rc();
        LONG r =
            ZarUdiCatalogObject(s_, &obj, contentClass, nullptr, path.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, &rc);
        // Comes before the result is looked at, so a part that could not be stored leaves no file
        // behind in the work folder either.
        std::remove(path.c_str());
        if (r != 0)
            return Fail("part " + std::to_string(part) + " of " + item, r, rc);
        Free(rc.ulParam1);
        return true;
    }

    // A part of scanned pages; a damaged one keeps only the first half of
    // its bytes, as a transfer cut short would leave it.
    bool Pages(const std::string &item, ULONG part, int pages, int seed, bool damaged = false)
    {
        // The seed goes into the file name and is also handed to the page writer. Callers raise it
        // before each call, so two parts do not share a number.
        const std::string path = o_.workDir + "/sample-" + std::to_string(seed) + ".tif";
        if (WriteScannedPages(path, pages, seed) != 0) {
            *why_ = "the pages of " + path + " were not written";
            return false;
        }
        if (damaged) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            // Integer division: a file of 4001 bytes keeps 2000. The cut is skipped when the size
            // could not be read, so that ec still holds the first error for the message below.
            if (!ec)
                std::filesystem::resize_file(path, size / 2, ec);
            if (ec) {
                *why_ = "the damaged part " + path + " was not cut: " + ec.message();
                return false;
            }
        }
        return StorePart(item, part, kTiffContentClass, path);
    }

    bool Text(const std::string &item, ULONG part, const char *text)
    {
        // Named by the part number alone. StorePart removes the file after storing it, which frees
        // the name for another item's part of the same number.
        const std::string path = o_.workDir + "/sample-text-" + std::to_string(part) + ".txt";
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            *why_ = "the text part " + path + " was not written";
            return false;
        }
        const bool written = std::fputs(text, f) >= 0;
        // fclose stands first in the condition so that the file is closed even when the write
        // failed. Its own result counts as well, because buffered text may reach the disk only at
        // that point.
        if (std::fclose(f) != 0 || !written) {
            std::remove(path.c_str());
            *why_ = "the text part " + path + " was not written";
            return false;
        }
        return StorePart(item, part, kTextContentClass, path);
    }

    bool File(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc = Rc();
        // The call gets writable buffers, so the two constant ids are copied first.
        std::string f = folder, i = item;
        LONG r = ZarUdiAddFolderItem(s_, f.data(), i.data(), nullptr, &rc);
        return r == 0 || Fail("filing " + item, r, rc);
    }

    bool MakeItems()
    {
        std::vector<std::string> invoices(kInvoices), letters(kLetters);
        // Counts the page files across the whole load. The fifth invoice, the damaged one, uses 5
        // for its first part, 6 for the second and 7 for the cut third.
        int seed = 0;
        for (int k = 0; k < kInvoices; ++k) {
            const InvoiceParts &parts = kInvoiceParts[k];
            if (!Item(FM_ITEMTYPE_DOCUMENT, invoiceClass_, invoiceAttrs_, kInvoiceValues[k], invoices[k]) ||
                !Pages(invoices[k], 1, parts.pages, ++seed))
                return false;
            // Parts 2 and 3 follow part 1, which was stored above. Only the third call passes
            // true, so the damage is confined to the last part.
            if (parts.damagedThirdPart &&
                (!Pages(invoices[k], 2, 1, ++seed) || !Pages(invoices[k], 3, 1, ++seed, true)))
                return false;
        }
        // The page count alternates between 2 and 3: letter 0 has two pages, letter 1 three and
        // letter 2 two again.
        for (int k = 0; k < kLetters; ++k)
            if (!Item(FM_ITEMTYPE_DOCUMENT, letterClass_, letterAttrs_, kLetterValues[k], letters[k]) ||
                !Pages(letters[k], 1, 2 + k % 2, ++seed))
                return false;
        // The site office's letter: a page, then its notes as text, the part
        // that a workstation's text program edits.
        if (!Text(letters[kLetters - 1], 2, kEditableText))
            return false;
        const char *caseValues[] = {kCaseFolderName};
        std::string folder;
        // The folder takes the first two letters and the first invoice. CustomerItems gets seed by
        // reference and goes on with the numbering; PlainInvoices makes no pages and needs none.
        return Item(FM_ITEMTYPE_FOLDER, caseClass_, caseAttrs_, caseValues, folder) && File(folder, letters[0]) &&
               File(folder, letters[1]) && File(folder, invoices[0]) && CustomerItems(seed) && PlainInvoices();
    }

    // The invoices of the day's work, without pages: amounts from the lowest
    // to the highest in even steps, so that a search by amount finds a known
    // share of them.
    bool PlainInvoices()
    {
        // The steps divide by kPlainInvoices - 1 so that the first invoice gets the lowest amount
        // and the last the highest; the count must therefore be at least 2. With limits of 10 and
        // 110 and 101 invoices, number 50 would get 60.00.
        const double low = std::stod(kLowestAmount), high = std::stod(kHighestAmount);
        for (int k = 0; k < kPlainInvoices; ++k) {
            char supplier[40], number[20], amount[16], date[12], reference[13];
            // Suppliers repeat in a cycle of 17: k = 16 ends in 17 and k = 17 starts again at 01.
            std::snprintf(supplier, sizeof supplier, "%s %02d", kPlainSupplierPrefix, k % 17 + 1);
            std::snprintf(number, sizeof number, "INV-2%03d", k);
            const double value = low + (high - low) * k / (kPlainInvoices - 1);
            std::snprintf(amount, sizeof amount, "%.2f", value);
            // Month and day run through cycles of 12 and 28, so the day is valid in February too.
            // For k = 30 the month is 1 + 6 and the day 1 + 2, giving 2026-07-03.
            std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + k % 12, 1 + k % 28);
            std::snprintf(reference, sizeof reference, "DW-%04d", k);
            char received[40];
            // The 10 characters of the date and the 16 added here make the 26 that the timestamp
            // attribute asks for.
            std::snprintf(received, sizeof received, "%s-09.00.00.000000", date);
            // Nine values in the order of kInvoiceAttrs; a change to that table has to be repeated
            // here as well as in kInvoiceValues.
            const char *values[] = {supplier, number, amount, date, "09.00.00", "410", reference, received, "20261231"};
            std::string id;
            if (!Item(FM_ITEMTYPE_DOCUMENT, invoiceClass_, invoiceAttrs_, values, id))
                return false;
            // Kept in the order of creation: IntakeItems puts the first ones into the intake
            // basket and has the very first checked out.
            plainInvoices_.push_back(id);
        }
        return true;
    }

    // The customer's folder with its documents, the two project folders, and
    // the work basket's waiting items (three of the customer's notes).
    bool CustomerItems(int &seed)
    {
        const char *folderValues[] = {kCustomerNumber, kCustomerFolderName};
        std::string folder;
        // The folder is made first because each document is filed into it as soon as it exists.
        if (!Item(FM_ITEMTYPE_FOLDER, customer_[3].cls, customer_[3].attrs, folderValues, folder))
            return false;
        std::vector<std::string> notes;
        // The position is the kind used in the loop, and it matches the index in customer_: 0
        // invoices, 1 letters, 2 notes.
        const int counts[] = {kCustomerInvoices, kCustomerLetters, kCustomerNotes};
        for (int kind = 0; kind < 3; ++kind)
            for (int k = 0; k < counts[kind]; ++k) {
                char name[40], amount[16], date[12];
                // Stepping by 7 within 28 gives the days 1, 8, 15 and 22. For k = 5 the month is 6
                // and the day 1 + 35 % 28, so the date is 2026-06-08.
                std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + k % 12, 1 + (k * 7) % 28);
                std::string id;
                bool ok = false;
                if (kind == 0) {
                    std::snprintf(name, sizeof name, "C17-%04d", 100 + k);
                    // Whole and fractional part grow separately: k = 3 gives 100 + 111 and 39,
                    // that is 211.39. The fraction wraps at 100, so it keeps two digits.
                    std::snprintf(amount, sizeof amount, "%d.%02d", 100 + 37 * k, (k * 13) % 100);
                    const char *values[] = {kCustomerNumber, name, amount, date};
                    // Of the three kinds only the invoices get a part, one page each; letters and
                    // notes are items with values alone.
                    ok = Item(FM_ITEMTYPE_DOCUMENT, customer_[0].cls, customer_[0].attrs, values, id) &&
                         Pages(id, 1, 1, ++seed);
                } else if (kind == 1) {
                    std::snprintf(name, sizeof name, "Correspondent %02d", k + 1);
                    const char *values[] = {kCustomerNumber, name, date};
                    ok = Item(FM_ITEMTYPE_DOCUMENT, customer_[1].cls, customer_[1].attrs, values, id);
                } else {
                    std::snprintf(name, sizeof name, "Call note %02d", k + 1);
                    const char *values[] = {kCustomerNumber, name};
                    ok = Item(FM_ITEMTYPE_DOCUMENT, customer_[2].cls, customer_[2].attrs, values, id);
                    notes.push_back(id);
                }
                // Filing is tried only when the item, and for an invoice its page, was made; id is
                // not usable otherwise.
                if (!ok || !File(folder, id))
                    return false;
            }
        // The projects are folders of their own, left empty and not filed in the customer's
        // folder.
        for (const char *project : kProjectFolders) {
            const char *values[] = {project};
            std::string id;
            if (!Item(FM_ITEMTYPE_FOLDER, customer_[4].cls, customer_[4].attrs, values, id))
                return false;
        }
        notes_ = notes;
        return true;
    }

    // The first plain invoices wait in the intake basket; the first of them
    // is checked out by the clerk, in a session of the clerk's own.
    bool IntakeItems()
    {
        // Stops at whichever is smaller, the wanted number or the plain invoices there are.
        for (int k = 0; k < kIntakeItems && k < static_cast<int>(plainInvoices_.size()); ++k) {
            RCSTRUCT rc = Rc();
            std::string wb = intake_, item = plainInvoices_[static_cast<size_t>(k)];
            // The 1 is the priority, in the place where BasketItems passes one from its table;
            // here the items share the same one.
            if (LONG r = Qx3AddWorkBasketItem(s_, wb.data(), item.data(), 1, 0, nullptr, &rc); r != 0)
                return Fail("a work item of " + std::string(kIntakeBasket), r, rc);
        }
        if (plainInvoices_.empty())
            return true;
        RCSTRUCT rc = Rc();
        // Logs on with the first clerk's password, so kIntakeHolder has to name that clerk, and
        // DefineClerks must have run. The administrator's session in s_ stays on meanwhile.
        LONG r = ZarUdiLogon(o_.library.c_str(), nullptr, kIntakeHolder, o_.clerk1Password.c_str(), nullptr, nullptr,
                             nullptr, 0, nullptr, &rc);
        if (r != 0)
            return Fail("the clerk's logon", r, rc);
        auto *clerk = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        // Free would go through the administrator's session, so the block that came with this
        // logon is released directly through the clerk's.
        if (rc.ulParam2) {
            RCSTRUCT f = Rc();
            ZarUdiFree(clerk, reinterpret_cast<void *>(rc.ulParam2), &f);
        }
        std::string item = plainInvoices_.front();
        RCSTRUCT co = Rc();
        const LONG checkedOut = Qx3CheckOutItem(clerk, item.data(), nullptr, &co);
        // The logoff gets a return structure of its own, so that the codes of the check-out in co
        // are still there for the message. The clerk is logged off whether or not the check-out
        // worked.
        RCSTRUCT off = Rc();
        ZarUdiLogoff(clerk, nullptr, &off);
        return checkedOut == 0 || Fail("the clerk's check-out", checkedOut, co);
    }

    // The basket's items, in a session that knows the basket (one that began
    // after it was made).
    bool BasketItems()
    {
        if (!IntakeItems())
            return false;
        // The first notes take the priorities of the table in order; the bound on notes_ guards
        // against a table longer than the list of notes.
        for (size_t k = 0; k < std::size(kCustomerBasketPriorities) && k < notes_.size(); ++k) {
            // Each enters the basket after the one before it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            RCSTRUCT rc = Rc();
            std::string wb = customerBasket_, item = notes_[k];
            if (LONG r =
                    Qx3AddWorkBasketItem(s_, wb.data(), item.data(), kCustomerBasketPriorities[k], 0, nullptr, &rc);
                r != 0)
                return Fail("a work item of " + std::string(kCustomerBasket), r, rc);
        }
        return true;
    }

    // The library's reserved settings class of that name and its key
    // attribute (its first): false when the library has none.
    bool SettingsClass(const char *name, USHORT &cls, USHORT &key, std::vector<USHORT> *positions)
    {
        RCSTRUCT rc = Rc();
        // Returns an array of names in ulParam1 with its length in ulParam2; the loop below finds
        // the class id by name, as reserved classes have no id known beforehand.
        if (LONG r = ZarUdiListClasses(s_, 0, nullptr, &rc); r != 0)
            return Fail("the classes", r, rc);
        cls = 0;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            // The name field is bounded and may be padded with blanks, which would spoil the
            // comparison.
            std::string found(n.szName, strnlen(n.szName, sizeof n.szName));
            while (!found.empty() && found.back() == ' ')
                found.pop_back();
            if (found == name)
                cls = n.usID;
        }
        Free(rc.ulParam1);
        rc = Rc();
        // A class that was not found leaves cls at 0; the call is then skipped and -1 stands in
        // for its result, so the message reads "the settings class KQZ$INDX: -1 (extended 0)".
        if (LONG r = cls ? ZarUdiGetClassInfo(s_, FM_CLASSTYPE_CLASS, cls, nullptr, &rc) : -1; r != 0)
            return Fail(std::string("the settings class ") + name, r, rc);
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        // 0 means no key attribute, whether the block, the list or its entries are lacking. It is
        // reported only after the block has been freed.
        key = info && info->usNbrAttrIds && info->pClassAttrStruct ? info->pClassAttrStruct[0].usAttrId : 0;
        positions->clear();
        // Collects the attribute ids in the order of the class, so that a setting is found by its
        // place: positions[0] is the key and positions[kFolderKeyFlagAt] the folder-key flag. The
        // vector is emptied first because the caller uses it for both classes.
        for (USHORT i = 0; info && info->pClassAttrStruct && i < info->usNbrAttrIds; ++i)
            positions->push_back(info->pClassAttrStruct[i].usAttrId);
        Free(rc.ulParam1);
        if (!key) {
            *why_ = std::string("the settings class ") + name + " has no key attribute";
            return false;
        }
        return true;
    }

    // A settings item of each sample class and of each second view, in the
    // library's reserved settings classes: the key names what it describes;
    // its settings are left empty, so that a client takes their defaults.
    bool SettingsItems()
    {
        // The customer invoice class is left out of the first list on purpose: its item is made at
        // the end of this method with the folder-key settings filled in. The second list has the
        // views of all nine classes.
        const std::pair<const char *, std::vector<USHORT>> kinds[] = {
            {kIndexSettingsClass,
             {invoiceClass_, letterClass_, caseClass_, customer_[1].cls, customer_[2].cls, customer_[3].cls,
              customer_[4].cls, customer_[5].cls}},
            {kViewSettingsClass,
             {views_[0], views_[1], views_[2], customer_[0].view, customer_[1].view, customer_[2].view,
              customer_[3].view, customer_[4].view, customer_[5].view}},
        };
        std::vector<USHORT> positions;
        for (const auto &[name, described] : kinds) {
            USHORT cls = 0, key = 0;
            if (!SettingsClass(name, cls, key, &positions))
                return false;
            for (USHORT id : described) {
                // The key is the id as decimal text: class 12 is described by the item whose key
                // is "12".
                const std::string value = std::to_string(id);
                const char *values[] = {value.c_str()};
                std::string item;
                if (!Item(FM_ITEMTYPE_DOCUMENT, cls, {key}, values, item))
                    return false;
            }
            if (std::string(name) == kViewSettingsClass) {
                // The customer's items and the projects are named by an
                // attribute of their own (setting 3501 of the class's view).
                if (positions.size() <= kNamingAttrAt) {
                    *why_ = "the view settings class has no naming setting";
                    return false;
                }
                // Gives, for each entry of customer_, the index of the attribute that names its
                // items: the invoice number, the correspondent, the note title, the customer name,
                // the project, and for the archive the invoice number again. It needs as many
                // entries as customer_ has.
                const size_t naming[] = {1, 1, 1, 1, 0, 1};
                for (size_t k = 0; k < std::size(customer_); ++k) {
                    // These items are keyed by the class's id, while the ones made in the loop
                    // above for the same settings class are keyed by the id of the second view.
                    const std::string self = std::to_string(customer_[k].cls),
                                      attr = std::to_string(customer_[k].attrs[naming[k]]);
                    const char *values[] = {self.c_str(), attr.c_str()};
                    std::string item;
                    if (!Item(FM_ITEMTYPE_DOCUMENT, cls, {key, positions[kNamingAttrAt]}, values, item))
                        return false;
                }
                // The folder-key settings below belong to the index settings class, so the view
                // settings class is finished here.
                continue;
            }
            // The customer invoices file themselves by their customer number
            // into folders of the customer-folder class.
            if (positions.size() <= kFolderKeyClassAt) {
                *why_ = "the settings class has no folder-key settings";
                return false;
            }
            const std::string self = std::to_string(customer_[0].cls), attr = std::to_string(customer_[0].attrs[0]),
                              folders = std::to_string(customer_[3].cls);
            // The order follows the ids passed below: key, flag, key attribute, folder class. If
            // the invoices were class 12, the customer number attribute 9 and the folders class
            // 15, the values would be "12", "1", "9" and "15".
            const char *values[] = {self.c_str(), "1", attr.c_str(), folders.c_str()};
            std::string item;
            if (!Item(FM_ITEMTYPE_DOCUMENT, cls,
                      {key, positions[kFolderKeyFlagAt], positions[kFolderKeyAttrAt], positions[kFolderKeyClassAt]},
                      values, item))
                return false;
        }
        return true;
    }

    // Builds one handler record and writes it into the default list, filed under its content class
    // name. It returns the configuration server's code and leaves the message to Handlers.
    static APIRET WriteHandler(LSTSESSION *cnf, ULONG contentClass, const std::string &name,
                               const std::string &description, const std::string &program,
                               const std::string &parameters, const std::string &extension)
    {
        CONTENTCLASSHANDLER h{};
        // Holds the record's size here, unlike the other structures of this loader, which carry a
        // type constant.
        h.ulStruct = FM_CCH_RECORD_SIZE;
        h.ulContentClassID = contentClass;
        std::snprintf(h.szContentClassName, sizeof h.szContentClassName, "%s", name.c_str());
        std::snprintf(h.szContentClsDescription, sizeof h.szContentClsDescription, "%s", description.c_str());
        std::snprintf(h.szPathAndPgm, sizeof h.szPathAndPgm, "%s", program.c_str());
        std::snprintf(h.szParmString, sizeof h.szParmString, "%s", parameters.c_str());
        std::snprintf(h.szExtension, sizeof h.szExtension, "%s", extension.c_str());
        uint8_t bytes[FM_CCH_RECORD_SIZE];
        // The structure is turned into a byte record of fixed size first, and those bytes are what
        // is written, not the structure as it lies in memory.
        FmEncodeContentClassHandler(&h, bytes);
        return CnfWriteData(cnf, FM_CCH_DEFAULTLIST, FM_CCH_GROUP, h.szContentClassName, bytes, sizeof bytes, 0,
                            nullptr);
    }

    // The content classes of the sample's parts, and a default handler for
    // each content class of the library, written to the configuration server
    // with the administrator's ticket: no program of their own, so that the
    // client shows the parts itself; and, when a text program is given, the
    // text class's handler naming it.
    bool Handlers()
    {
        for (const auto &[name, description] : kContentClasses) {
            CONTENTCLASSINFO cc{};
            cc.cbStruct = CONTENTCLASSINFO_STRUCT;
            std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", name);
            std::snprintf(cc.szCCDesc, sizeof cc.szCCDesc, "%s", description);
            RCSTRUCT rc = Rc();
            if (LONG r = Qx3AddContentClass(s_, &cc, nullptr, &rc); r != 0)
                return Fail(std::string("the content class ") + name, r, rc);
        }
        RCSTRUCT rc = Rc();
        // Asked for after the two additions, so that the list includes them along with the classes
        // the library already had.
        if (LONG r = Qx3ListContentClasses(s_, 0, nullptr, &rc); r != 0)
            return Fail("the content classes", r, rc);
        // Copies the whole array, ulParam2 entries from ulParam1, because the block is freed next
        // while the entries are needed until the last handler is written.
        std::vector<CONTENTCLASSINFO> classes(reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1),
                                              reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1) + rc.ulParam2);
        Free(rc.ulParam1);
        CNFTICKET ticket{};
        rc = Rc();
        if (LONG r = Qx3GetConfigTicket(s_, &ticket, &rc); r != 0)
            return Fail("the configuration ticket", r, rc);
        LSTSESSION *cnf = nullptr;
        // From here on c carries the state: each step runs only while it is NO_ERROR, and the
        // single check at the end reports the first failure. This way the connection is closed on
        // one path for success and failure.
        APIRET c = CnfLogon(kConfigServer, kAdmin, 0, &cnf);
        if (c == NO_ERROR)
            c = CnfPresentTicket(cnf, &ticket);
        // The ticket is wiped as soon as it has been presented, or when the logon failed and it
        // was not needed. sodium_memzero is used because a plain memset of a variable not read
        // again may be optimised away.
        sodium_memzero(&ticket, sizeof ticket);
        for (const CONTENTCLASSINFO &cc : classes) {
            if (c != NO_ERROR)
                break;
            std::string name(cc.szCCName, strnlen(cc.szCCName, sizeof cc.szCCName));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            // A class without a name has nothing to file its handler under and is passed over. The
            // extension is the first three characters of the name: TIFF gives TIF and TEXT gives
            // TEX, and a shorter name is used whole.
            if (!name.empty())
                c = WriteHandler(cnf, cc.usContentClsID, name,
                                 std::string(cc.szCCDesc, strnlen(cc.szCCDesc, sizeof cc.szCCDesc)), "", "",
                                 name.substr(0, 3));
        }
        // The parameter text "%s" is stored as these two characters, since WriteHandler passes it
        // as an argument and not as a format. An empty textEditor leaves the text class with the
        // default handler alone.
        if (c == NO_ERROR && !o_.textEditor.empty())
            c = WriteHandler(cnf, kTextContentClass, kTextHandlerName, "Text edited with a program", o_.textEditor,
                             "%s", "TXT");
        // Still null when the logon gave no connection.
        if (cnf)
            CnfLogoff(cnf);
        if (c != NO_ERROR) {
            *why_ = "the content-class handlers were not written (" + std::to_string(c) + ")";
            return false;
        }
        return true;
    }

    const Options &o_;
    std::string *why_;
    // The administrator's current session; null before the first Logon and between sessions.
    SIMSESSION *s_ = nullptr;
    USHORT invoiceClass_ = 0, letterClass_ = 0, caseClass_ = 0;
    // Second views of the invoices, the letters and the cases, in that order.
    USHORT views_[3] = {};
    std::vector<USHORT> invoiceAttrs_, letterAttrs_, caseAttrs_;
    // What DefineClass returns for one class: its id, its second view's id, and its attribute ids
    // in table order.
    struct Defined {
        USHORT cls = 0, view = 0;
        std::vector<USHORT> attrs;
    };
    // The customer's invoices, letters, notes and folders, the projects, and the archive.
    Defined customer_[6];
    // Filled by ArchiveCollection with the server's short name and read when the archive class is
    // defined.
    Collection archive_;
    // Attribute ids by name, for the two attributes that several customer classes have in common.
    std::map<std::string, USHORT> sharedAttrs_;
    std::string incoming_, approved_, flow_, customerBasket_, intake_, approval_, invoiceFlow_;
    std::vector<std::string> plainInvoices_;
    std::vector<std::string> notes_; // the customer's notes, the first of them the basket's items
};

} // namespace

// Returns the statement that enters the archive's collection in the object server's own tables;
// nothing is run here. ArchiveCollection names the same collection on the library's side. The name
// is placed between quotes as it stands, so it must not contain a single quote.
std::vector<std::string> ArchiveCollectionSql()
{
    // Storage group 1 and management class 3 are the kit's object server's own.
    return {std::string("INSERT INTO BASE_COLLECTIONS VALUES (2, '") + kArchiveCollection + "', 1, 3)"};
}

// Fills the options from separate values, with the work folder as WORK under the root, the same
// place that the kqzsample program uses. The folder is not created here, and textEditor keeps its
// default.
Options LoadOptions(const std::string &library, const std::string &adminPassword, const std::string &clerk1Password,
                    const std::string &clerk2Password, const std::string &root)
{
    Options o;
    o.library = library;
    o.adminPassword = adminPassword;
    o.clerk1Password = clerk1Password;
    o.clerk2Password = clerk2Password;
    o.workDir = root + "/WORK";
    return o;
}

// Uses a new loader for each call, so no ids carry over from an earlier one. The call blocks until
// the load is finished, including the wait for the modules. When it returns false, why holds the
// reason; it must not be null.
bool Load(const Options &options, std::string *why)
{
    return Loader(options, why).Run();
}

} // namespace kqz::sample
