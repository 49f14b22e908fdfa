/*
 * Pages onto paper through Qt Print Support: a QPrinter on the profile's
 * destination, one sheet a page. Image pages are scaled to the paper (or
 * printed at their own resolution), text pages set in a fixed-pitch font with
 * their own line breaks, annotations drawn over the image in its pixels.
 */
#ifndef KQZ_PRINT_RENDER_H
#define KQZ_PRINT_RENDER_H

#include <QImage>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kqz/dos_base.h"
#include "kqz/sim_ws.h"
#include "printprof.h"

namespace kqz::print {

// One page as it is printed.
struct Page {
    bool text = false;
    std::string chars;             // a text page: its bytes up to the text's end
    QImage image;                  // an image page (null when it cannot be shown)
    double xDpi = 0, yDpi = 0;     // the image's resolution; 0 when unknown
    std::string reason;            // why an image page cannot be shown
    std::vector<SIMWSANNOT> notes; // annotations to draw, in the image's pixels
};

// Fills page i (from 0) of the print; false stops the print (SIMPRT_RC_PRINT_FAILED).
using PageSource = std::function<bool(size_t index, Page &out)>;

// The printers Qt Print Support lists (CUPS's queues), by name.
std::vector<std::string> Printers();

// Prints count pages: 0, SIMPRT_RC_NO_PRINTER (nothing printed), SIMPRT_RC_PRINTER_ERROR
// (the destination refused the print), SIMPRT_RC_PRINT_FAILED. A PDF folder destination
// gets a new file named after the request (kqz/sim_prt.h), its path into *written.
ULONG PrintPages(const Profile &p, const std::string &request, size_t count, const PageSource &source,
                 std::string *written);

// The lines of a text page: "\r\n" or "\n" ends a line; UTF-8, or Latin-1 where its bytes
// are no UTF-8.
std::vector<QString> TextLines(const std::string &chars);

} // namespace kqz::print

#endif
