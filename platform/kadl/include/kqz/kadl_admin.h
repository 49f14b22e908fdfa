/*
 * KADL administration: what the media command and tests change in the
 * simulated jukebox (kqz/kadl.h). Each call takes the state's lock; each
 * answers 0 or KADL_RC_BAD_ARGUMENT with a reason in *why.
 */
#ifndef KQZ_KADL_ADMIN_H
#define KQZ_KADL_ADMIN_H

#include "kadl.h"

#include <string>
#include <vector>

namespace kqz::kadl {

// A library with its slots and the drive letters of its drives.
KQZAPI uint16_t DefineLibrary(const std::string &name, unsigned slots, const std::string &driveLetters,
                              std::string *why);
// A platter on the shelf, its sides' directories with their label records.
KQZAPI uint16_t DefinePlatter(const std::string &id, const std::string &labelA, uint32_t serialA,
                              const std::string &labelB, uint32_t serialB, std::string *why);
// Moves a platter into the first free slot of a library, or onto the shelf.
KQZAPI uint16_t PutInSlot(const std::string &id, const std::string &library, std::string *why);
KQZAPI uint16_t PutOnShelf(const std::string &id, std::string *why);
// The latency of a load, in milliseconds.
KQZAPI uint16_t SetLatency(unsigned milliseconds, std::string *why);
// The result of the next call of a kind: "mount", "dismount", "volumes" or "libraries".
KQZAPI uint16_t SetNextResult(const std::string &call, uint16_t result, std::string *why);
// A side's state in the lists as the library reports it (0: as it is).
KQZAPI uint16_t SetSideState(const std::string &label, int16_t state, std::string *why);
// A drive whose letter shows nothing (as a drive that cannot be read), or shows again.
KQZAPI uint16_t HideDrive(char letter, bool hidden, std::string *why);
// The state, one line per item, for the media command's listing.
KQZAPI std::vector<std::string> Describe();

// The steps of a save of the state, where a test may stop a writer (kill it)
// to see what a crash there leaves.
enum class SaveStep : int {
    kBeforeSlot,      // nothing written yet
    kSlotHalfWritten, // half of the other slot written
    kSlotWritten,     // the other slot written whole
    kNewFileWritten,  // a file of the new form written, not yet renamed
    kNewFileRenamed,  // and renamed over the old one
};
// The function called at each step of this process's saves (nullptr: none).
KQZAPI void SetSaveStepHook(void (*hook)(SaveStep step));

} // namespace kqz::kadl

#endif
