// SPDX-License-Identifier: GPL-3.0-or-later
// Readings of one image shared between those who ask for it alike: once
// read, or while under way on as many threads, never read again; but a
// reading for the user never waits for a slower one in the background.
#include "platform/vision/SharedReadings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace stillwick::vision {
namespace {

SharedReadings::Observations saying(const char* text)
{
    RecognizedTextObservation observation;
    RecognizedText candidate;
    candidate.string = QString::fromUtf8(text);
    observation.candidates.push_back(candidate);
    return {observation};
}

std::string said(const SharedReadings::Observations& observations)
{
    return observations.empty() || observations.front().candidates.empty()
        ? std::string()
        : observations.front().candidates.front().string.toStdString();
}

// A gate a reading stays behind until it is opened (or, should nobody open
// it, a while has passed: a fault shows as a failure, not as a hang).
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

TEST(SharedReadings, AReadingOnMoreThreadsDoesNotWaitForOneUnderWayOnFewer)
{
    SharedReadings readings;
    const QByteArray key("capture");
    Gate slowMayEnd;
    std::promise<void> slowStarted;
    std::future<SharedReadings::Observations> slow = std::async(std::launch::async, [&] {
        return readings.read(key, 1, [&] {
            slowStarted.set_value();
            slowMayEnd.pass();
            return saying("background");
        });
    });
    slowStarted.get_future().wait();

    int fastReads = 0;
    const SharedReadings::Observations fast = readings.read(key, 8, [&] {
        ++fastReads;
        return saying("user");
    });
    slowMayEnd.open();
    EXPECT_EQ(said(fast), "user");
    EXPECT_EQ(fastReads, 1);
    EXPECT_EQ(said(slow.get()), "background");

    // Whoever asks next takes the user's reading, on any number of threads.
    for (const int threads : {1, 8}) {
        const SharedReadings::Observations again = readings.read(key, threads, [] { return saying("again"); });
        EXPECT_EQ(said(again), "user") << threads;
    }
}

TEST(SharedReadings, AReadingOnAsManyThreadsOrFewerWaitsForTheOneUnderWay)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        SharedReadings readings;
        const QByteArray key("capture");
        Gate firstMayEnd;
        std::promise<void> firstStarted;
        std::future<SharedReadings::Observations> first = std::async(std::launch::async, [&] {
            return readings.read(key, 4, [&] {
                firstStarted.set_value();
                firstMayEnd.pass();
                return saying("first");
            });
        });
        firstStarted.get_future().wait();
        std::future<SharedReadings::Observations> second = std::async(
            std::launch::async, [&] { return readings.read(key, threads, [] { return saying("second"); }); });
        firstMayEnd.open();
        EXPECT_EQ(said(second.get()), "first");
        EXPECT_EQ(said(first.get()), "first");
    }
}

TEST(SharedReadings, AFailedReadingIsNotKeptAndLeavesTheOneThatTookItsPlace)
{
    SharedReadings readings;
    const QByteArray key("capture");
    EXPECT_THROW(readings.read(key, 1, []() -> SharedReadings::Observations { throw VisionError(QString()); }),
                 VisionError);
    EXPECT_EQ(said(readings.read(key, 1, [] { return saying("read again"); })), "read again");

    // A slow reading that fails after a faster one took its place leaves
    // the faster one's result for those who ask next.
    Gate slowMayEnd;
    std::promise<void> slowStarted;
    readings.clear();
    std::future<void> slow = std::async(std::launch::async, [&] {
        EXPECT_THROW(readings.read(key, 1,
                                   [&]() -> SharedReadings::Observations {
                                       slowStarted.set_value();
                                       slowMayEnd.pass();
                                       throw VisionError(QString());
                                   }),
                     VisionError);
    });
    slowStarted.get_future().wait();
    EXPECT_EQ(said(readings.read(key, 8, [] { return saying("user"); })), "user");
    slowMayEnd.open();
    slow.get();
    EXPECT_EQ(said(readings.read(key, 1, [] { return saying("third"); })), "user");
}

} // namespace stillwick::vision
