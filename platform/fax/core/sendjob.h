/*
 * What the send dialog does once the person has chosen: the pages of each
 * record written into its page-selection area, and the records turned into
 * faxes of the outgoing spool. Shows no window.
 *
 * The item records that name one exit go to that exit in one call, with one
 * new spool file for all their pages; each file record's image file is copied
 * into a spool file of its own as it is. Every fax file gets its control
 * record (number, pages, time) once it is complete. The records themselves
 * are never written anywhere.
 */
#ifndef KQZ_FAXSENDJOB_H
#define KQZ_FAXSENDJOB_H

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"
#include "spool.h"

namespace kqz::fax {

inline constexpr uint16_t kFr2BadNumber = 11030; // the fax number is not 1 to 20 digits

// The pages 1 to kSelectionLen a person chose; pages after them are always sent.
using PageChoice = std::bitset<kSelectionLen>;

// "" or "all" (any case) for every page, else page numbers and ranges separated
// by commas or blanks ("1,3-5", "2 4"). nullopt for anything else: a page 0, a
// page beyond kSelectionLen, a range running backwards, or other characters.
std::optional<PageChoice> ParsePages(std::string_view text);

// Fills a record's selection area: 'Y' for a chosen page, 'N' for one left out.
void ApplyPages(std::span<uint8_t> selection, const PageChoice &pages);

// Finds an exit's entry by the names a record gives; null when it cannot be had.
// It is asked only for plain names (a module of 1 to 8 letters, digits or $#@_,
// an entry of letters, digits or _): a record naming anything else gets no exit.
using ExitLoader = std::function<PFR2SENDEXIT(const std::string &module, const std::string &entry)>;

struct SendOutcome {
    uint16_t code = 0;               // 0, or the first failure
    std::vector<std::string> queued; // the spool names of the faxes put into FAX/OUT/
};

// Sends count records of block (checked first: kFr2BadRecords, nothing sent) to number.
SendOutcome SendRecords(const SpoolDirs &dirs, const std::string &number, std::span<const uint8_t> block,
                        uint32_t count, const ExitLoader &loadExit);

} // namespace kqz::fax

#endif
