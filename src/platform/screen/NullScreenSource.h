// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ScreenSource.h"

namespace stillwick::screen {

// The screen of a session this build cannot capture. It can do nothing, and
// every call that would read the screen fails with the reason, so that the
// user reads why instead of getting an empty capture.
class NullScreenSource final : public ScreenSource {
public:
    explicit NullScreenSource(QString reason);

    // The sentence every failure carries.
    const QString& reason() const { return m_reason; }

    ScreenSourceCapabilities capabilities() const override { return {}; }
    QCoro::Task<ShareableContent> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly) override;
    QCoro::Task<QImage> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    // A stream whose start fails with the reason.
    std::unique_ptr<ScreenStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                             ScreenStream::Handlers handlers) override;
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override { return {}; }
    std::optional<std::uint32_t> displayID(const QScreen*) override { return std::nullopt; }

private:
    QString m_reason;
};

} // namespace stillwick::screen
