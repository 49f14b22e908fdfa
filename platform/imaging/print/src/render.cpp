/*
 * Printing pages through QPrinter (render.h).
 */
#include "render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kqz/sim_prt.h"

namespace kqz::print {

namespace {

// Prints a run of pages onto a printer or into a new PDF file. PrintPages settles the destination
// and the sheet first, then begins the painter and asks the page source for one page at a time.
// DrawPage sends a text page to DrawText, which may open further sheets itself, and sets an image
// into the rectangle of ImageRect, onto which DrawAnnotations maps the notes. A failure travels
// back through the flag good; the job is then aborted and the PDF file that NewPdf reserved is
// unlinked.
QPageSize::PageSizeId SizeOf(Paper p)
{
    switch (p) {
    case Paper::Letter: return QPageSize::Letter;
    case Paper::Legal: return QPageSize::Legal;
    case Paper::A3: return QPageSize::A3;
    case Paper::A5: return QPageSize::A5;
    case Paper::A4: break;
    }
    return QPageSize::A4;
}

QPrinter::DuplexMode DuplexOf(Duplex d)
{
    return d == Duplex::LongEdge    ? QPrinter::DuplexLongSide
           : d == Duplex::ShortEdge ? QPrinter::DuplexShortSide
                                    : QPrinter::DuplexNone;
}

// Reserves a new owner-only file for the request in the folder: its path, or empty
// (SIMPRT_RC_PRINTER_ERROR into *code when the folder refuses).
std::string NewPdf(const std::string &folder, const std::string &request, ULONG *code)
{
    // stat follows links, so a link to a folder is accepted. An empty name fails here too, so
    // folder.back() below has a character to look at.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *code = SIMPRT_RC_PRINTER_ERROR;
        return {};
    }
    const std::string base = (folder.back() == '/' ? folder : folder + "/") + request;
    // The first free name is taken: for the request R in /out, /out/R.pdf, then /out/R (2).pdf and
    // so on up to (999).
    for (int n = 1; n < 1000; ++n) {
        const std::string path = base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".pdf";
        // O_CREAT with O_EXCL makes the test for a free name and its reservation one step, and a
        // link at that name counts as taken, even one that leads nowhere.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    *code = SIMPRT_RC_PRINTER_ERROR;
    return {};
}

// The part of the sheet that is printed on, in device pixels from its top left.
QRectF Paintable(QPrinter &printer)
{
    // The margins' offset is dropped because QPrinter, unless set to full page, already places the
    // painter's origin at the corner of the printable area.
    const QRect r = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRectF(0, 0, r.width(), r.height());
}

// An image page into the paintable area: scaled to fit, or at its own size when asked and
// its resolution is known (cut at the paper's edge).
QRectF ImageRect(const Page &page, const QRectF &area, Scaling scaling, int printerDpi)
{
    const double w = page.image.width(), h = page.image.height();
    // 600 pixels at 300 dpi on a printer of 1200 dpi become 600 / 300 * 1200 = 2400 device pixels.
    // With either resolution at 0 the page is fitted instead.
    if (scaling == Scaling::ActualSize && page.xDpi > 0 && page.yDpi > 0)
        return QRectF(area.left(), area.top(), w / page.xDpi * printerDpi, h / page.yDpi * printerDpi);
    // The smaller ratio keeps the whole image on the sheet: 400 x 800 in an area of 8000 x 11000
    // gives min(20, 13.75), so 5500 x 11000, and the left edge moves in by 1250.
    const double scale = std::min(area.width() / w, area.height() / h);
    const QSizeF size(w * scale, h * scale);
    return QRectF(area.left() + (area.width() - size.width()) / 2, area.top(), size.width(), size.height());
}

void DrawAnnotations(QPainter &painter, const Page &page, const QRectF &target)
{
    if (page.notes.empty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    // From here on coordinates, pen widths and font sizes count in image pixels, so the notes
    // follow the image whether it was fitted or kept its size.
    painter.scale(target.width() / page.image.width(), target.height() / page.image.height());
    for (const SIMWSANNOT &a : page.notes) {
        const QColor colour(QRgb(a.ulColour & 0xFFFFFFu));
        const QRectF box(a.lX, a.lY, a.lCx, a.lCy);
        switch (a.ulKind) {
        case SIMWS_ANNOT_LINE:
            painter.setPen(QPen(colour, std::max(1.0, page.image.width() / 400.0)));
            painter.drawLine(QPointF(a.lX, a.lY), QPointF(a.lX + a.lCx, a.lY + a.lCy));
            break;
        case SIMWS_ANNOT_HIGHLIGHT: {
            QColor fill = colour;
            fill.setAlpha(96);
            painter.fillRect(box, fill);
            break;
        }
        case SIMWS_ANNOT_NOTE: {
            painter.fillRect(box, colour);
            painter.setPen(Qt::black);
            painter.drawRect(box);
            QFont f = painter.font();
            f.setPixelSize(std::max(8, static_cast<int>(page.image.height() / 60)));
            painter.setFont(f);
            // The length stops at the array's end, so a text that fills szText without a closing
            // zero is not read past it.
            painter.drawText(box.adjusted(4, 4, -4, -4), Qt::TextWordWrap,
                             QString::fromUtf8(a.szText, static_cast<qsizetype>(strnlen(a.szText, sizeof a.szText))));
            break;
        }
        default: break;
        }
    }
    painter.restore();
}

// Sets lines onto sheets: a line too long for the paper goes on in the next line, a
// sheet that is full goes on on the next. Answers false when a new sheet cannot begin.
bool DrawText(QPrinter &printer, QPainter &painter, const std::vector<QString> &lines, const QRectF &area)
{
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured for the printer, so that widths and heights are in the same device pixels as area.
    const QFontMetricsF fm(font, &printer);
    const double advance = std::max(1.0, fm.horizontalAdvance(QLatin1Char('M')));
    const auto perLine = static_cast<qsizetype>(std::max(1.0, area.width() / advance));
    const double height = fm.lineSpacing();
    const auto perSheet = static_cast<int>(std::max(1.0, area.height() / height));
    int row = 0;
    for (const QString &line : lines) {
        // at == 0 lets an empty line take a row of its own. With 90 characters a line, a line of
        // 200 is drawn from 0, 90 and 180.
        for (qsizetype at = 0; at == 0 || at < line.size(); at += perLine) {
            // Tested before drawing, so text that just fills a sheet opens no empty one after it.
            if (row == perSheet) {
                if (!printer.newPage())
                    return false;
                row = 0;
            }
            painter.drawText(QPointF(area.left(), area.top() + row * height + fm.ascent()), line.mid(at, perLine));
            ++row;
        }
    }
    return true;
}

void DrawPage(QPrinter &printer, QPainter &painter, const Page &page, const Profile &p, bool &good)
{
    const QRectF area = Paintable(printer);
    if (page.text) {
        good = DrawText(printer, painter, TextLines(page.chars), area);
        return;
    }
    // The notice takes the page's place in the print; past this test ImageRect and DrawAnnotations
    // can divide by the image's sides.
    if (page.image.isNull() || page.image.width() == 0 || page.image.height() == 0) {
        good = DrawText(printer, painter,
                        {QStringLiteral("This page cannot be printed."), QString::fromStdString(page.reason)}, area);
        return;
    }
    const QRectF target = ImageRect(page, area, p.scaling, printer.resolution());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, page.image);
    DrawAnnotations(painter, page, target);
}

} // namespace

std::vector<std::string> Printers()
{
    std::vector<std::string> out;
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        out.push_back(name.toStdString());
    return out;
}

std::vector<QString> TextLines(const std::string &chars)
{
    const size_t end = chars.find('\0');
    const std::string_view text = std::string_view(chars).substr(0, end);
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // One invalid byte turns the whole text to Latin-1, not just that spot: a lone 0xE4 is no
    // UTF-8 and becomes an a umlaut.
    if (all.contains(QChar::ReplacementCharacter))
        all = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<QString> out;
    for (const QString &line : all.split(QLatin1Char('\n')))
        out.push_back(line);
    // "a\n\n" splits into three and keeps "a" and one blank line; an empty text keeps its single
    // empty line.
    if (out.size() > 1 && out.back().isEmpty())
        out.pop_back(); // the break that ends the last line opens none
    return out;
}

ULONG PrintPages(const Profile &p, const std::string &request, size_t count, const PageSource &source,
                 std::string *written)
{
    QPrinter printer(QPrinter::HighResolution);
    std::string file;
    if (p.destination == Destination::Printer) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(p.target));
        if (info.isNull())
            return SIMPRT_RC_NO_PRINTER; // never printed elsewhere instead
        printer.setPrinterName(info.printerName());
    } else {
        ULONG code = 0;
        file = NewPdf(p.target, request, &code);
        if (file.empty())
            return code;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
    }
    printer.setDocName(QString::fromStdString(request));
    printer.setPageSize(QPageSize(SizeOf(p.paper)));
    printer.setPageOrientation(p.orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
    printer.setCopyCount(p.copies);
    printer.setDuplex(DuplexOf(p.duplex));
    // file is empty when the destination is a printer, so there is nothing to remove then.
    const auto fail = [&](ULONG code) {
        if (!file.empty())
            unlink(file.c_str());
        return code;
    };
    QPainter painter;
    if (!painter.begin(&printer))
        return fail(SIMPRT_RC_PRINTER_ERROR);
    bool good = true;
    for (size_t i = 0; i < count && good; ++i) {
        Page page;
        // The source is asked before the sheet is turned, so a page it refuses opens no sheet;
        // page 0 uses the sheet that begin opened.
        good = source(i, page) && (i == 0 || printer.newPage());
        if (good)
            DrawPage(printer, painter, page, p, good);
    }
    if (!good) {
        // abort comes before end, which would otherwise close the job as a finished one.
        printer.abort();
        painter.end();
        return fail(SIMPRT_RC_PRINT_FAILED);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return fail(SIMPRT_RC_PRINTER_ERROR);
    if (written)
        *written = file;
    return 0;
}

} // namespace kqz::print
