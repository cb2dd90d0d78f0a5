// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/BrowserPageCapture.h"

#include "capture/CaptureError.h"
#include "capture/ScreenshotService.h"
#include "foundation/Log.h"
#include "platform/screen/ContentFilter.h"
#include "platform/screen/NullScreenSource.h"
#include "scrolling/ScrollingCapturePanels.h"

#include <QScreen>

#include <nlohmann/json.hpp>

#include <cmath>

namespace stillwick {

using json = nlohmann::json;

namespace {

// Beyond this a length in CSS pixels is no page's: such a reply is treated
// as one we did not expect, before it overflows a pixel offset.
constexpr double largestLength = 1.0e8;

// CSS pixels at the top of the viewport that the browser's toolbar edge and
// its shadow darken.
constexpr double toolbarSeam = 8;

// Puts the raw output in the log for diagnosis, while the user gets a fixed text that carries none
// of it. The error is returned, not thrown, so that the caller's throw shows where control leaves.
UserFacingError unexpectedReply(const QString& output)
{
    qCCritical(log::BrowserPageCapture, "Unexpected script output: %s", qUtf8Printable(output));
    return UserFacingError(QStringLiteral("Scrolling capture failed"),
                           QStringLiteral("The page returned something Stillwick didn't expect."));
}

UserFacingError pageNotFound()
{
    return UserFacingError(QStringLiteral("Scrolling capture failed"),
                           QStringLiteral("Stillwick couldn't find the page inside the browser window."));
}

// A number that must be there; throws when it is missing or no number.
double number(const json& object, const char* key)
{
    // Both decoders rely on this throwing: they catch the exception and turn it into
    // unexpectedReply, so a reply with one bad field is refused as a whole. The key is the
    // exception's text.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        throw std::runtime_error(key);
    const double value = found->get<double>();
    // Exactly 1.0e8 and -1.0e8 still pass. Negative values are let through as well, since a
    // rectangle's x or y may lie left of or above the viewport.
    if (!std::isfinite(value) || std::fabs(value) > largestLength)
        throw std::runtime_error(key);
    return value;
}

// A number that may be missing or null.
std::optional<double> optionalNumber(const json& object, const char* key)
{
    const auto found = object.find(key);
    // Only a missing key or null counts as absent. A string or an oversized number under the key
    // still throws, in number().
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return number(object, key);
}

json parse(const QString& output)
{
    const QByteArray bytes = output.toUtf8();
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    // That value is not an object, so the check below catches it together with valid JSON of
    // another shape, such as an array or a bare number.
    json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!document.is_object())
        throw std::runtime_error("not an object");
    return document;
}

// Whole CSS pixels as the scripts take them, halves away from zero.
QString wholePixels(double value)
{
    // The integer cast matters for the text: QString::number of a double keeps six significant
    // digits, so 1234567 would reach the script as 1.23457e+06.
    return QString::number(qint64(std::round(value)));
}

QString optionalText(const std::optional<double>& value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

} // namespace

QString PageMetrics::description() const
{
    const QString rectText = rect ? QStringLiteral("(x: %1, y: %2, width: %3, height: %4)")
                                        .arg(rect->x)
                                        .arg(rect->y)
                                        .arg(rect->width)
                                        .arg(rect->height)
                                  : QStringLiteral("nil");
    // The first arg call fills %1 to %9 in one go. The second then finds %10 and %11 as the lowest
    // markers left, so a new field has to keep the numbering and this split in step.
    return QStringLiteral("PageMetrics(kind: \"%1\", dpr: %2, innerWidth: %3, innerHeight: %4, scrollTop: %5, "
                          "scrollHeight: %6, clientHeight: %7, rect: %8, scrollLeft: %9, scrollWidth: %10, "
                          "clientWidth: %11)")
        .arg(kind, QString::number(dpr), QString::number(innerWidth), QString::number(innerHeight),
             optionalText(scrollTop), optionalText(scrollHeight), optionalText(clientHeight), rectText,
             optionalText(scrollLeft))
        .arg(optionalText(scrollWidth), optionalText(clientWidth));
}

// --- Construction -------------------------------------------------------------------

std::unique_ptr<BrowserPageCapture> BrowserPageCapture::make(const WindowTarget& window, const UserDefaults& settings)
{
    return make(window, Environment(), settings);
}

std::unique_ptr<BrowserPageCapture> BrowserPageCapture::make(const WindowTarget& window, Environment environment,
                                                             const UserDefaults& settings)
{
    // The bundle ID alone decides whether the window can be captured. A null pointer is the answer
    // for an unsupported application, so callers must test the result before they use it.
    const std::optional<BrowserScripting::Family> family = BrowserScripting::family(window.bundleID);
    if (!family)
        return nullptr;
    // The constructor is private, which std::make_unique cannot reach, hence the plain new inside
    // the unique_ptr.
    return std::unique_ptr<BrowserPageCapture>(
        new BrowserPageCapture(window, *family, std::move(environment), settings));
}

// The environment parameter is moved from while m_environment is built, so the expander takes its
// runner from the member. That works only as long as m_environment is declared before m_expander
// in the class.
BrowserPageCapture::BrowserPageCapture(const WindowTarget& window, BrowserScripting::Family family,
                                       Environment environment, const UserDefaults& settings)
    : m_window(window),
      m_family(family),
      m_environment(std::move(environment)),
      m_settings(settings),
      m_expander(m_environment.pageScripts)
{
}

BrowserPageCapture::~BrowserPageCapture()
{
    // Covers an object that goes away while its panel still shows: the hot key would otherwise
    // stay registered. After a finished run this finds nothing left to do.
    closeHUD();
}

screen::ScreenSource& BrowserPageCapture::screens() const
{
    // Without one given, every grab says that nothing can be captured.
    static screen::NullScreenSource none(QStringLiteral("No screen was given to the page capture."));
    return m_environment.screens ? *m_environment.screens : none;
}

HotKeyCenter& BrowserPageCapture::hotKeyCenter() const
{
    return m_environment.hotKeys ? *m_environment.hotKeys : HotKeyCenter::shared();
}

QCoro::Task<void> BrowserPageCapture::sleep(std::chrono::milliseconds duration)
{
    if (m_environment.sleep) {
        co_await m_environment.sleep(duration);
        co_return;
    }
    // Only Cancel and Esc stop a capture, never a cancelled wait.
    co_await sleepFor(duration);
}

QCoro::Task<BrowserScripting::Result> BrowserPageCapture::script(QString name, BrowserScripting::Parameters parameters)
{
    // Name and parameters come in by value because the coroutine may still need them after the
    // caller's expression has ended. A failure comes back as a value here; each caller decides
    // whether it ends the run.
    const std::optional<QString> application = m_window.bundleID;
    const std::optional<qint64> process =
        m_window.processID ? std::optional<qint64>(*m_window.processID) : std::nullopt;
    if (m_environment.pageScripts) {
        BrowserScripting::Result result = co_await m_environment.pageScripts(name, application, parameters, process);
        co_return result;
    }
    BrowserScripting::Result result = co_await BrowserScripting::run(name, application, parameters, process);
    co_return result;
}

// --- Decoding and cutting ----------------------------------------------------------------

PageMetrics BrowserPageCapture::decodePageMetrics(const QString& output)
{
    // The kind, dpr and inner sizes are required, the scroll fields may be missing. A rectangle
    // may be missing or null too, but once present it needs its four numbers: a partial one
    // rejects the whole reply.
    try {
        const json document = parse(output);
        PageMetrics metrics;
        const auto kind = document.find("kind");
        if (kind == document.end() || !kind->is_string())
            throw std::runtime_error("kind");
        metrics.kind = QString::fromStdString(kind->get<std::string>());
        metrics.dpr = number(document, "dpr");
        metrics.innerWidth = number(document, "innerWidth");
        metrics.innerHeight = number(document, "innerHeight");
        metrics.scrollTop = optionalNumber(document, "scrollTop");
        metrics.scrollHeight = optionalNumber(document, "scrollHeight");
        metrics.clientHeight = optionalNumber(document, "clientHeight");
        metrics.scrollLeft = optionalNumber(document, "scrollLeft");
        metrics.scrollWidth = optionalNumber(document, "scrollWidth");
        metrics.clientWidth = optionalNumber(document, "clientWidth");
        if (const auto rect = document.find("rect"); rect != document.end() && !rect->is_null()) {
            if (!rect->is_object())
                throw std::runtime_error("rect");
            metrics.rect = PageMetrics::Rect{number(*rect, "x"), number(*rect, "y"), number(*rect, "width"),
                                             number(*rect, "height")};
        }
        return metrics;
    } catch (const std::exception&) {
        throw unexpectedReply(output);
    }
}

std::pair<double, double> BrowserPageCapture::decodeScrollReply(const QString& output, ScrollDirection direction)
{
    try {
        const json document = parse(output);
        // The pair is position first, extent second, for both directions; capturePage reads first
        // and second in that order. The fields of the other direction are not looked at, so they
        // may be missing.
        if (direction == ScrollDirection::horizontal)
            return {number(document, "scrollLeft"), number(document, "scrollWidth")};
        return {number(document, "scrollTop"), number(document, "scrollHeight")};
    } catch (const std::exception&) {
        throw unexpectedReply(output);
    }
}

std::optional<QImage> BrowserPageCapture::crop(const QImage& image, const QRect& rect)
{
    // QImage::copy would fill the area outside the image with transparent pixels, so a rectangle
    // that sticks out is refused instead. In a 100 × 100 image, a 20 wide rectangle at x 90 meets
    // it in only 10 columns, differs from the intersection and gives nothing.
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty() || inside != rect)
        return std::nullopt;
    QImage cut = image.copy(rect);
    if (cut.isNull())
        return std::nullopt;
    // This is the format of the composer's canvas. The conversion allocates a new image and can
    // fail, which is why the result is tested for null a second time.
    if (cut.format() != QImage::Format_ARGB32_Premultiplied)
        cut = cut.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (cut.isNull())
        return std::nullopt;
    return cut;
}

QRect BrowserPageCapture::pageRect(QSize grab, const PageMetrics& metrics, double factor,
                                   BrowserScripting::Family family)
{
    // Example: a 2000 × 1600 grab at factor 2 with an inner height of 700 gives top = 1600 - 1400
    // = 200. A page rectangle of 985 × 700 at the origin then becomes (0, 200, 1970 × 1400). In
    // the Firefox family an inner width of 800 would also give left = 2000 - 1600 = 400.
    if (!metrics.rect)
        return {};
    const double width = grab.width();
    const double height = grab.height();
    // The viewport sits at the bottom of the window, under the browser's
    // own bars; a sidebar of the Firefox family pushes it to the right.
    const double top = std::max(0.0, height - metrics.innerHeight * factor);
    const double left =
        family == BrowserScripting::Family::firefox ? std::max(0.0, width - metrics.innerWidth * factor) : 0.0;
    const QRectF page(left + metrics.rect->x * factor, top + metrics.rect->y * factor, metrics.rect->width * factor,
                      metrics.rect->height * factor);
    const QRectF whole(0, 0, width, height);
    // QRectF counts as valid only with a width and height above zero, so a collapsed page
    // rectangle ends here.
    if (!page.isValid())
        return {};
    // Rounds outwards, so that a fractional edge loses no page pixel, and then clips to the grab:
    // edges at 100.4 and 900.2 become 100 and 901. The clipping also keeps the result inside the
    // image, which crop() demands.
    const double x1 = std::max(std::floor(page.left()), 0.0);
    const double y1 = std::max(std::floor(page.top()), 0.0);
    const double x2 = std::min(std::ceil(page.right()), whole.right());
    const double y2 = std::min(std::ceil(page.bottom()), whole.bottom());
    if (x2 <= x1 || y2 <= y1)
        return {};
    return QRect(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
}

UserFacingError BrowserPageCapture::scriptingError(const BrowserScripting::Failure& failure)
{
    const QString title = QStringLiteral("Stillwick can't scroll this browser window");
    using Kind = BrowserScripting::Failure::Kind;
    // Two kinds carry a text of their own that is shown as it is; the other two get a fixed one.
    // The return after the switch covers a value that none of the cases names.
    switch (failure.kind) {
    case Kind::javaScriptDisabled:
    case Kind::failed:
        return UserFacingError(title, failure.text);
    case Kind::unsupportedApp:
        return UserFacingError(
            title, QStringLiteral("Scrolling capture of a window works with Firefox, Chrome, Edge and Brave."));
    case Kind::notAuthorized:
        return UserFacingError(title, BrowserPageExpander::notAuthorizedAdvice());
    }
    return UserFacingError(title, failure.text);
}

// --- The window and its panel ----------------------------------------------------------

void BrowserPageCapture::raiseWindow()
{
    // Nothing is reported either way.
    if (m_environment.raise)
        m_environment.raise(m_window);
}

void BrowserPageCapture::showHUD()
{
    // The button and the hot key hold callbacks that may outlive this object. The guarded pointer
    // turns null when it is destroyed, and a late press then does nothing.
    QPointer<BrowserPageCapture> self(this);
    auto* hud = new BrowserPageCaptureHUD(m_status, [self] {
        if (self)
            self->cancel();
    });
    // The size has to be settled before the move, because placement() works from it.
    hud->adjustSize();
    hud->move(BrowserPageCaptureHUD::placement(windowFrameOnScreen(), hud->size()));
    hud->show();
    hud->raise();
    m_panel = hud;
    // The token is kept because closeHUD needs it to give the key back. Esc and the button both
    // end in cancel(), which only sets a flag; capturePage looks at that flag between its waits.
    m_cancelHotKey = hotKeyCenter().registerHotKey(escapeKeyCode, 0, [self] {
        if (self)
            self->cancel();
    });
}

void BrowserPageCapture::closeHUD()
{
    // May be called repeatedly or without a panel: the token and the pointer are cleared after
    // use, so cleanUp and the destructor can both call it.
    if (m_cancelHotKey)
        hotKeyCenter().unregister(*m_cancelHotKey);
    m_cancelHotKey.reset();
    if (m_panel) {
        // The panel vanishes at once but is deleted only when the event loop gets to it, so a call
        // from one of its own handlers does not destroy it under that handler.
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
}

// --- The run -------------------------------------------------------------------------------

struct BrowserPageCapture::Run {
    // Read from the settings once per run. The choice of scripts, the decoding, the seam and the
    // composing follow this copy, so changing the setting midway cannot mix the two directions.
    ScrollDirection direction = ScrollDirection::vertical;
    // Remembers whether the expand script was used, so that the matching restore is run even if
    // the setting changes in the meantime.
    bool expansionEnabled = false;
    PageMetrics metrics;
    screen::ContentFilter filter;
    screen::StreamConfiguration configuration;
    // Grab pixels per point of the window, and per CSS pixel.
    double windowScale = 1;
    double pageScale = 1;

    bool vertical() const { return direction == ScrollDirection::vertical; }
    // Empty when the inspect script reported no size along the direction; capturePage then takes a
    // single grab.
    std::optional<double> clientSize() const { return vertical() ? metrics.clientHeight : metrics.clientWidth; }
};

// Raises the window, optionally lets the expander enlarge scroll boxes, asks the page for its
// metrics and then shows the panel while capturePage scrolls and grabs. Once the panel is up,
// success, cancellation and failure alike pass through cleanUp before the result or the exception
// leaves. The waits give the window and the page time to change before the next step relies on
// them.
QCoro::Task<BrowserPageCapture::Result> BrowserPageCapture::run()
{
    Run run;
    raiseWindow();
    co_await sleep(std::chrono::milliseconds(350));

    run.expansionEnabled = BrowserPageExpander::isEnabled(m_settings);
    if (run.expansionEnabled) {
        const std::optional<QString> application = m_window.bundleID;
        const std::optional<qint64> process =
            m_window.processID ? std::optional<qint64>(*m_window.processID) : std::nullopt;
        const BrowserPageExpander::Outcome outcome = co_await m_expander.expand(application, process);
        if (const auto* failure = std::get_if<BrowserScripting::Failure>(&outcome))
            throw scriptingError(*failure);
        // The expander reports how many boxes it changed. With none changed the layout is as it
        // was, and the wait is skipped.
        if (std::get<qint64>(outcome) > 0)
            co_await sleep(std::chrono::milliseconds(300));
    }

    run.direction = currentScrollDirection(m_settings);
    const QString inspect = run.vertical() ? QStringLiteral("page-inspect") : QStringLiteral("page-inspect-horizontal");
    const BrowserScripting::Parameters none;
    const BrowserScripting::Result inspected = co_await script(inspect, none);
    // C++ does not allow co_await inside a catch block. The exception is therefore stored here,
    // the awaiting restore runs after the handler, and the exception is thrown on from there. The
    // same variable serves capturePage's failure below.
    std::exception_ptr failure;
    try {
        if (const auto* scriptFailure = std::get_if<BrowserScripting::Failure>(&inspected))
            throw scriptingError(*scriptFailure);
        run.metrics = decodePageMetrics(std::get<QString>(inspected));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing has been scrolled and no panel is open at this point, so undoing the expansion
        // is all that is needed.
        if (run.expansionEnabled) {
            const std::optional<QString> application = m_window.bundleID;
            const std::optional<qint64> process =
                m_window.processID ? std::optional<qint64>(*m_window.processID) : std::nullopt;
            co_await m_expander.restore(application, process);
        }
        std::rethrow_exception(failure);
    }
    qCInfo(log::BrowserPageCapture, "Page: %s", qUtf8Printable(run.metrics.description()));

    showHUD();
    Result result;
    try {
        result = co_await capturePage(run);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must stay ahead of the rethrow, or a failed capture would leave the page scrolled and the
    // panel and its hot key in place.
    co_await cleanUp(run);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<void> BrowserPageCapture::cleanUp(const Run& run)
{
    // Comes first so that Esc is released before the scripts below are waited for.
    closeHUD();
    auto initial = [](const std::optional<double>& position) { return wholePixels(position.value_or(0)); };
    BrowserScripting::Parameters restore;
    // Only the axis this run moved gets a number, the other is passed as null. A vertical run that
    // began at 120.5 sends TOP 121 and LEFT null; a position that was not reported counts as 0.
    restore.insert(QStringLiteral("TOP"), run.vertical() ? initial(run.metrics.scrollTop) : QStringLiteral("null"));
    restore.insert(QStringLiteral("LEFT"), run.vertical() ? QStringLiteral("null") : initial(run.metrics.scrollLeft));
    const QString name = QStringLiteral("page-restore");
    // The reply is not examined, so a failed restore script does not replace the result or the
    // error of the capture itself.
    co_await script(name, restore);
    if (run.expansionEnabled) {
        const std::optional<QString> application = m_window.bundleID;
        const std::optional<qint64> process =
            m_window.processID ? std::optional<qint64>(*m_window.processID) : std::nullopt;
        co_await m_expander.restore(application, process);
    }
}

QCoro::Task<QImage> BrowserPageCapture::grab(Run& run)
{
    QImage image = co_await screens().captureImage(run.filter, run.configuration);
    co_return image;
}

QCoro::Task<std::pair<double, double>> BrowserPageCapture::scrollTo(Run& run, double target)
{
    const QString name = run.vertical() ? QStringLiteral("page-scroll-to") : QStringLiteral("page-scroll-left");
    BrowserScripting::Parameters parameters;
    parameters.insert(run.vertical() ? QStringLiteral("TOP") : QStringLiteral("LEFT"), wholePixels(target));
    const BrowserScripting::Result reply = co_await script(name, parameters);
    if (const auto* failure = std::get_if<BrowserScripting::Failure>(&reply))
        throw scriptingError(*failure);
    // This is where the page says it is, not the target: near its end a page stops short. Frames
    // are placed by this position, so going by the target would shift them.
    co_return decodeScrollReply(std::get<QString>(reply), run.direction);
}

QCoro::Task<BrowserPageCapture::Result> BrowserPageCapture::capturePage(Run& run)
{
    const screen::ShareableContent content = co_await screens().shareableContent(false, false);
    // Looks the window up again by its ID, since it may have been closed while the scripts ran.
    const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                     [&](const screen::ShareableWindow& w) { return w.windowID == m_window.windowID; });
    if (window == content.windows.end())
        throw CaptureError::windowUnavailable();
    run.filter = screen::ContentFilter::desktopIndependentWindow(*window);
    run.windowScale = run.filter.pointPixelScale();
    const QSize size = ScreenshotService::pixelSize(run.filter.contentRect(), run.windowScale);
    run.configuration.width = size.width();
    run.configuration.height = size.height();
    // pageRect measures from the right and bottom edges of the grab and takes them for the
    // window's edges. A shadow around the window would shift the cut.
    run.configuration.ignoreShadowsSingleWindow = true;

    const PageMetrics& metrics = run.metrics;
    if (metrics.kind == QLatin1String("none") || !run.clientSize()) {
        // One grab of what shows: there is nothing to scroll.
        const QImage grabbed = co_await grab(run);
        const QRect page = pageRect(grabbed.size(), metrics, metrics.dpr, m_family);
        // If the page cannot be located, the whole window is still a usable picture, so it is
        // returned instead. The scrolling path below throws in that case, because uncut frames
        // cannot be joined.
        std::optional<QImage> image = page.isEmpty() ? std::nullopt : crop(grabbed, page);
        co_return Result{image ? *image : grabbed, run.windowScale};
    }

    const QScreen* screen = ScreenLookup::forRect(windowFrameOnScreen());
    const double backing = screen ? screen->devicePixelRatio() : run.windowScale;
    // Dividing dpr by the screen's own ratio leaves the page zoom, which is applied to the grab's
    // scale. With a grab scale of 2, a screen ratio of 2 and 150% zoom, dpr is 3 and the result is
    // 2 * 3 / 2 = 3 grab pixels per CSS pixel.
    run.pageScale = run.windowScale * metrics.dpr / backing;
    const double clientSize = *run.clientSize();

    std::vector<BrowserPageComposer::Frame> frames;
    if (!m_isCancelled) {
        // Lies below any first position from 0 up, so that the first frame is not mistaken for a
        // page that has stopped moving.
        double lastPosition = -1;
        std::pair<double, double> reply = co_await scrollTo(run, 0);
        double position = reply.first;
        double extent = reply.second;
        for (;;) {
            if (!frames.empty()) {
                // Runs again after each later scroll, but not before the first frame, which shows
                // the page as it was. Its reply is ignored: a failure here does not end the
                // capture.
                const QString hide = QStringLiteral("page-hide-fixed");
                const BrowserScripting::Parameters none;
                co_await script(hide, none);
                co_await sleep(std::chrono::milliseconds(450));
            } else {
                co_await sleep(std::chrono::milliseconds(300));
            }
            // The flag can only change while this coroutine is suspended, so it is tested after
            // the waits and before the next costly step.
            if (m_isCancelled)
                break;
            const QImage grabbed = co_await grab(run);
            const QRect page = pageRect(grabbed.size(), metrics, run.pageScale, m_family);
            std::optional<QImage> cut = page.isEmpty() ? std::nullopt : crop(grabbed, page);
            if (!cut)
                throw pageNotFound();
            // The browser draws the edge of its toolbar over the top rows of
            // the page. Those rows of a later frame lie over the frame before
            // it, which shows them as the page has them: without this they
            // would stay as a faint line at every step. Frames of a sideways
            // run lie beside each other, so every one of them needs its top
            // rows.
            const int seam = frames.empty() || !run.vertical()
                ? 0
                : std::min(int(std::lround(toolbarSeam * run.pageScale)), cut->height() / 4);
            // At a page scale of 2 the strip is 16 rows. The limit of a quarter of the height
            // keeps a very low frame from being cut away: one of 40 rows loses 10.
            if (seam > 0)
                *cut = cut->copy(0, seam, cut->width(), cut->height() - seam);
            // The position moves down by what was cut, converted back to CSS pixels (16 rows at
            // scale 2 are 8), so the remaining rows stay where they belong.
            frames.push_back(BrowserPageComposer::Frame{std::move(*cut), position + seam / run.pageScale});

            const double end = position + clientSize;
            // With position 850, client size 1000 and extent 4000 this is 1850 / 4000 = 0.4625. An
            // extent of 1 or less is not divided by, which keeps zero out of the division.
            m_status.setProgress(std::min(extent > 1 ? end / extent : end, 1.0));
            qCDebug(log::BrowserPageCapture, "Frame %ld at %f of %f", long(frames.size()), position, extent);
            // Ends at the bottom, with one pixel of slack for fractional sizes (3999.2 of 4000 is
            // enough), when the last scroll did not advance, or at the length limit. The limit is
            // in grab pixels: 40000 at scale 2 are 20000 CSS pixels. The extent is the newest
            // reported one, so a page that grows while scrolling is followed further.
            if (end >= extent - 1 || position <= lastPosition || end * run.pageScale >= maximumLength || m_isCancelled)
                break;
            lastPosition = position;
            // On from where the page really got to, by most of a screenful.
            const double target = std::round(position + 0.85 * clientSize);
            // From 0 with a client size of 1000 the target is 850. The 150 pixels of overlap are
            // what lets the seam rows be dropped without leaving a gap.
            reply = co_await scrollTo(run, target);
            position = reply.first;
            extent = reply.second;
        }
    }
    // Frames already taken are discarded: a cancelled run gives no partial image.
    if (m_isCancelled)
        co_return Result{std::nullopt, 0};

    const std::optional<QImage> image = run.vertical()
        ? BrowserPageComposer::composeVertical(frames, maximumLength, run.pageScale)
        : BrowserPageComposer::composeHorizontal(frames, maximumLength, run.pageScale);
    if (!image)
        throw CaptureError::encodingFailed();
    // The scale handed out is pixels per window point, not the page scale used for composing.
    co_return Result{*image, run.windowScale};
}

} // namespace stillwick
