/*
 * Bilevel G4 pages written into a new TIFF file as they are coded: their strips
 * are copied, never decoded and coded again. A scanned page is coded once, when
 * it is scanned; storing it in a class of G4 pages takes its coded bytes.
 */
#ifndef KQZ_WS_CODED_H
#define KQZ_WS_CODED_H

#include "kqz/pages.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kqz::ws {

// A page of a TIFF part: the part's bytes (which outlive the call) and the page's place in it.
struct CodedPage {
    std::string_view part;
    uint32_t index = 0;
};

// Whether a page's directory entry may be copied as coded: a page that shows, bilevel and G4.
bool MayCopyCoded(const pages::PageEntry &entry);

// The pages as one TIFF file, as the page library writes G4 pages (one page after the other,
// numbered, top-left, most significant bit first), each page's photometric, resolution and
// strips as its part holds them. Not ok (with the reason) when a page is laid out otherwise
// (tiles, another fill order or orientation, strips that do not match its rows): then the
// pages are to be decoded and written anew.
pages::Written CopyCoded(const std::vector<CodedPage> &pages);

} // namespace kqz::ws

#endif
