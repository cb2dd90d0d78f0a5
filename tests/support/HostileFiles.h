// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <zlib.h>

namespace stillwick::test {

// Files as a hostile program, or an unlucky day, hands them to the app.

// Appends `value` as four bytes, most significant first, as PNG stores it.
void appendBigEndian(QByteArray& out, quint32 value);
// Appends a PNG chunk: its length, type, body and CRC.
void appendPngChunk(QByteArray& png, const char* type, const QByteArray& body);

// Feeds `input` to the deflate `stream` with `flush` (Z_NO_FLUSH,
// Z_FULL_FLUSH, Z_FINISH) and appends what comes out to `out`.
void deflateAppending(z_stream& stream, const QByteArray& input, int flush, QByteArray& out);

// A PNG of a few dozen bytes whose header declares `width` × `height`
// RGBA pixels; its data holds a few rows at most.
QByteArray pngDeclaring(quint32 width, quint32 height);

// A real PNG of `width` × `height` black pixels, made a row at a time: the
// picture is never in memory, and the file is a few hundred KB even at
// 8192 × 8192.
QByteArray blackPng(int width, int height);

// A PNG of `width` × `height` RGBA pixels whose data is `runs` runs of
// deflate data joined at full flushes, as our encoder joins its strips, each
// run holding as many rows as the whole picture: a file of a few MB at
// 8192 × 8192. Its rows have a filter no reader knows, so no reader takes
// it; one that inflates the runs side by side before looking at them holds
// the picture once per run.
QByteArray overfullSegmentedPng(int width, int height, int runs);
// Rewrites the movie header ("mvhd") of the MPEG-4 movie at `path` to claim
// the longest length it can hold (about 50 days at a millisecond scale);
// its pictures stay as they were. False when the file has no such header.
bool claimEndlessMovie(const QString& path);

// A manifest record of a pen with `count` points spiralling out from
// (4000, 4000), written compactly.
QByteArray penRecord(qsizetype count);

// A project package at `path` with a white base image of `base` pixels
// and `manifest` as its project.json.
void writePackage(const QString& path, const QByteArray& manifest, QSize base = QSize(8, 8));

} // namespace stillwick::test
