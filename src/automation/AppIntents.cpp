// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/AppIntents.h"

#include "automation/AutomationError.h"
#include "capture/CaptureStore.h"
#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/BoundedFile.h"
#include "foundation/Error.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/imageio/ImageDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace stillwick {

namespace {

// Larger than any picture the decoder takes: a bigger file is no image we
// read, and is not read at all.
constexpr qint64 kMaximumImageFileSize = 512ll * 1024 * 1024;

// How a history entry is matched against the search text: its file name,
// application, window title and page address, one space between each.
QString searchableText(const Capture& capture)
{
    const CaptureContext& context = capture.context;
    return QStringList{QFileInfo(capture.fileURL.toLocalFile()).fileName(), context.sourceAppName.value_or(QString()),
                       context.windowTitle.value_or(QString()),
                       context.sourceURL ? context.sourceURL->toString(QUrl::FullyEncoded) : QString()}
        .join(QLatin1Char(' '));
}

// How many history entries are matched between two looks at whether the
// app is going: a look takes a lock, a match about a microsecond.
constexpr int kEntriesBetweenLooks = 1024;

// What Find Captures answers with: `hits`, then the entries of `history`
// whose searchable text holds `query`, each file once (told apart by its
// cleaned path) and only while it exists, at most `wanted`. Stops as soon as
// it has them, and with what it has when `leaving` is cancelled.
QStringList existingMatches(const QStringList& hits, const std::vector<Capture>& history, const QString& query,
                            int wanted, const std::function<bool(const QString&)>& exists,
                            const CancellationToken& leaving)
{
    QStringList kept;
    QSet<QString> seen;
    // Takes the path unless it was seen; false once enough are kept.
    const auto offer = [&](const QString& path) {
        const QString key = QDir::cleanPath(path);
        if (seen.contains(key))
            return true;
        seen.insert(key);
        if (exists(path))
            kept.append(path);
        return kept.size() < wanted;
    };
    for (const QString& hit : hits) {
        if (!offer(hit))
            return kept;
    }
    // An empty text is in every text, but finds nothing here.
    if (query.isEmpty())
        return kept;
    int sinceLook = 0;
    for (const Capture& capture : history) {
        if (++sinceLook == kEntriesBetweenLooks) {
            sinceLook = 0;
            if (leaving.isCancelled())
                return kept;
        }
        if (searchableText(capture).contains(query, Qt::CaseInsensitive) && !offer(capture.fileURL.toLocalFile()))
            return kept;
    }
    return kept;
}

} // namespace

AppIntents::AppIntents(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // Work still under way when the app quits ends early instead of holding
    // up the quit.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [leaving = m_leaving] { leaving.cancel(); });
}

AppIntents::~AppIntents()
{
    m_leaving.cancel();
}

void AppIntents::setCommands(Commands commands)
{
    m_commands = std::move(commands);
}

const AppIntents::Commands& AppIntents::commands() const
{
    if (!m_commands)
        throw AutomationError::notReady();
    return *m_commands;
}

QCoro::Task<QString> AppIntents::takeScreenshot(ScreenshotModeOption mode)
{
    const Commands held = commands();
    const std::optional<Capture> before = held.lastCapture();
    const std::optional<QUuid> beforeID = before ? std::optional<QUuid>(before->id) : std::nullopt;
    const auto failureNumber = [&held]() -> quint64 {
        const std::optional<CaptureFailure> failure = held.lastFailure ? held.lastFailure() : std::nullopt;
        return failure ? failure->number : 0;
    };
    const quint64 failuresBefore = failureNumber();
    switch (captureMode(mode)) {
    case StillwickCommand::CaptureMode::area:
    case StillwickCommand::CaptureMode::window: {
        const bool windowMode = captureMode(mode) == StillwickCommand::CaptureMode::window;
        QCoro::Task<void> capturing = held.captureArea(windowMode);
        co_await capturing;
        break;
    }
    case StillwickCommand::CaptureMode::fullscreen: {
        QCoro::Task<void> capturing = held.captureFullscreen();
        co_await capturing;
        break;
    }
    }
    // A cancelled selection, or a capture that did not start because another
    // one runs, leaves the last capture as it was; so does a failed one,
    // which reported its failure.
    const std::optional<Capture> after = held.lastCapture();
    if (!after || (beforeID && after->id == *beforeID)) {
        if (failureNumber() != failuresBefore)
            throw MessageError(held.lastFailure()->text);
        throw AutomationError::cancelled();
    }
    co_return after->fileURL.toLocalFile();
}

QCoro::Task<QString> AppIntents::captureText(TextFormatOption format)
{
    const Commands held = commands();
    // Copies: this object may be gone when the flow ends.
    const Services services = m_services;
    const qint64 before = services.clipboardChangeCount ? services.clipboardChangeCount() : 0;
    const TextFormat textFormatValue = textFormat(format);
    QCoro::Task<void> capturing = held.captureText(textFormatValue);
    co_await capturing;
    // The flow copies what it read; a cancelled selection or an area without
    // text leaves the clipboard alone.
    const qint64 after = services.clipboardChangeCount ? services.clipboardChangeCount() : 0;
    if (after != before && services.clipboardText) {
        if (const std::optional<QString> text = services.clipboardText())
            co_return *text;
    }
    throw AutomationError::noText();
}

QCoro::Task<QString> AppIntents::pickColor()
{
    const Commands held = commands();
    UserDefaults* const defaults = m_services.defaults;
    QCoro::Task<std::optional<SRGBColor>> picking = held.pickColor();
    const std::optional<SRGBColor> color = co_await picking;
    if (!color)
        throw AutomationError::cancelled();
    const ColorFormat colorFormat = defaults ? colorCopyFormat(*defaults) : ColorFormat::hex;
    co_return format(colorFormat, *color);
}

QCoro::Task<QStringList> AppIntents::findCaptures(QString query, int limit)
{
    const int wanted = std::clamp(limit, minimumLimit, maximumLimit);
    const Services services = m_services;
    const CancellationToken leaving = m_leaving;

    QStringList hits;
    if (services.search) {
        const QString text = query;
        QCoro::Task<QStringList> searching = services.search(text, wanted * 2);
        hits = co_await searching;
    }
    // The history as it is now; matched, and its files looked up, away from
    // the main thread: the history may be long, and a capture may sit on a
    // disk that is slow to answer.
    std::shared_ptr<const std::vector<Capture>> history =
        services.captures && !query.isEmpty() ? services.captures() : nullptr;
    if (!history)
        history = std::make_shared<const std::vector<Capture>>();
    const std::function<bool(const QString&)> exists = services.fileExists
        ? services.fileExists
        : std::function<bool(const QString&)>([](const QString& path) { return QFileInfo::exists(path); });
    auto matching = [hits, history, query, wanted, exists, leaving] {
        return existingMatches(hits, *history, query, wanted, exists, leaving);
    };
    QStringList kept = co_await runInBackground(std::move(matching));
    co_return kept;
}

QImage AppIntents::readImage(const QString& path)
{
    const BoundedFile::Contents file = BoundedFile::read(path, kMaximumImageFileSize);
    if (file.state != BoundedFile::Contents::State::read)
        return {};
    return ImageDecoder::decode(file.bytes);
}

QString AppIntents::redactedFileName(const QString& fileName)
{
    // Only the last extension goes; a name that is all extension (".png")
    // stays whole.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString ending = QStringLiteral(" (redacted).png");
    // A longer name could not be written: the stem loses whole characters
    // from its end until the name fits.
    const qsizetype room = AtomicFile::longestFileName - QFile::encodeName(ending).size();
    if (QFile::encodeName(stem).size() > room) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
        characters.toEnd();
        qsizetype end = stem.size();
        while (end > 0 && QFile::encodeName(stem.left(end)).size() > room)
            end = characters.toPreviousBoundary();
        stem.truncate(std::max<qsizetype>(end, 0));
    }
    return stem + ending;
}

QString AppIntents::redactionDialog(int hidden)
{
    if (hidden == 0)
        return QStringLiteral("Nothing sensitive found.");
    if (hidden == 1)
        return QStringLiteral("Hid 1 item.");
    return QStringLiteral("Hid %1 items.").arg(hidden);
}

QCoro::Task<AppIntents::Redacted> AppIntents::redactImage(QString path, RedactionStyleOption style,
                                                          CancellationToken callerLeft)
{
    const Services services = m_services;
    const ConcurrencyLimit redactions = m_redactions;
    QCoro::Task<ConcurrencyLimit::Slot> waiting = redactions.acquire();
    const ConcurrencyLimit::Slot turn = co_await waiting;
    // Callers that gave up would otherwise have every queued redaction run
    // and leave a copy in the memory-backed runtime folder.
    auto dropWhenCallerLeft = [&callerLeft, &path] {
        if (!callerLeft.isCancelled())
            return;
        qCInfo(log::Automation).noquote() << "A redaction of" << path << "was dropped: its caller left the bus";
        throw AutomationError::cancelled();
    };
    dropWhenCallerLeft();

    auto reading = [path] { return readImage(path); };
    const QImage image = co_await runInBackground(std::move(reading));
    if (image.isNull())
        throw AutomationError::unreadableImage();

    const RedactionStyle redactionStyleValue = redactionStyle(style);
    QCoro::Task<std::pair<QImage, int>> redacting = services.redact(image, redactionStyleValue);
    const std::pair<QImage, int> redacted = co_await redacting;
    dropWhenCallerLeft();

    const QString name = redactedFileName(QFileInfo(path).fileName());
    // A folder of its own that only this user may enter, so that no other
    // copy and no other user's file shares its name.
    const QString parent = services.temporaryFolder ? services.temporaryFolder() : Folders::temporary();
    const QString folder = parent + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const int made =
        Folders::makePath(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (made != 0) {
        throw MessageError(QStringLiteral("The folder “%1” couldn't be created: %2")
                               .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(made))));
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString output = folder + QLatin1Char('/') + name;
    const QImage covered = redacted.first;
    const QUrl outputURL = QUrl::fromLocalFile(output);
    const bool written = co_await CaptureStore::writeInBackground(covered, outputURL, ImageFormat::png);
    if (!written) {
        QDir(folder).removeRecursively();
        throw AutomationError::unreadableImage();
    }
    co_return Redacted{output, redactionDialog(redacted.second)};
}

void AppIntents::toggleRecording()
{
    const Commands& running = commands();
    if (running.stopRecording && running.stopRecording())
        return;
    if (running.startRecording)
        running.startRecording();
}

} // namespace stillwick
