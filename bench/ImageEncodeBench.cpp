// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a 4K screenshot reaches PNG bytes: our strip-parallel encoder beside
// Qt's default PNG writer and libpng at level 6 with its default filters.
// Prints each encoder's median time and file size for one generated,
// screenshot-like 3840×2160 image, and how fast our file reads back: our
// strip reader beside Qt's reader. `ImageEncodeBench --save PATH` also writes
// the generated image, to look at.
#include "BenchMeasures.h"
#include "platform/imageio/PngDecoder.h"
#include "platform/imageio/PngEncoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QThread>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace stillwick;
using bench::medianMs;

namespace {

// sentence() and the code editor's token loop both pick from this list by index, so adding,
// removing or reordering a word changes the generated image and with it the measured sizes.
const QStringList words{
    QStringLiteral("capture"),    QStringLiteral("window"),     QStringLiteral("selection"), QStringLiteral("record"),
    QStringLiteral("history"),    QStringLiteral("annotation"), QStringLiteral("display"),   QStringLiteral("settings"),
    QStringLiteral("folder"),     QStringLiteral("the"),        QStringLiteral("of"),        QStringLiteral("and"),
    QStringLiteral("screenshot"), QStringLiteral("pixel"),      QStringLiteral("encode"),    QStringLiteral("quickly"),
    QStringLiteral("thumbnail"),  QStringLiteral("clipboard"),  QStringLiteral("shortcut"),  QStringLiteral("to"),
};

// Draws `count` words, repeats allowed, and takes one number from `random` for each. `count` must
// be at least 1, because the first word's first letter is then raised to upper case.
QString sentence(QRandomGenerator& random, int count)
{
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked << words[int(random.bounded(quint32(words.size())))];
    picked[0][0] = picked[0][0].toUpper();
    return picked.join(QLatin1Char(' '));
}

// Paints from back to front: shadow, body, title bar, lights, title. It leaves its own font, pen
// and brush set on the painter, so callers set theirs after this call, not before.
void drawWindow(QPainter& painter, const QRect& frame, const QColor& body, const QString& title, bool dark)
{
    // A soft shadow, as compositors draw them.
    for (int i = 12; i > 0; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 6));
        // Twelve faint layers, largest first, overlap so that the shadow darkens towards the
        // frame: just below it all twelve add up to about 25% black. The 6 pixel shift pushes the
        // shadow down; the outermost layer reaches 6 pixels above the frame and 18 below it.
        painter.drawRoundedRect(frame.adjusted(-i, -i + 6, i, i + 6), 12 + i, 12 + i);
    }
    // The shadow loop's NoPen still holds here, so the body, title bar and lights get no outline.
    painter.setBrush(body);
    painter.drawRoundedRect(frame, 12, 12);
    const QRect titleBar(frame.left(), frame.top(), frame.width(), 64);
    painter.setBrush(dark ? QColor(48, 50, 56) : QColor(232, 232, 236));
    painter.drawRoundedRect(titleBar, 12, 12);
    // Rounding the bar also rounds its lower corners. This square fill from 40 pixels down covers
    // them, so the bar meets the body in a straight edge.
    painter.fillRect(titleBar.adjusted(0, 40, 0, 0), dark ? QColor(48, 50, 56) : QColor(232, 232, 236));
    const QColor lights[3] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(lights[i]);
        painter.drawEllipse(QPoint(frame.left() + 32 + i * 36, frame.top() + 32), 11, 11);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels rather than points keeps the text the same height whatever resolution the
    // platform plugin reports.
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(dark ? QColor(220, 220, 225) : QColor(50, 50, 55));
    painter.drawText(titleBar, Qt::AlignCenter, title);
}

// A deterministic desktop: wallpaper, a top bar, a file browser with a list,
// a code editor, a document with a picture, and a dock.
QImage screenshotLikeImage()
{
    // The pixels start uninitialised; the wallpaper fill below covers every one. libpngLevel6()
    // and the comparisons in main() rely on this format.
    QImage image(3840, 2160, QImage::Format_RGB32);
    // The fixed seed gives the same sequence on each run. All the drawing below shares this
    // generator, so one more or one fewer draw changes everything random that comes after it.
    QRandomGenerator random(20260307);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient wallpaper(0, 0, 3840, 2160);
    wallpaper.setColorAt(0, QColor(38, 70, 120));
    wallpaper.setColorAt(0.6, QColor(110, 60, 140));
    wallpaper.setColorAt(1, QColor(230, 120, 90));
    painter.fillRect(image.rect(), wallpaper);

    // Top bar.
    painter.fillRect(QRect(0, 0, 3840, 56), QColor(24, 24, 28));
    // Where this font is not installed Qt substitutes another, so file sizes from two machines
    // compare fairly only if both have the same fonts.
    QFont barFont(QStringLiteral("DejaVu Sans"));
    barFont.setPixelSize(24);
    painter.setFont(barFont);
    painter.setPen(QColor(235, 235, 240));
    painter.drawText(QRect(24, 0, 800, 56), Qt::AlignVCenter,
                     QStringLiteral("Activities    Files    Edit    View    Go    Help"));
    painter.drawText(QRect(1620, 0, 600, 56), Qt::AlignCenter, QStringLiteral("Sat 7 Mar  09:05"));
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor(200, 200, 210));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRect(3500 + i * 52, 14, 28, 28), 6, 6);
    }

    // File browser with a sidebar and a list.
    const QRect files(120, 140, 1900, 1300);
    drawWindow(painter, files, QColor(255, 255, 255), QStringLiteral("Pictures — Stillwick"), false);
    // Starts under the 64 pixel title bar and, being 76 shorter than the window, stops 12 pixels
    // above its bottom edge, so the square fill does not paint over the rounded corner.
    painter.fillRect(QRect(files.left(), files.top() + 64, 420, files.height() - 76), QColor(244, 244, 247));
    QFont listFont(QStringLiteral("DejaVu Sans"));
    listFont.setPixelSize(24);
    painter.setFont(listFont);
    for (int i = 0; i < 18; ++i) {
        const int y = files.top() + 100 + i * 58;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 140, 220));
        painter.drawRoundedRect(QRect(files.left() + 32, y, 30, 30), 6, 6);
        painter.setPen(QColor(40, 40, 45));
        painter.drawText(QPoint(files.left() + 80, y + 24), sentence(random, 2));
    }
    for (int i = 0; i < 21; ++i) {
        const QRect row(files.left() + 420, files.top() + 90 + i * 56, files.width() - 420, 56);
        if (i % 2)
            painter.fillRect(row, QColor(246, 247, 250));
        if (i == 4)
            painter.fillRect(row, QColor(53, 132, 228));
        // Row 4 is drawn as the selected one: white text on the blue fill. Its index is even, so
        // it has no stripe underneath.
        painter.setPen(i == 4 ? Qt::white : QColor(30, 30, 35));
        // Numbers are padded to two digits, so row 4 reads 2026-03-05, and minutes and seconds run
        // from 00 to 59.
        painter.drawText(row.adjusted(32, 0, 0, 0), Qt::AlignVCenter,
                         QStringLiteral("Stillwick 2026-03-%1 at 09.%2.%3.png")
                             .arg(i + 1, 2, 10, QLatin1Char('0'))
                             .arg(int(random.bounded(60)), 2, 10, QLatin1Char('0'))
                             .arg(int(random.bounded(60)), 2, 10, QLatin1Char('0')));
        painter.setPen(i == 4 ? Qt::white : QColor(110, 110, 118));
        // The upper bound is exclusive: the first digit is 1 to 8 and the second 0 to 9, giving
        // 1.0 to 8.9 MB.
        painter.drawText(row.adjusted(1000, 0, 0, 0), Qt::AlignVCenter,
                         QStringLiteral("%1.%2 MB").arg(random.bounded(1, 9)).arg(random.bounded(10)));
        painter.drawText(row.adjusted(1220, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("PNG image"));
    }

    // Code editor, dark.
    const QRect editor(2120, 140, 1600, 1500);
    drawWindow(painter, editor, QColor(30, 31, 36), QStringLiteral("CaptureStore.cpp — Editor"), true);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(24);
    painter.setFont(mono);
    const QColor tokens[5] = {QColor(198, 120, 221), QColor(97, 175, 239), QColor(152, 195, 121), QColor(229, 192, 123),
                              QColor(171, 178, 191)};
    for (int line = 0; line < 44; ++line) {
        const int y = editor.top() + 110 + line * 31;
        painter.setPen(QColor(90, 95, 105));
        painter.drawText(QPoint(editor.left() + 24, y), QString::number(line + 1).rightJustified(3));
        // Indents by 0 to 3 steps of 58 pixels.
        int x = editor.left() + 110 + int(random.bounded(4)) * 58;
        const int count = int(random.bounded(1, 7));
        // The width test guards against longer words or more tokens. With the present list it does
        // not cut a line: the sixth word starts at 3304 at the furthest, and the limit is 3519. A
        // line that was cut would end without its semicolon.
        for (int t = 0; t < count && x < editor.right() - 200; ++t) {
            const QString word = words[int(random.bounded(quint32(words.size())))];
            painter.setPen(tokens[random.bounded(5)]);
            painter.drawText(QPoint(x, y), word + (t + 1 == count ? QStringLiteral(";") : QStringLiteral("(")));
            // The advance is reckoned from the character count, not measured: 15 pixels a
            // character, plus two characters for the punctuation and a gap. "the" moves x by 75.
            x += (word.size() + 2) * 15;
        }
    }

    // A document with paragraphs and a picture.
    const QRect document(700, 1180, 1500, 860);
    // This window overlaps both the file browser and the editor, so it has to be drawn after them
    // to lie on top.
    drawWindow(painter, document, QColor(252, 252, 250), QStringLiteral("Notes"), false);
    QRadialGradient sun(QPointF(document.left() + 340, document.top() + 300), 260);
    sun.setColorAt(0, QColor(255, 214, 120));
    sun.setColorAt(1, QColor(70, 130, 180));
    const QRect picture(document.left() + 60, document.top() + 110, 560, 380);
    painter.fillRect(picture, sun);
    painter.setBrush(QColor(40, 90, 60));
    painter.setPen(Qt::NoPen);
    QPainterPath hills;
    hills.moveTo(picture.bottomLeft());
    hills.cubicTo(picture.left() + 200, picture.top() + 180, picture.left() + 380, picture.bottom() - 40,
                  picture.right(), picture.top() + 220);
    hills.lineTo(picture.bottomRight());
    // Filling closes the path along the picture's bottom edge, so no line back to the start is
    // needed.
    painter.drawPath(hills);
    QFont text(QStringLiteral("DejaVu Serif"));
    text.setPixelSize(26);
    painter.setFont(text);
    painter.setPen(QColor(35, 35, 35));
    for (int line = 0; line < 22; ++line) {
        const int y = document.top() + 130 + line * 34;
        const int left = line < 12 ? picture.right() + 40 : document.left() + 60;
        painter.drawText(QPoint(left, y), sentence(random, line < 12 ? 6 : 11));
    }

    // Dock.
    const QRect dock(1320, 2050, 1200, 96);
    // The pen is still the one from the notes' text, so the dock and its icons get a thin dark
    // outline.
    painter.setBrush(QColor(255, 255, 255, 80));
    painter.drawRoundedRect(dock, 24, 24);
    for (int i = 0; i < 12; ++i) {
        // Gradient coordinates are the painter's, not the icon's, so the span repeats the icon's
        // own top and bottom, 12 and 84 below the dock's top.
        QLinearGradient icon(0, dock.top() + 12, 0, dock.top() + 84);
        const QColor base = QColor::fromHsv(i * 30, 170, 230);
        icon.setColorAt(0, base.lighter(130));
        icon.setColorAt(1, base.darker(120));
        painter.setBrush(icon);
        painter.drawRoundedRect(QRect(dock.left() + 24 + i * 98, dock.top() + 12, 72, 72), 16, 16);
    }
    // The painter outlives the return expression, so it has to let go of the image before the
    // image is handed back.
    painter.end();
    return image;
}

// Sets neither quality nor compression, so the writer's defaults are what gets measured. The bytes
// go to memory, which keeps disk speed out of the timing.
QByteArray qtDefault(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return data;
}

// libpng calls this with each piece of output. The I/O pointer is the QByteArray given to
// png_set_write_fn().
void appendToByteArray(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Memory needs no flushing, but a null callback would make libpng fall back on its stdio flush,
// which takes the I/O pointer for a FILE.
void noFlush(png_structp) {}

// libpng as most programs call it: level 6, default (adaptive) filters.
QByteArray libpngLevel6(const QImage& image)
{
    QByteArray data;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must come before the calls that write.
    // `png` and `info` are set earlier and not changed in between, so they are still valid to
    // destroy. A failed encode returns an empty array.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &data, appendToByteArray, noFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Format_RGB32 is B, G, R, X in memory on little-endian machines.
    png_set_bgr(png);
    // When writing, this makes libpng drop the fourth byte of each pixel, since the file is plain
    // RGB. The filler value itself plays no part.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    // Without interlacing one pass from top to bottom is enough. constScanLine() reads the rows
    // without detaching the shared image.
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    // Writes out the closing chunk; `data` is not a complete PNG before this.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return data;
}

// `name` is not owned; measure() is given string literals, which outlive the results.
struct Result {
    const char* name;
    double medianMs = 0;
    qsizetype bytes = 0;
};

// Calls `encode` once untimed and then `runs` times. `runs` must be at least 1, or there is no
// median to pick, and an odd count gives a true middle value: index 15 of 31, or 3 of 7.
Result measure(const char* name, int runs, const std::function<QByteArray()>& encode)
{
    Result result{name};
    result.bytes = encode().size(); // warm-up, and the size
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray data = encode();
        // Read while `data` is still alive, so freeing the bytes is not part of the time.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Compares sizes, not contents, and a mismatch is a warning: the result is still reported.
        if (data.size() != result.bytes)
            std::fprintf(stderr, "%s: the output changed between runs\n", name);
    }
    std::sort(times.begin(), times.end());
    result.medianMs = times[times.size() / 2];
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before the application object exists, because that is when Qt loads its
    // platform plugin. With "offscreen" the benchmark runs without a display; a value already set
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QImage image = screenshotLikeImage();
    const QStringList arguments = app.arguments();
    // A `--save` with no path after it is ignored.
    const qsizetype save = arguments.indexOf(QStringLiteral("--save"));
    if (save >= 0 && save + 1 < arguments.size())
        image.save(arguments[save + 1]);

    const QByteArray ours = PngEncoder::encode(image);
    // QImage comparison also looks at the format, and Qt's reader may choose another one, hence
    // the conversion. A failed decode gives a null image, which differs too and ends the run
    // before anything is timed.
    if (QImage::fromData(ours, "PNG").convertToFormat(QImage::Format_RGB32) != image) {
        std::fprintf(stderr, "Our PNG does not decode to the image\n");
        return 1;
    }

    // The comparisons below pick results by position: ours, Qt, libpng.
    const std::vector<Result> results{
        measure("ours (strips, level 3)", 31, [&] { return PngEncoder::encode(image); }),
        measure("Qt default writer", 7, [&] { return qtDefault(image); }),
        measure("libpng level 6", 7, [&] { return libpngLevel6(image); }),
    };

    std::printf("PNG encoding of a %dx%d screenshot-like image, %d cores\n", image.width(), image.height(),
                QThread::idealThreadCount());
    std::printf("%-24s %12s %14s\n", "encoder", "median ms", "size bytes");
    for (const Result& result : results)
        std::printf("%-24s %12.1f %14lld\n", result.name, result.medianMs, static_cast<long long>(result.bytes));
    const Result& mine = results[0];
    const Result& qt = results[1];
    const double speedup = qt.medianMs / mine.medianMs;
    // Positive means our file is larger: 10.5 MB against 10 MB gives +5.0.
    const double sizeChange = (double(mine.bytes) / double(qt.bytes) - 1.0) * 100.0;
    // Missing the target changes the printed verdict, not the exit status.
    std::printf("ours vs Qt's default: %.1fx faster, %+.1f%% size (target: at least 5x faster, at most +10%%): %s\n",
                speedup, sizeChange, speedup >= 5.0 && sizeChange <= 10.0 ? "met" : "NOT MET");
    std::printf("ours vs libpng level 6: %.1fx faster, %+.1f%% size\n", results[2].medianMs / mine.medianMs,
                (double(mine.bytes) / double(results[2].bytes) - 1.0) * 100.0);

    const qint64 anySize = qint64(image.width()) * image.height();
    // Compared without a conversion, so the strip reader has to return the generated image's own
    // format as well as its pixels.
    if (PngDecoder::decodeStrips(ours, anySize) != image) {
        std::fprintf(stderr, "Our PNG does not read back as the image on all cores\n");
        return 1;
    }
    const auto readStrips = [&] { PngDecoder::decodeStrips(ours, anySize); };
    const auto readWithQt = [&] { QImage::fromData(ours, "PNG"); };
    readStrips(); // warm-up
    readWithQt();
    const double stripsMs = medianMs(31, readStrips);
    const double qtMs = medianMs(7, readWithQt);
    // The last figure is Qt's time over ours, so above 1 means the strip reader is faster.
    std::printf("reading our file back: ours (strips) median %.1f ms, Qt's reader median %.1f ms (%.1fx)\n", stripsMs,
                qtMs, qtMs / stripsMs);
    return 0;
}
