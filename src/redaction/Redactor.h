// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationDocument.h"
#include "annotation/RedactionDetection.h"
#include "foundation/preferences/SettingsEnums.h"
#include "text/RedactionDetector.h"

#include <QImage>
#include <QList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace stillwick {

// Hides everything the sensitive-info scan finds in an image, without
// asking: the covers are the ones the editor's Hide tool draws, so a
// redacted copy looks like one hidden by hand in the same style.
namespace Redactor {

// The renderer could not make the redacted picture.
struct Failure : std::exception {
    enum class Kind { renderFailed };
    Kind kind = Kind::renderFailed;
    const char* what() const noexcept override { return "The redacted image couldn't be drawn."; }
};

using Detect = RedactionDetector::Scan;

// The image with a cover over every finding, and how many it covered. With
// nothing found, the very image given (not a copy). A scan that fails throws
// its error: never an unredacted image in its place.
QCoro::Task<std::pair<QImage, int>> redact(QImage image, RedactionStyle style, Detect detect);

} // namespace Redactor

// What the editor's review offers, in the form the document keeps: the scan
// of the detector, each finding with its kind's raw name.
QList<RedactionDetection> reviewSuggestions(const std::vector<RedactionDetector::Detection>& detections);
AnnotationDocument::RedactionScan reviewScan(Redactor::Detect detect);

} // namespace stillwick
