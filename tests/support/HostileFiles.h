// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace stillwick::test {

// Files as a hostile program, or an unlucky day, hands them to the app.

// Appends `value` as four bytes, most significant first, as PNG stores it.
void appendBigEndian(QByteArray& out, quint32 value);
// Appends a PNG chunk: its length, type, body and CRC.
void appendPngChunk(QByteArray& png, const char* type, const QByteArray& body);

// A PNG of a few dozen bytes whose header declares `width` × `height`
// RGBA pixels; its data holds a few rows at most.
QByteArray pngDeclaring(quint32 width, quint32 height);

// A real PNG of `width` × `height` black pixels, made a row at a time: the
// picture is never in memory, and the file is a few hundred KB even at
// 8192 × 8192.
QByteArray blackPng(int width, int height);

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
