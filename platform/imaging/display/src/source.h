/*
 * Where a display's pages come from, and how one page becomes pixels.
 *
 * A display shows the pages of one source (a working set) in their order. The
 * window thread asks only cheap questions (how many pages, what page object
 * and content class a page has, its annotations); decoding a page may take
 * long and runs on the display's worker thread, so a source's Decode must be
 * callable from another thread while the window thread asks the rest.
 */
#ifndef KQZ_DISPLAY_SOURCE_H
#define KQZ_DISPLAY_SOURCE_H

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kqz::display {

// The largest page the display decodes, as the layer's page limits say: a side of more than
// kMaxSide pixels (20 000 or more), or a decoded image of kMaxDecodedBytes or more, is refused
// before any pixel is allocated.
constexpr int kMaxSide = 19999;
constexpr uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;
constexpr int kAllocationLimitMiB = static_cast<int>(kMaxDecodedBytes / (1024 * 1024));

// An annotation drawn over a page, in the page's own pixels (before any turn or zoom).
struct Annotation {
    enum class Kind { Note, Highlight, Line };
    Kind kind = Kind::Note;
    QRect rect;
    QColor colour = Qt::yellow;
    QString text;
    uint32_t handle = 0; // the annotation object of the working set (0: none yet)
};

// One page as the window thread knows it.
struct PageInfo {
    uint32_t object = 0;       // the page object of the working set
    uint32_t contentClass = 0; // its part's content class
    bool displayable = true;   // false: an object of a class the display cannot show
    uint32_t document = 0;     // the document (part) the page belongs to
};

// Where a page stands, for the information line's fields.
struct Place {
    size_t pageInDoc = 0, pagesInDoc = 0, doc = 0, docs = 0, page = 0, pages = 0; // from 1; 0 none
};
// The information line: its template with each field "%<width><name>." replaced by the number
// (at least width digits wide, blank-filled): PageInDoc, NumPageInDoc, DocInWs, NumDocInWs,
// PageInWs, NumPageInWs. Other text stays as it is.
std::string InformationLine(const std::string &templ, const Place &place);

// A decoded page, or why it cannot be shown.
struct Decoded {
    QImage image;   // null when the page cannot be shown
    QString reason; // then what to tell the user
    // The page made smaller by the decoding worker for the scale pages were shown at when it
    // was decoded (null: none), so that the window thread does not scale it down itself.
    QImage reduced{};
};

// Told the rows of a bilevel page as they are decoded, on the decoding thread, so that they
// are used while the rest of the page is still being decoded.
class PageRows {
public:
    virtual ~PageRows() = default;
    // Rows [0, rows) of the page whose bits these are (1 is black) are final.
    virtual void Rows(const uchar *bits, qsizetype bytesPerLine, QSize size, int rows) = 0;
    // No more rows: none told is read once this has returned.
    virtual void End() = 0;
};

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual size_t Count() const = 0;
    virtual PageInfo Info(size_t index) const = 0;
    virtual std::vector<Annotation> Annotations(uint32_t object) const = 0;
    // Called on the worker thread, with a page object that Info gave.
    virtual Decoded Decode(uint32_t object) const = 0;
    // The same, telling rows the rows of a bilevel page as they come (End in every case).
    virtual Decoded DecodeRows(uint32_t object, PageRows &rows) const
    {
        Decoded d = Decode(object);
        rows.End();
        return d;
    }

    // The working set tells window hwnd of its changes by posting msg (mp1 what changed, a
    // SIMWS_EVENT_* bit, mp2 the object), until the source goes.
    virtual void Watch(uint32_t /*hwnd*/, uint32_t /*msg*/) {}

    // What the user changes (on the window thread): true when the working set took it.
    virtual bool RemovePage(uint32_t) { return false; }
    virtual bool AddAnnotation(uint32_t /*page*/, const Annotation &) { return false; }
    virtual bool ChangeAnnotation(const Annotation &) { return false; }
    virtual bool DeleteAnnotation(uint32_t /*handle*/) { return false; }
    // A page's image replaced by the first page of an image file's bytes; pages added from one.
    virtual bool ReplacePage(uint32_t /*page*/, const std::string & /*bytes*/) { return false; }
    virtual bool AddPages(const std::string & /*bytes*/) { return false; }
};

// Decodes image file bytes (JPEG, PNG, BMP, GIF, ...) with Qt's readers, within the limits.
Decoded DecodeImageBytes(const std::string &bytes);

// The source of a working set of DorvWS (empty when the module or the set is not there).
std::unique_ptr<PageSource> WorkingSetSource(uint32_t workingSet);

// Makes the source of each new display: tests give pages of their own.
using SourceFactory = std::unique_ptr<PageSource> (*)(uint32_t workingSet);
void SetSourceFactory(SourceFactory factory); // null: the working sets of DorvWS
std::unique_ptr<PageSource> MakeSource(uint32_t workingSet);

// Whether the page display shows is decoded, or known not to decode (for tests that wait).
bool CurrentPageReady(uint32_t display);

} // namespace kqz::display

#endif
