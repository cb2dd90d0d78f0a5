// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Capture.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;

namespace stillwick {

// One capture in the history window's grid, drawn by the grid for every card
// on screen: the thumbnail with the kind badge, the selection ring and the
// favourite star over it, then the name, the date, a line of where it came
// from, up to three tags and, while searching, the matched snippet. The
// texts it shows are worked out here as well.
class HistoryCard {
public:
    // What one card shows.
    struct Content {
        const Capture* capture = nullptr;
        bool isSelected = false;
        // The search snippet, hits between "[" and "]".
        std::optional<QString> snippet;
        // Null until it is decoded.
        QImage thumbnail;
    };

    // One piece of a highlighted snippet.
    struct Run {
        QString text;
        bool highlighted = false;
        bool operator==(const Run&) const = default;
    };

    static constexpr int thumbnailHeight = 140;
    static constexpr int spacing = 6;

    // The snippet's runs: the text in brackets highlighted, brackets left
    // out, line breaks as spaces, never an empty run.
    static std::vector<Run> highlightedSnippet(const QString& snippet);
    // Whether a card shows the snippet at all: only one with a hit in it.
    static bool showsSnippet(const std::optional<QString>& snippet);
    // The snippet's tooltip: the text without brackets, line breaks kept.
    static QString snippetToolTip(const QString& snippet);

    // The file name without its extension.
    static QString title(const Capture& capture);
    // The page's host, the app, the window title and the file's extension,
    // those that are there, joined by " · ".
    static QString detailLine(const Capture& capture);
    // The creation time in the user's locale, date abbreviated.
    static QString dateText(const QDateTime& createdAt);
    // The symbol over a recording's thumbnail; nothing for a screenshot.
    static std::optional<QString> badgeSymbol(const Capture& capture);
    // The first three tags, and how many more there are.
    static QStringList tagChips(const Capture& capture);
    static int moreTags(const Capture& capture);

    // The height of a card without snippet, with or without a row of tags.
    static int heightWithoutSnippet(bool tagged);
    // The card's height at `width`, with the snippet it shows (if any).
    static int height(const Capture& capture, const std::optional<QString>& snippet, int width);
    // Where the favourite star is, in a card drawn in `card`.
    static QRect favouriteRect(const QRect& card);
    // Where the snippet is, if the card shows one.
    static QRect snippetRect(const QRect& card, const Content& content);

    static void paint(QPainter& painter, const QRect& card, const Content& content, const QPalette& palette);

    static QFont nameFont();
    static QFont smallFont();
    static QFont tagFont();
    static QColor secondaryColor(const QPalette& palette);
    static QColor placeholderColor(const QPalette& palette);

private:
    static int textTop(const QRect& card);
};

} // namespace stillwick
