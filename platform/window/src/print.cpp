/*
 * Printing: a device context on a printer of Qt Print Support and a
 * presentation space on it, so that the Gpi drawing done for a window can be
 * done for paper. A logical address naming a ".pdf" file prints into that
 * file; any other names a printer (empty: the default one).
 *
 * The page is measured in pels at screen resolution, so text and boxes come
 * out the size they have on the screen; y grows upwards from the page's foot.
 */
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <strings.h>

#include "services.h"

namespace kqz::win {
namespace {

struct Device {
    std::unique_ptr<QPrinter> printer;
    HPS hps = 0;
    bool started = false;
};

std::mutex lock;
std::map<HDC, std::shared_ptr<Device>> devices;
std::map<HPS, HDC> spaces;
HDC nextHandle = 1;

std::shared_ptr<Device> Get(HDC hdc)
{
    std::lock_guard lk(lock);
    auto it = devices.find(hdc);
    return it == devices.end() ? nullptr : it->second;
}

bool IsPdf(const std::string &a)
{
    return a.size() > 4 && strcasecmp(a.c_str() + a.size() - 4, ".pdf") == 0;
}

void EndDocument(Device &d)
{
    if (!d.hps)
        return;
    CloseDevicePS(d.hps);
    std::lock_guard lk(lock);
    spaces.erase(d.hps);
    d.hps = 0;
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HDC DevOpenDC(HAB, LONG lType, const char *, LONG lCount, DEVOPENSTRUC *pdopData, HDC)
{
    if ((lType != OD_QUEUED && lType != OD_DIRECT) || !pdopData || lCount < 1 || !gui::Start())
        return DEV_ERROR;
    std::string address = pdopData->pszLogAddress ? pdopData->pszLogAddress : "";
    auto d = std::make_shared<Device>();
    d->printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    if (IsPdf(address)) {
        d->printer->setOutputFormat(QPrinter::PdfFormat);
        d->printer->setOutputFileName(QString::fromStdString(address));
    } else if (!address.empty()) {
        QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(address));
        if (info.isNull())
            return DEV_ERROR; // no such printer: nothing is printed elsewhere instead
        d->printer->setPrinterName(info.printerName());
    }
    std::lock_guard lk(lock);
    HDC h = nextHandle++;
    devices[h] = std::move(d);
    return h;
}

HDC DevCloseDC(HDC hdc)
{
    auto d = Get(hdc);
    if (!d)
        return hdc; // the system gives the handle back when it cannot close it
    EndDocument(*d);
    std::lock_guard lk(lock);
    devices.erase(hdc);
    return 0;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, LONG *alArray)
{
    auto d = Get(hdc);
    if (!d || !alArray || lCount < 0)
        return FALSE;
    for (LONG i = 0; i < lCount; ++i) {
        LONG v = 0;
        switch (lStart + i) {
        case CAPS_HEIGHT: v = d->printer->height(); break;
        case CAPS_WIDTH: v = d->printer->width(); break;
        case CAPS_VERTICAL_RESOLUTION: v = static_cast<LONG>(d->printer->logicalDpiY() / 0.0254); break;
        case CAPS_HORIZONTAL_RESOLUTION: v = static_cast<LONG>(d->printer->logicalDpiX() / 0.0254); break;
        default: break;
        }
        alArray[i] = v;
    }
    return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, SIZEL *, ULONG)
{
    auto d = Get(hdc);
    if (!d || d->hps)
        return 0;
    // Painting on a printer begins its document; the page is ready for drawing at once.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(d->printer.get()))
        return 0;
    int height = d->printer->height();
    HPS hps = OpenDevicePS(std::move(painter), height);
    std::lock_guard lk(lock);
    d->hps = hps;
    spaces[hps] = hdc;
    return hps;
}

BOOL GpiDestroyPS(HPS hps)
{
    HDC hdc;
    {
        std::lock_guard lk(lock);
        auto it = spaces.find(hps);
        if (it == spaces.end())
            return FALSE;
        hdc = it->second;
    }
    auto d = Get(hdc);
    if (!d)
        return FALSE;
    EndDocument(*d);
    return TRUE;
}

LONG DevEscape(HDC hdc, LONG lCode, LONG, const void *, LONG *plOutCount, void *)
{
    auto d = Get(hdc);
    if (!d)
        return DEVESC_ERROR;
    if (plOutCount)
        *plOutCount = 0;
    switch (lCode) {
    case DEVESC_STARTDOC:
        if (d->started)
            return DEVESC_ERROR;
        d->started = true; // the document name has no place once the page is open: not kept
        return DEV_OK;
    case DEVESC_NEWFRAME:
        if (!d->started || !d->hps)
            return DEVESC_ERROR;
        return d->printer->newPage() ? DEV_OK : DEVESC_ERROR;
    case DEVESC_ENDDOC:
        if (!d->started)
            return DEVESC_ERROR;
        d->started = false;
        EndDocument(*d);
        return DEV_OK;
    case DEVESC_ABORTDOC:
        d->started = false;
        if (d->hps) {
            if (QPainter *p = DevicePainter(d->hps); p && p->isActive())
                d->printer->abort();
            EndDocument(*d);
        }
        return DEV_OK;
    default: return DEVESC_ERROR;
    }
}

KQZ_END_C
