// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "platform/vision/LineNetwork.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// Text and barcode recognition, shaped like the requests and observations the
// text code reads: a handler made for one image performs a text request and a
// barcode request in one call, and each request then holds its observations.
//
// Every box is normalised to the image that was read: x and y from 0 to 1,
// origin at the bottom-left corner, y growing upwards.
namespace stillwick::vision {

class VisionError : public Error {
public:
    explicit VisionError(QString text) : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

struct RecognizedText {
    QString string;
    float confidence = 0; // 0…1
    // The box of each UTF-16 position of `string` (an empty box where the
    // recogniser drew none, such as the spaces between words); empty when
    // the candidate has no character boxes at all.
    std::vector<QRectF> characterBoxes;
    // What the recogniser saw at each UTF-16 position of `string` (nothing
    // kept for the spaces between words); empty when it kept no choices for
    // some character, as the library's own reader keeps none.
    std::vector<CharacterChoices> characterChoices{};

    // The box of the characters from `start` up to `end` (UTF-16 positions):
    // the union of their boxes. Nothing when the range lies outside the
    // string or none of its characters has a box.
    std::optional<QRectF> boundingBox(qsizetype start, qsizetype end) const;
};

// One piece of a text line: words that follow each other without a wide gap.
struct RecognizedTextObservation {
    QRectF boundingBox;
    std::vector<RecognizedText> candidates; // best first

    std::vector<RecognizedText> topCandidates(int count) const;
};

struct BarcodeObservation {
    QRectF boundingBox;
    QString symbology; // "QRCode", "EAN13", …
    std::optional<QString> payloadStringValue; // absent when the code holds no text
};

struct FaceObservation {
    QRectF boundingBox;
};

struct RecognizeTextRequest {
    // Off reads characters as they look, without the dictionary's help (code).
    bool usesLanguageCorrection = true;
    // Off finds lines by their ink, without telling blocks and columns
    // apart: every word for a fraction of the layout work, but not in the
    // order a reader expects (for searching and checking, not for copying).
    bool findsColumns = true;
    std::vector<RecognizedTextObservation> results;
};

struct DetectBarcodesRequest {
    std::vector<BarcodeObservation> results;
};

struct DetectFaceRectanglesRequest {
    std::vector<FaceObservation> results;
};

// Who waits for a reading. A user waits for a text capture, which reads on
// every core; the history's indexing and the check of each new capture read
// in the background on the calling thread alone, so that captures, the
// overlay and the editor come first, and a reading holds one band's memory
// at a time rather than one per core.
enum class Priority { userInitiated, background };

class ImageRequestHandler {
public:
    explicit ImageRequestHandler(QImage image, Priority priority = Priority::userInitiated);

    // Runs the given requests (any may be null) on the image, in parallel,
    // and fills their results. Synchronous; call it off the main thread.
    // Throws VisionError when the image is unusable or the recognition or
    // face engine cannot be started.
    void perform(RecognizeTextRequest* text, DetectBarcodesRequest* barcodes,
                 DetectFaceRectanglesRequest* faces = nullptr);

private:
    QImage m_image;
    Priority m_priority;
};

// Ends the recognition engines with a model that nobody uses, with the
// tables and buffers they hold, lets go of the face detector's search
// buffers, hands the memory freed back to the system and lets the pages of
// the recognition libraries go (they come back from the file cache when next
// used). What a screenshot's reading starts with stays: the engines that find
// lines, the line recogniser's packed weights and the memory of two grey
// copies of a screen (PlaneBuffers), costly to make again. Runs by itself
// once no handler has performed for a while.
void releaseIdleResources();

// Recognition engines with a model that exist now, lent out or idle.
int startedModelEngineCount();

} // namespace stillwick::vision
