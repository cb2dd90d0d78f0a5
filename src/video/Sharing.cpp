// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/Sharing.h"

#include "foundation/Async.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/preferences/StoredSettings.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/workspace/FileApplications.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/ShareDestinationsMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <map>

namespace stillwick::Sharing {
namespace {

// Looks for sensitive content in a capture before it is shared, copied or saved, and carries the
// action out if the user agrees. The public functions pass straight to the run… coroutines:
// runCheck decodes a screenshot, runImageCheck detects and asks, and act follows the resulting
// Decision. Services carries the settings, the detector, the question and the callbacks. The order
// of the buttons ties alert, runAlert and decision together, so the three must change together.
struct KindWords {
    SensitiveKind kind;
    const char* one;
    const char* several;
};

// summary names the kinds in this order and skips a kind that has no row, so a new SensitiveKind
// needs one here.
constexpr std::array<KindWords, 7> kKindWords{{
    {SensitiveKind::apiKey, "key or token", "keys or tokens"},
    {SensitiveKind::card, "card number", "card numbers"},
    {SensitiveKind::email, "email address", "email addresses"},
    {SensitiveKind::phone, "phone number", "phone numbers"},
    {SensitiveKind::ipAddress, "IP address", "IP addresses"},
    {SensitiveKind::face, "face", "faces"},
    {SensitiveKind::custom, "match of your own", "matches of your own"},
}};

// Coroutines here copy what they need before their first suspension: the
// caller's arguments may be gone once it resumes elsewhere.
QCoro::Task<Decision> runImageCheck(const QImage& picture, const QString& action, const Services& services);

// Without settings the check counts as switched on.
bool checkIsOn(const Services& services)
{
    return !services.defaults || isCheckEnabled(*services.defaults);
}

QCoro::Task<Decision> runCheck(const Capture& capture, const QString& action, const Services& services)
{
    const Capture checked = capture;
    const QString actionName = action;
    const Services given = services;
    // Captures of other kinds, such as recordings, go ahead unchecked.
    if (!checkIsOn(given) || checked.kind != Capture::Kind::screenshot)
        co_return Decision::proceed;
    // Decoded off the main thread, as every picture from a file is.
    const QString path = checked.fileURL.toLocalFile();
    auto decode = [path] { return ImageDecoder::read(path); };
    QFuture<QImage> decoding = runInBackground(std::move(decode));
    const QImage image = co_await decoding;
    // A file that can't be decoded doesn't hold up the action.
    if (image.isNull())
        co_return Decision::proceed;
    co_return co_await runImageCheck(image, actionName, given);
}

QCoro::Task<Decision> runImageCheck(const QImage& picture, const QString& action, const Services& services)
{
    const QImage image = picture;
    const QString actionName = action;
    const Services given = services;
    // The setting is tested here again because checkImage comes in without passing through
    // runCheck.
    if (!checkIsOn(given) || image.isNull())
        co_return Decision::proceed;
    std::vector<RedactionDetector::Detection> detections;
    try {
        detections = co_await given.detect(image);
    } catch (const std::exception& error) {
        // The check never blocks sharing because of its own problems.
        qCInfo(log::Sharing).noquote() << "The check before sharing failed:" << error.what();
        co_return Decision::proceed;
    }
    if (detections.empty())
        co_return Decision::proceed;

    std::vector<SensitiveKind> kinds;
    kinds.reserve(detections.size());
    // One entry for each detection, repeats included, because summary counts them.
    for (const auto& detection : detections)
        kinds.push_back(detection.kind);
    // A caller may supply its own way of asking; otherwise the message box is used.
    const auto ask = given.ask ? given.ask : showAlert;
    const int pressed = co_await ask(alert(kinds, actionName));
    co_return decision(pressed);
}

// Goes on with the action, opens the review, or does nothing, as decided.
void act(Decision decided, const Capture& capture, const Services& services, const std::function<void()>& proceed)
{
    // proceed is called before act returns, if at all, which lets the callers pass lambdas that
    // capture their locals by reference.
    switch (decided) {
    case Decision::proceed:
        proceed();
        break;
    case Decision::review:
        // Without a review callback this choice ends like a cancel: the action isn't carried out.
        if (services.openForReview)
            services.openForReview(capture);
        break;
    case Decision::cancel:
        break;
    }
}

QCoro::Task<void> runShare(const Capture& capture, QWidget* view, const std::optional<QRect>& rect,
                           const Services& services)
{
    const Capture shared = capture;
    // The view may be destroyed while the check or its question is pending. The pointer then turns
    // null and the menu isn't shown.
    QPointer<QWidget> anchor(view);
    const std::optional<QRect> area = rect;
    const Services given = services;
    const Decision decided = co_await runCheck(shared, QStringLiteral("Share"), given);
    act(decided, shared, given, [&] {
        if (!anchor)
            return;
        // The area is in the view's own coordinates, and the menu opens at its lower left corner:
        // one at (10, 20), 80 wide and 24 high, gives (10, 43) before the mapping to the screen.
        const QRect at = area.value_or(anchor->rect());
        ShareDestinationsMenu::popup(shared.fileURL.toLocalFile(), anchor->mapToGlobal(at.bottomLeft()), anchor);
    });
}

QCoro::Task<void> runCopy(const Capture& capture, const std::function<void()>& onCopied, const Services& services)
{
    const Capture copied = capture;
    const std::function<void()> after = onCopied;
    const Services given = services;
    const Decision decided = co_await runCheck(copied, QStringLiteral("Copy"), given);
    act(decided, copied, given, [&] {
        if (given.copyCapture)
            given.copyCapture(copied);
        // Reached only when the decision was to proceed, so a caller's "Copied" notice doesn't
        // follow a cancel or a review.
        if (after)
            after();
    });
}

// Each way out shows one message, a reason or the success. Without a toast controller the copy is
// still made, just silently.
void saveCopy(const Capture& capture, ToastController* toasts)
{
    const auto toast = [toasts](const QString& title, const std::optional<QString>& detail, const QString& symbol,
                                const std::optional<ToastController::Action>& action = std::nullopt) {
        if (toasts)
            toasts->show(title, detail, symbol, action);
    };
    const std::optional<QString> folder = iCloudDriveFolder();
    if (!folder) {
        toast(QStringLiteral("iCloud Drive is off"),
              QStringLiteral("Turn it on in System Settings ▸ Apple Account ▸ iCloud."),
              QStringLiteral("icloud.slash"));
        return;
    }
    const auto failed = [&](const QString& reason) {
        toast(QStringLiteral("Couldn't save to iCloud Drive"), reason, QStringLiteral("exclamationmark.triangle.fill"));
    };
    // The folder may not exist on the first save, and QFile::copy doesn't create it.
    if (!Folders::ensure(*folder)) {
        failed(QStringLiteral("The folder couldn't be created."));
        return;
    }
    const QString source = capture.fileURL.toLocalFile();
    const QString destination = uniqueDestination(*folder, QFileInfo(source).fileName());
    QFile file(source);
    // QFile::copy refuses to overwrite, so if another file takes the name after uniqueDestination
    // looked, the save fails and that file is kept.
    if (!file.copy(destination)) {
        failed(file.errorString());
        return;
    }
    // Taken from the destination, because it may have gained a number: the message then says "Shot
    // 2.png", not "Shot.png".
    const QString name = QFileInfo(destination).fileName();
    qCInfo(log::Sharing).noquote() << "Saved" << name << "to iCloud Drive";
    toast(QStringLiteral("Saved to iCloud Drive"), QStringLiteral("Stillwick ▸ ") + name,
          QStringLiteral("icloud.and.arrow.up"),
          ToastController::Action{QStringLiteral("Show"), [destination] { revealInFinder(destination); }});
}

QCoro::Task<void> runSave(const Capture& capture, const Services& services)
{
    const Capture saved = capture;
    const Services given = services;
    const Decision decided = co_await runCheck(saved, QStringLiteral("Save"), given);
    act(decided, saved, given, [&] { saveCopy(saved, given.toasts); });
}

QCoro::Task<int> runAlert(const Alert& alert)
{
    const Alert shown = alert;
    // No parent: the check may run with no window of ours on screen.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString(), shown.message);
    // The box deletes itself when it closes, so nothing here has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(shown.informative);
    // One role for every button keeps them in the order given: the
    // platform's layout sorts buttons of different roles.
    std::vector<QPushButton*> buttons;
    for (const QString& title : shown.buttons)
        buttons.push_back(box->addButton(title, QMessageBox::ActionRole));
    if (!buttons.empty()) {
        // Return presses the first button and Escape the last. With the buttons from alert these
        // are the review and the cancel, so neither key shares the capture unreviewed.
        box->setDefaultButton(buttons.front());
        box->setEscapeButton(buttons.back());
    }
    Completion<int> answered;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [answered, buttons](QAbstractButton* clicked) {
        const auto it = std::find(buttons.begin(), buttons.end(), clicked);
        // The answer is the button's place in the list given, which is what decision expects.
        answered.resolve(it == buttons.end() ? -1 : int(it - buttons.begin()));
    });
    // Covers a box that goes away without a button being pressed, so the coroutine isn't left
    // waiting. After a click the answer is already given and this one changes nothing.
    QObject::connect(box, &QObject::destroyed, [answered] { answered.resolve(-1); });
    box->setWindowModality(Qt::ApplicationModal);
    // Shown without exec, so no nested event loop runs; the coroutine is suspended until the
    // answer comes.
    box->show();
    box->raise();
    box->activateWindow();
    co_return co_await answered;
}

} // namespace

// Only the address of `defaults` is kept, so the settings must outlive the services. The callbacks
// for review and copying are left for the caller to fill in.
Services defaultServices(const UserDefaults& defaults)
{
    Services services;
    services.defaults = &defaults;
    services.detect = RedactionDetector::scanWith(defaults);
    services.ask = showAlert;
    return services;
}

bool isCheckEnabled(const UserDefaults& defaults)
{
    return StoredSettings::checkBeforeSharing(defaults);
}

// Two e-mail addresses, a face and a card give "1 card number, 2 email addresses and 1 face", in
// the order of the table and not of the detections.
QString summary(const std::vector<SensitiveKind>& kinds)
{
    std::map<SensitiveKind, int> counts;
    for (const SensitiveKind kind : kinds)
        ++counts[kind];
    QStringList parts;
    for (const KindWords& words : kKindWords) {
        // A kind that wasn't found is looked up as zero and left out.
        const int count = counts[words.kind];
        if (count > 0)
            parts << QString::number(count) + QLatin1Char(' ')
                    + QString::fromUtf8(count == 1 ? words.one : words.several);
    }
    if (parts.isEmpty())
        return QStringLiteral("nothing sensitive");
    if (parts.size() == 1)
        return parts.front();
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// For "Copy" the second button reads "Copy Anyway" and the text ends in "or copy it as it is.".
// The places of the buttons carry the meaning: 0 reviews, 1 goes ahead, 2 cancels.
Alert alert(const std::vector<SensitiveKind>& kinds, const QString& action)
{
    return {QStringLiteral("This capture shows ") + summary(kinds),
            QStringLiteral("Review it and hide what shouldn't be shared, or ") + action.toLower()
                + QStringLiteral(" it as it is."),
            {QStringLiteral("Review and Redact"), action + QStringLiteral(" Anyway"), QStringLiteral("Cancel")}};
}

Decision decision(int pressedButton)
{
    switch (pressedButton) {
    case 0:
        return Decision::review;
    case 1:
        return Decision::proceed;
    // Takes in the Cancel button as well as the -1 of a box closed without a choice, so an unclear
    // answer never shares.
    default:
        return Decision::cancel;
    }
}

// A QCoro task starts running when it is called, so runCheck has made its copies before this
// returns and the arguments may be temporaries.
QCoro::Task<Decision> check(const Capture& capture, const QString& action, const Services& services)
{
    return runCheck(capture, action, services);
}

QCoro::Task<Decision> checkImage(const QImage& image, const QString& action, const Services& services)
{
    return runImageCheck(image, action, services);
}

QCoro::Task<void> share(const Capture& capture, QWidget* view, std::optional<QRect> rect, const Services& services)
{
    return runShare(capture, view, rect, services);
}

QCoro::Task<void> copy(const Capture& capture, std::function<void()> onCopied, const Services& services)
{
    return runCopy(capture, onCopied, services);
}

QCoro::Task<void> saveToICloudDrive(const Capture& capture, const Services& services)
{
    return runSave(capture, services);
}

std::optional<QString> iCloudDriveFolder()
{
    const QString drive = Folders::home() + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    // The drive's own folder tells whether iCloud Drive is on. The subfolder isn't tested, as
    // saveCopy creates it when needed.
    if (!QFileInfo::exists(drive))
        return std::nullopt;
    return drive + QStringLiteral("/Stillwick");
}

// Counts up from 2 until a name is free: with "Shot.png" and "Shot 2.png" taken, it gives "Shot
// 3.png".
QString uniqueDestination(const QString& folder, const QString& name)
{
    const QDir directory(folder);
    const QString candidate = directory.filePath(name);
    if (!QFileInfo::exists(candidate))
        return candidate;
    const QFileInfo info(candidate);
    // Only the last suffix is split off, so "a.b.png" becomes "a.b 2.png".
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    for (int n = 2;; ++n) {
        // A name without an extension gets none, rather than a trailing dot.
        const QString numbered = base + QLatin1Char(' ') + QString::number(n)
            + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        const QString path = directory.filePath(numbered);
        if (!QFileInfo::exists(path))
            return path;
    }
}

void revealInFinder(const QString& path)
{
    workspace::revealFile(path);
}

// Gives the index of the pressed button, or -1 when the box closed without one.
QCoro::Task<int> showAlert(const Alert& alert)
{
    return runAlert(alert);
}

} // namespace stillwick::Sharing
