// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationRecord.h"

#include <QDateTime>
#include <QList>
#include <QRectF>

#include <functional>
#include <optional>

namespace stillwick::ProjectManifest {

// "project.json" of a package, as read.
struct Manifest {
    qint64 version = 0;
    double pointScale = 1;
    std::optional<QRectF> crop;
    std::optional<double> captureModified; // seconds since 2001-01-01 00:00:00 UTC
    QList<AnnotationRecord> records;
};

// What a manifest may ask of the reader. Past these it is not one this
// program wrote, and reading stops building it.
struct Limits {
    qint64 records = 100000;
    qint64 points = 4000000; // in all records together
    qint64 rectsPerRecord = 16;
    qint64 textBytes = 16ll << 20; // UTF-8 bytes of every "text" together
    qint64 stringBytes = 16ll << 20; // any one string, key or value
    int depth = 64; // nesting of arrays and objects
};

// Reads the manifest as a stream, `read` filling a buffer each time it is
// called (the bytes it gave, 0 at the end, -1 on a failure). Nothing is
// kept of keys it does not know, and no document is built: what it holds
// is bounded by the limits, whatever the size of the file. `consumed` is
// told the bytes read so far after each buffer, and may throw to stop the
// reading (a cancellation).
//
// Throws ProjectFile::DecodingError for a manifest that is not valid
// project JSON (the first of: malformed, a required key missing, a value
// of the wrong type, in the order the keys were always checked), and
// ProjectFile::Failure unreadable("data") when the input fails or a string
// outgrows its limit, unreadable("annotations") for more records, points,
// rectangles or text than the limits allow. The records of a manifest whose
// version is above 1 are not checked: a newer program may write records
// this one does not know.
Manifest read(const std::function<qint64(char* buffer, qint64 capacity)>& read,
              const std::function<void(qint64 consumed)>& consumed, const Limits& limits = {});

} // namespace stillwick::ProjectManifest
