// The fax-out thread: serves the send requests of the send queue in the
// program's own session, one at a time, in queue order. Each request's pages
// (the base parts of every record's document, less the pages the person left
// out) are written as one TIFF class F file under the name the request gives.
#ifndef KQZ_FAXOUT_H
#define KQZ_FAXOUT_H

#include "fxbp.h"

#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"

#include <cstdint>
#include <span>
#include <string>

namespace kqz::fxbp {

// Codes of the fax-out thread.
inline constexpr uint16_t kRcNoMemory = 5001;
inline constexpr uint16_t kRcNoPageSelected = 8178;
inline constexpr uint16_t kRcShutdown = 8112;
inline constexpr uint16_t kRcBadItemId = 8230;
inline constexpr uint16_t kRcBadRecord = 8282;
inline constexpr uint16_t kRcNoWorkingSet = 8284;
inline constexpr uint16_t kRcNoParts = 8285;
inline constexpr uint16_t kRcNotWritten = 8286;
inline constexpr uint16_t kRcNotLoaded = 8287;
inline constexpr uint16_t kRcNotQueried = 8288;
inline constexpr uint16_t kRcNotCopied = 8289;
inline constexpr uint16_t kRcNoAccess = 8294;
inline constexpr uint16_t kRcNotPosted = 8295;
inline constexpr uint16_t kRcNoEnvironment = 8296;
inline constexpr uint16_t kRcQueueRead = 8297;
// A record of a library other than the program's: no session of that library is opened.
inline constexpr uint16_t kRcOtherLibrary = 6288;

// The working-set entries the thread uses, found by name in their modules.
struct Imaging {
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSDELETEOBJ remove = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSCOPYOBJ copy = nullptr;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSSTOREOBJ store = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
};

// Starts the image services for the thread (work folder WORK and exit folder DLL of
// root) and finds the entries: 0, or the code.
ULONG StartImaging(const std::string &root, Imaging &out);

// Writes the selected pages of count checked records into file, read with session: 0,
// or the first failure's code (the library's own code for an item it cannot read).
uint16_t RenderRequest(SIMSESSION *session, const Imaging &imaging, std::span<const uint8_t> records, uint16_t count,
                       const std::string &file);

// Serves one element of the send queue, its header block and its records block as the
// send exit wrote them: answers in the header and posts the sender's semaphore. Serves
// nothing once the shutdown began (answered kRcShutdown). The result put in the header.
uint16_t ServeElement(Program &p, const Imaging &imaging, std::span<uint8_t> header, std::span<uint8_t> records);

} // namespace kqz::fxbp

#endif
