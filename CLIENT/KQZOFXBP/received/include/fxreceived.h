/*
 * The fax background program's received-fax threads: the fax-in thread,
 * which serves the route exit's elements of "\QUEUES\KQZIFAX.QUE", and the
 * pull-received thread, which collects once per start the faxes the spool's
 * router kept while the program was down. Both store a fax as a new document
 * of the system class 6 whose one base part is the fax file, as received, and
 * put it into the work basket the fax was routed to.
 *
 * The program fills a ReceivedContext (its own session, the reader's handle
 * of the queue, its shutdown flag, its trace and the way a thread reports a
 * fatal error) and runs FaxInThread and PullReceivedFaxThread on threads of
 * its own; the functions return when their thread is to end.
 *
 * What a fax keeps when something fails: a fax the fax-in thread could not
 * store or place is answered 1002, so the router keeps it; a fax the pull
 * could not store or place stays with the router, and the pull stops at the
 * first failure until the next start. A document created but not placed
 * stays in the library; a document whose part could not be cataloged is
 * deleted again.
 */
#ifndef KQZ_FXRECEIVED_H
#define KQZ_FXRECEIVED_H

#include "kqz/dos_base.h"
#include "kqz/fxsapi.h"
#include "kqzapi.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/* The router's listing calls (module FXSAPI) and their blocks are the spool's (kqz/fxsapi.h). */
#define FR2_NAME_SIZE 256u

namespace kqz::fxbp {

// The router's four listing calls.
struct RouterCalls {
    PFR2LISTFIRST listFirst = nullptr;
    PFR2LISTNEXT listNext = nullptr;
    PFR2DELETE deleteFax = nullptr;
    PFR2LISTCLOSE listClose = nullptr;
};

// Binds the calls from a loaded module (the spool's "FXSAPI", or a stand-in).
// 0, or the kernel's code for a missing entry.
APIRET BindRouterCalls(HMODULE module, RouterCalls *calls);

// ---- what the threads take from the program --------------------------------------

// The window message numbers a fatal error is reported with.
inline constexpr uint32_t kMsgThreadFailed = 6956;
inline constexpr uint32_t kMsgRouterFailed = 6962;

struct ReceivedContext {
    SIMSESSION *session = nullptr; // the program's own logon
    std::string userId;            // its user id: attribute 41 of a stored fax
    std::string source = "FAX";    // attribute 40 (the program's string 27)
    HQUEUE faxInQueue = 0;         // the program's reading handle of "\QUEUES\KQZIFAX.QUE"
    std::string receiveFolder;     // the spool's receive folder; empty: the root's
    // Whether the shutdown has begun (the program's flag is 1).
    std::function<bool()> shuttingDown;
    // One line of the program's trace: the routine's name and the text.
    std::function<void(std::string_view name, std::string_view text)> trace;
    // A thread's fatal error: the program shows the message and closes.
    std::function<void(uint32_t message)> postError;
};

// The problem numbers the threads report (component "KQZOFXBM").
inline constexpr char kComponent[] = "KQZOFXBM";
inline constexpr char kSource[] = "kqzofxbm";
inline constexpr uint32_t kPrbClassInfo = 6922;   // the class or an attribute cannot be read
inline constexpr uint32_t kPrbLibraryCall = 6506; // creating, cataloging or adding failed
inline constexpr uint32_t kPrbListBaskets = 6907; // the work baskets cannot be listed
inline constexpr uint32_t kPrbNoBasket = 6608;    // no work basket of the name: counts as placed
inline constexpr uint32_t kPrbMemory = 5001;
inline constexpr uint32_t kPrbQueueRead = 6963;
inline constexpr uint32_t kPrbSharedMemory = 6964;
inline constexpr uint32_t kPrbPost = 6961;
inline constexpr uint32_t kPrbFree = 6956;
inline constexpr uint32_t kPrbRouter = 6962;
inline constexpr uint32_t kPrbBadName = 6971;      // a file name outside the receive folder, or too long
inline constexpr uint32_t kPrbValueTooLong = 6972; // a value longer than its attribute's 27 characters

// The class, attribute numbers and part settings of a stored fax.
inline constexpr USHORT kFaxClass = 6;
inline constexpr USHORT kAttrSource = 40;
inline constexpr USHORT kAttrUser = 41;
inline constexpr USHORT kAttrStored = 42;
inline constexpr size_t kValueBufferSize = 28; // a value holds at most 27 characters
inline constexpr ULONG kFaxAccessControl = 1;
inline constexpr ULONG kTiffContentClass = 12;
inline constexpr ULONG kOtherContentClass = 1;
inline constexpr USHORT kBasketPriority = 60001;
inline constexpr ULONG kBasketOverload = 1;

// The content class a fax file's name gives, and the name the part is
// cataloged under: ".TIF"/".tif" 12, ".MDA"/".mda" 1, any other name gets
// ".MDA" appended and 1.
struct PartName {
    ULONG contentClass;
    std::string catalogName;
};
PartName ContentClassOf(std::string_view file);

// The time stamp of a stored fax: yyyy-mm-dd-hh.mm.ss.000000 of local time now.
std::string StoredTimeStamp();

// Stores the fax file (its full name) as a new document: its item id, or
// nullopt when no document was kept (problems reported).
std::optional<std::string> StoreFax(const ReceivedContext &context, const std::string &file);

// Puts the document into the work basket whose name equals basket exactly:
// 0 when placed, and when no basket has the name (6608 reported; the
// document stays outside any basket); else the failing call's code.
ULONG PlaceIntoWorkBasket(const ReceivedContext &context, const std::string &itemId, std::string_view basket);

// The threads' bodies. 0 at a normal end; else the thread ended with an
// error and has posted its message.
int FaxInThread(const ReceivedContext &context);
int PullReceivedFaxThread(const ReceivedContext &context, const RouterCalls &router);

} // namespace kqz::fxbp

#endif
