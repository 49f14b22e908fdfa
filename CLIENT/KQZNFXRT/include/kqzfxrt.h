/*
 * The route exit of received faxes and the record it hands to the fax
 * background program.
 *
 * The spool's router calls Fr2Route (or Fr2RouteExit, the same entry) with
 * the name of a fax file it received, a second value it passes on, and the
 * name of the work basket the fax is for. The exit queues one element to the
 * background program's fax-in thread on "\QUEUES\KQZIFAX.QUE" and waits for
 * the answer: 1 when the program stored the fax and placed it, 0 in every
 * other case (the router then keeps the fax).
 *
 * One queue element: request word kHeaderBlock (the position of the header
 * among the element's blocks; 0 is the empty element that ends the thread),
 * data the 308-byte FAXROUTERECORD in a giveable block, and the 6-byte
 * FAXROUTEHEADER as the element's one carried block. The reader answers in
 * the header, which both sides map, and posts the exit's semaphore.
 *
 * This header is the records' one encoder and one decoder: little-endian,
 * character fields zero-terminated and padded with zeros. A value longer than
 * its field is refused, never cut.
 */
#ifndef KQZ_FXRT_H
#define KQZ_FXRT_H

#include "kqz/dos_base.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#endif

KQZ_BEGIN_C

/* The route exit: 1 when the fax was stored and placed, 0 otherwise. */
KQZAPI uint16_t Fr2Route(const char *pszFile, const char *pszSecond, const char *pszWorkBasket);
KQZAPI uint16_t Fr2RouteExit(const char *pszFile, const char *pszSecond, const char *pszWorkBasket);

KQZ_END_C

#ifdef __cplusplus
namespace kqz::fxrt {

// ---- the named objects the exit meets ------------------------------------------

inline constexpr char kRouterMutex[] = "\\SEM32\\DODOZIV\\Corvante\\FAXROUTER";
inline constexpr char kFaxInQueue[] = "\\QUEUES\\KQZIFAX.QUE";
inline constexpr char kShutdownFlag[] = "\\SHAREMEM\\SHUTDOWNFLAG";
inline constexpr uint32_t kShutdownFlagSize = 4;
// The module name the background program gives the router's listing.
inline constexpr char kExitModuleFile[] = "KQZNFXRT.DLL";
// The spool's receive folder under the root: the exit takes only names of files in it.
inline constexpr char kReceiveFolder[] = "FAX/IN";

inline constexpr uint32_t kMutexWaitMs = 540000;
inline constexpr uint32_t kAnswerWaitMs = 300000;

// ---- results and problems ------------------------------------------------------

inline constexpr uint16_t kRouteTaken = 1;
inline constexpr uint16_t kRouteKept = 0;
inline constexpr uint16_t kResultStored = 0;
inline constexpr uint16_t kResultNotStored = 1002;

inline constexpr char kComponent[] = "KQZOFXRT";
inline constexpr char kSource[] = "kqzofxrt";

inline constexpr uint32_t kPrbNoProgram = 8110;    // the mutex cannot be opened
inline constexpr uint32_t kPrbMutexWait = 6292;    // not obtained in time
inline constexpr uint32_t kPrbMutexRelease = 6293; // cannot be released
inline constexpr uint32_t kPrbMutexClose = 6294;   // cannot be closed
inline constexpr uint32_t kPrbSharedMemory = 6964; // the flag cannot be opened, a block not reached
inline constexpr uint32_t kPrbShuttingDown = 8112; // the program is shutting down
inline constexpr uint32_t kPrbQueueOpen = 8290;    // the queue cannot be opened
inline constexpr uint32_t kPrbSemaphore = 8291;    // the semaphore cannot be created
inline constexpr uint32_t kPrbAllocate = 6957;     // shared memory cannot be allocated
inline constexpr uint32_t kPrbQueueWrite = 8292;   // the element cannot be written
inline constexpr uint32_t kPrbNoAnswer = 6966;     // no answer in time
inline constexpr uint32_t kPrbBadArgument = 6971;  // an argument is refused (see RouteArguments)

// ---- FAXROUTEHEADER (6 bytes) ----------------------------------------------------

inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kHdOffSemaphore = 0; // the exit's shared event semaphore
inline constexpr size_t kHdOffResult = 4;    // kResultStored or kResultNotStored
static_assert(kHdOffResult + sizeof(uint16_t) == kHeaderSize, "the header's fields fill it");
// The request word of an element: the header's position among its blocks.
inline constexpr uint32_t kHeaderBlock = 1;
inline constexpr uint32_t kEndElement = 0;

struct RouteHeader {
    uint32_t semaphore = 0;
    uint16_t result = kResultStored;
};

bool EncodeHeader(const RouteHeader &header, std::span<uint8_t> out); // out: kHeaderSize bytes
std::optional<RouteHeader> DecodeHeader(std::span<const uint8_t> in);
// The reader's answer, written into the shared header in place.
bool PutResult(std::span<uint8_t> header, uint16_t result);

// ---- FAXROUTERECORD (308 bytes) -------------------------------------------------

inline constexpr size_t kRecordSize = 308;
inline constexpr size_t kRcOffFile = 0;
inline constexpr size_t kRcFileLen = 256; // at most 255 characters
inline constexpr size_t kRcOffSecond = 256;
inline constexpr size_t kRcSecondLen = 11; // at most 10
inline constexpr size_t kRcOffBasket = 267;
inline constexpr size_t kRcBasketLen = 41; // at most 40
static_assert(kRcOffBasket + kRcBasketLen == kRecordSize, "the record's fields fill it");

struct RouteRecord {
    std::string file; // the fax file's full name
    std::string second;
    std::string workBasket;
};

// Fails (out untouched) when a value does not fit its field.
bool EncodeRecord(const RouteRecord &record, std::span<uint8_t> out); // out: kRecordSize bytes
// nullopt when in is not kRecordSize bytes or a field lacks its terminating zero.
std::optional<RouteRecord> DecodeRecord(std::span<const uint8_t> in);

// ---- the exit's arguments --------------------------------------------------------

// Why the exit refuses its arguments.
enum class ArgumentFault {
    None,
    Missing,       // a null file name or work basket
    FileName,      // empty, ".", "..", or a name with a path other than the receive folder's
    FileTooLong,   // the full name in the receive folder exceeds 255 characters
    SecondTooLong, // more than 10 characters
    BasketTooLong, // more than 40 characters
};

// The record for the exit's arguments: the file, a plain name or the full
// name of a file of the root's receive folder (receiveFolder, without
// trailing slash), goes in as its full name. A null second value is empty.
ArgumentFault RouteArguments(const char *file, const char *second, const char *basket, std::string_view receiveFolder,
                             RouteRecord *record);

// The full name of a received fax file in the receive folder, for a name the
// router or a queue element gives: a plain name, or a full name whose folder
// is the receive folder itself. nullopt for anything else (another folder, a
// name with "..", a name that would not fit 255 characters).
std::optional<std::string> ReceivedFile(std::string_view name, std::string_view receiveFolder);

// The root's receive folder.
std::string ReceiveFolder();

} // namespace kqz::fxrt
#endif

#endif
