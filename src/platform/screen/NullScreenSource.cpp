// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/NullScreenSource.h"

namespace stillwick::screen {

// Answers requests for content, images or a started stream with a ScreenSourceError carrying the
// stored reason. The source passes that reason on to its streams, which fail only at `start`.
NullScreenSource::NullScreenSource(QString reason) : m_reason(std::move(reason)) {}

QCoro::Task<ShareableContent> NullScreenSource::shareableContent(bool, bool)
{
    throw ScreenSourceError(ScreenSourceError::Kind::unavailable, m_reason);
    // Never reached, but it makes this function a coroutine: the exception is kept in the task and
    // rethrown when the caller awaits it.
    co_return {};
}

QCoro::Task<QImage> NullScreenSource::captureImage(const ContentFilter&, const StreamConfiguration&)
{
    throw ScreenSourceError(ScreenSourceError::Kind::unavailable, m_reason);
    co_return {};
}

namespace {

class NullScreenStream final : public ScreenStream {
public:
    explicit NullScreenStream(QString reason) : m_reason(std::move(reason)) {}
    // No coroutine here, so this throws straight to the caller.
    void start(Clock::time_point) override { throw ScreenSourceError(ScreenSourceError::Kind::unavailable, m_reason); }
    void stop() override {}
    int droppedFrames() const override { return 0; }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<ScreenStream> NullScreenSource::makeStream(const ContentFilter&, const StreamConfiguration&,
                                                           ScreenStream::Handlers)
{
    // The stream holds its own copy of the reason; the handlers are dropped and never called.
    return std::make_unique<NullScreenStream>(m_reason);
}

} // namespace stillwick::screen
