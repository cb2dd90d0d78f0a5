// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextRecognizer.h"

#include "foundation/Async.h"
#include "foundation/LowPriorityThread.h"
#include "platform/vision/VisionRequests.h"
#include "text/TextFormat.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

using TextRecognizer::Result;
using TextRecognizer::TextLine;

// Lines of pieces: by midY from the top, a piece joining the newest line when
// it sits within half the smaller height of that line's first piece.
std::vector<std::vector<TextLine>> groupLines(const std::vector<TextLine>& pieces)
{
    std::vector<TextLine> sorted = pieces;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextLine& a, const TextLine& b) { return a.midY() > b.midY(); });
    std::vector<std::vector<TextLine>> lines;
    for (const TextLine& piece : sorted) {
        if (!lines.empty()) {
            const TextLine& first = lines.back().front();
            if (std::abs(first.midY() - piece.midY()) < 0.5 * std::min(first.box.height(), piece.box.height())) {
                lines.back().push_back(piece);
                continue;
            }
        }
        lines.push_back({piece});
    }
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const TextLine& a, const TextLine& b) { return a.box.x() < b.box.x(); });
    }
    return lines;
}

Result read(const QImage& image, bool languageCorrection, vision::Priority priority, bool findsColumns = true)
{
    vision::RecognizeTextRequest textRequest;
    textRequest.usesLanguageCorrection = languageCorrection;
    textRequest.findsColumns = findsColumns;
    vision::DetectBarcodesRequest barcodeRequest;
    vision::ImageRequestHandler handler(image, priority);
    handler.perform(&textRequest, &barcodeRequest);

    Result result;
    for (const auto& observation : textRequest.results) {
        const auto candidates = observation.topCandidates(1);
        if (candidates.empty())
            continue;
        result.pieces.push_back(
            {candidates.front().string, observation.boundingBox, candidates.front().characterBoxes});
    }
    for (const auto& observation : barcodeRequest.results) {
        if (!observation.payloadStringValue || observation.payloadStringValue->isEmpty())
            continue;
        if (!result.codes.contains(*observation.payloadStringValue))
            result.codes << *observation.payloadStringValue;
    }
    result.text = TextRecognizer::joinLines(result.pieces);
    return result;
}

} // namespace

namespace TextRecognizer {

Result recognizeNow(const QImage& image, bool languageCorrection)
{
    return read(image, languageCorrection, vision::Priority::userInitiated);
}

namespace {

// Coroutines here take no arguments by value, and read their references
// before the first suspension only: GCC 12 mishandles by-value copies.
QCoro::Task<Result> awaitRecognition(const QImage& image, bool languageCorrection)
{
    auto future =
        runCatchingInBackground([image, languageCorrection] { return recognizeNow(image, languageCorrection); });
    auto outcome = co_await future;
    co_return outcome.take();
}

} // namespace

QCoro::Task<Result> recognize(const QImage& image, bool languageCorrection)
{
    return awaitRecognition(image, languageCorrection);
}

QString joinLines(const std::vector<TextLine>& pieces)
{
    QStringList lines;
    for (const auto& line : groupLines(pieces)) {
        QStringList texts;
        for (const TextLine& piece : line)
            texts << piece.text;
        lines << texts.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The text of one tile: its lines, then its codes; nothing when it fails.
QString readTile(const QImage& crop)
{
    try {
        // Characters as they look, lines by their ink: the search finds as
        // many words this way, and names, paths and hashes come out as shown
        // rather than "corrected".
        const Result tile = read(crop, false, vision::Priority::background, false);
        QStringList parts;
        parts << tile.text << tile.codes;
        parts.removeAll(QString());
        return parts.join(QLatin1Char('\n'));
    } catch (...) {
        return {};
    }
}

QCoro::Task<QString> readTiles(const QImage& image)
{
    const QImage source = image;
    const std::vector<QRect> tiles = textTiles(source.width(), source.height());
    QStringList parts;
    for (const QRect& tile : tiles) {
        // Tiles are read one after another, in the background on the one
        // low-priority thread, so that the user's work comes first. A tile is
        // cut out there too: a copy of a display's worth of pixels would stop
        // the main thread. A screen is one tile, read as it is.
        QFuture<QString> future = runAtLowPriority([source, tile] {
            const QImage crop = tile == source.rect() ? source : source.copy(tile);
            return crop.isNull() ? QString() : readTile(crop);
        });
        const QString tileText = co_await future;
        if (!tileText.isEmpty())
            parts << tileText;
    }
    co_return parts.join(QLatin1Char('\n'));
}

} // namespace

QCoro::Task<QString> recognizeTiled(const QImage& image)
{
    return readTiles(image);
}

} // namespace TextRecognizer

std::optional<double> median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<QRect> textTiles(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    if (height <= 2 * width)
        return {QRect(0, 0, width, height)};
    const int tileHeight = width > 2000 ? width : 2000;
    const int step = (tileHeight * 9) / 10;
    std::vector<QRect> tiles;
    for (int y = 0;; y += step) {
        tiles.emplace_back(0, y, width, std::min(y + tileHeight, height) - y);
        if (y + tileHeight >= height)
            break;
    }
    return tiles;
}

namespace TextFormats {

std::vector<std::vector<TextRecognizer::TextLine>> rows(const std::vector<TextRecognizer::TextLine>& pieces)
{
    std::vector<TextRecognizer::TextLine> kept;
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(kept),
                 [](const TextRecognizer::TextLine& piece) { return !piece.text.isEmpty(); });
    return groupLines(kept);
}

double characterWidth(const std::vector<TextRecognizer::TextLine>& pieces)
{
    std::vector<double> widths;
    for (const auto& piece : pieces) {
        const int count = characterCount(piece.text);
        if (count > 1)
            widths.push_back(piece.box.width() / count);
    }
    const auto middle = median(std::move(widths));
    if (!middle)
        return 0.01;
    return std::max(*middle, 0.0001);
}

} // namespace TextFormats
} // namespace stillwick
