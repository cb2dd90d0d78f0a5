// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>

namespace stillwick {

// One finding of the sensitive-info scan, as the document keeps it for the
// review: the scan itself lives with text recognition, which sits above this
// library and hands its findings down in this form.
struct RedactionDetection {
    QUuid id;
    QString kind; // the finding's kind by name ("email", "face", …)
    QRectF rect; // image pixels, origin top-left, integral, inside the image
    QString text; // what was read there; empty for faces

    friend bool operator==(const RedactionDetection& a, const RedactionDetection& b)
    {
        return a.id == b.id && a.kind == b.kind && a.rect.x() == b.rect.x() && a.rect.y() == b.rect.y()
            && a.rect.width() == b.rect.width() && a.rect.height() == b.rect.height() && a.text == b.text;
    }
};

} // namespace stillwick
