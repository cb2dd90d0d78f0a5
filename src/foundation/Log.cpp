// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Log.h"

namespace stillwick::log {
// Defines the category functions that the header declares, and a helper that reports a missing
// feature through one of them. Each function returns its own category object, which qCInfo and its
// siblings ask whether the level is enabled before they format anything. QtInfoMsg sets the
// default threshold: info, warnings and critical messages pass, while debug lines stay off until a
// logging rule enables them. A new component needs both its declaration in the header and its
// definition here, or its uses fail to link.
Q_LOGGING_CATEGORY(App, "local.stillwick.Stillwick.App", QtInfoMsg)
Q_LOGGING_CATEGORY(Automation, "local.stillwick.Stillwick.Automation", QtInfoMsg)
Q_LOGGING_CATEGORY(BrowserBridge, "local.stillwick.Stillwick.BrowserBridge", QtInfoMsg)
Q_LOGGING_CATEGORY(BrowserPageInfo, "local.stillwick.Stillwick.BrowserPageInfo", QtInfoMsg)
Q_LOGGING_CATEGORY(BrowserPageCapture, "local.stillwick.Stillwick.BrowserPageCapture", QtInfoMsg)
Q_LOGGING_CATEGORY(BrowserPageExpander, "local.stillwick.Stillwick.BrowserPageExpander", QtInfoMsg)
Q_LOGGING_CATEGORY(BrowserScripting, "local.stillwick.Stillwick.BrowserScripting", QtInfoMsg)
Q_LOGGING_CATEGORY(Capture, "local.stillwick.Stillwick.Capture", QtInfoMsg)
Q_LOGGING_CATEGORY(Defaults, "local.stillwick.Stillwick.Defaults", QtInfoMsg)
Q_LOGGING_CATEGORY(Editor, "local.stillwick.Stillwick.Editor", QtInfoMsg)
Q_LOGGING_CATEGORY(Focus, "local.stillwick.Stillwick.Focus", QtInfoMsg)
Q_LOGGING_CATEGORY(Guide, "local.stillwick.Stillwick.Guide", QtInfoMsg)
Q_LOGGING_CATEGORY(History, "local.stillwick.Stillwick.History", QtInfoMsg)
Q_LOGGING_CATEGORY(HistoryIndexer, "local.stillwick.Stillwick.HistoryIndexer", QtInfoMsg)
Q_LOGGING_CATEGORY(HotKeys, "local.stillwick.Stillwick.HotKeys", QtInfoMsg)
Q_LOGGING_CATEGORY(Intelligence, "local.stillwick.Stillwick.Intelligence", QtInfoMsg)
Q_LOGGING_CATEGORY(Recording, "local.stillwick.Stillwick.Recording", QtInfoMsg)
Q_LOGGING_CATEGORY(ScrollingCapture, "local.stillwick.Stillwick.ScrollingCapture", QtInfoMsg)
Q_LOGGING_CATEGORY(SearchIndex, "local.stillwick.Stillwick.SearchIndex", QtInfoMsg)
Q_LOGGING_CATEGORY(Sharing, "local.stillwick.Stillwick.Sharing", QtInfoMsg)
Q_LOGGING_CATEGORY(Updates, "local.stillwick.Stillwick.Updates", QtInfoMsg)
Q_LOGGING_CATEGORY(VideoWindow, "local.stillwick.Stillwick.VideoWindow", QtInfoMsg)
Q_LOGGING_CATEGORY(Vision, "local.stillwick.Stillwick.Vision", QtInfoMsg)
Q_LOGGING_CATEGORY(Webcam, "local.stillwick.Stillwick.Webcam", QtInfoMsg)
Q_LOGGING_CATEGORY(YouTube, "local.stillwick.Stillwick.YouTube", QtInfoMsg)

void notAvailable(const char* feature)
{
    // Without noquote() the stream would put the text in quotation marks. The name is read as
    // Latin-1, so UTF-8 bytes beyond ASCII would come out garbled.
    qCInfo(Capture).noquote() << QStringLiteral("%1 is not available in this build").arg(QLatin1String(feature));
}
} // namespace stillwick::log
