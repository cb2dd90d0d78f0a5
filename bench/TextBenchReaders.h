// SPDX-License-Identifier: GPL-3.0-or-later
// What the text-reading benches compare the app's reading with.
#pragma once

#include "platform/vision/VisionRequests.h"
#include "text/RedactionDetector.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QRect>
#include <QString>
#include <QStringList>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace stillwick::bench {

// The library's own page reader: Tesseract's layout and recogniser with page
// segmentation mode 6 (a single uniform block of text), on the area saved as
// a PNG file and read back, as `tesseract FILE stdout --psm 6` reads it.
class LibraryReader {
public:
    LibraryReader()
    {
        if (m_engine.Init(nullptr, "eng") != 0)
            std::fprintf(stderr, "the library's engine did not start\n");
        m_engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        // On this thread alone, as the command line with OMP_THREAD_LIMIT=1:
        // its OpenMP library may have been loaded before that could be set,
        // and its threads spin for seconds on a busy machine. Switching its
        // parallel regions off keeps it on this thread.
        using SetMaxActiveLevels = void (*)(int);
        if (const auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
            set(0);
    }

    QString read(const QImage& area)
    {
        // The area as the command line gets it: a PNG file, read by the
        // library's image reader (with the resolution the file states).
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        area.save(&buffer, "PNG");
        Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.constData()), std::size_t(png.size()));
        if (!pix)
            return {};
        m_engine.SetImage(pix);
        const std::unique_ptr<char[]> text(m_engine.GetUTF8Text());
        m_engine.Clear();
        pixDestroy(&pix);
        return QString::fromUtf8(text.get());
    }

private:
    tesseract::TessBaseAPI m_engine;
};

// What each of the sensitive-info check's two readings (lines laid out in
// blocks, lines found by their ink) holds on the lines that cross `box`
// (pixels of the image read), its pieces apart by " ¦ ".
inline QString checkReading(const QImage& image, const QRect& box)
{
    QStringList readings;
    for (const bool inBlocks : {true, false}) {
        vision::RecognizeTextRequest request;
        request.usesLanguageCorrection = false;
        request.findsColumns = inBlocks;
        vision::ImageRequestHandler(image).perform(&request, nullptr);
        QStringList pieces;
        for (const vision::RecognizedTextObservation& piece : request.results) {
            if (!piece.candidates.empty()
                && RedactionDetector::pixelBox(piece.boundingBox, image.size()).intersects(box))
                pieces << piece.candidates.front().string;
        }
        readings << (inBlocks ? QStringLiteral("in blocks: ") : QStringLiteral("by ink: "))
                + pieces.join(QStringLiteral(" \u00A6 "));
    }
    return readings.join(QStringLiteral("; "));
}

} // namespace stillwick::bench
