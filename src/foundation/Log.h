// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// One logging category per component, all under the application id, so that
// QT_LOGGING_RULES="local.stillwick.Stillwick.*=true" shows everything.
namespace stillwick::log {
Q_DECLARE_LOGGING_CATEGORY(App)
Q_DECLARE_LOGGING_CATEGORY(Automation)
Q_DECLARE_LOGGING_CATEGORY(BrowserBridge)
Q_DECLARE_LOGGING_CATEGORY(BrowserPageInfo)
Q_DECLARE_LOGGING_CATEGORY(BrowserPageCapture)
Q_DECLARE_LOGGING_CATEGORY(BrowserPageExpander)
Q_DECLARE_LOGGING_CATEGORY(BrowserScripting)
Q_DECLARE_LOGGING_CATEGORY(Capture)
Q_DECLARE_LOGGING_CATEGORY(Defaults)
Q_DECLARE_LOGGING_CATEGORY(Editor)
Q_DECLARE_LOGGING_CATEGORY(Focus)
Q_DECLARE_LOGGING_CATEGORY(Guide)
Q_DECLARE_LOGGING_CATEGORY(History)
Q_DECLARE_LOGGING_CATEGORY(HistoryIndexer)
Q_DECLARE_LOGGING_CATEGORY(HotKeys)
Q_DECLARE_LOGGING_CATEGORY(Intelligence)
Q_DECLARE_LOGGING_CATEGORY(Recording)
Q_DECLARE_LOGGING_CATEGORY(ScrollingCapture)
Q_DECLARE_LOGGING_CATEGORY(SearchIndex)
Q_DECLARE_LOGGING_CATEGORY(Sharing)
Q_DECLARE_LOGGING_CATEGORY(Updates)
Q_DECLARE_LOGGING_CATEGORY(VideoWindow)
Q_DECLARE_LOGGING_CATEGORY(Vision)
Q_DECLARE_LOGGING_CATEGORY(Webcam)
Q_DECLARE_LOGGING_CATEGORY(YouTube)

// Tells the capture log that `feature` is not in this build: the answer of
// a command whose flow is not there yet.
void notAvailable(const char* feature);
} // namespace stillwick::log
