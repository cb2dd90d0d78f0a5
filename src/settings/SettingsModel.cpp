// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsModel.h"

#include "capture/CaptureBlocklist.h"
#include "capture/CaptureDecoration.h"
#include "foundation/Async.h"
#include "foundation/Error.h"
#include "foundation/Folders.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "selection/SRGBColor.h"
#include "settings/BuildInfo.h"
#include "settings/FileChooser.h"
#include "shortcuts/GlobalShortcut.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <set>

namespace stillwick {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Seventeen significant digits are enough to tell any two different doubles apart, so two unequal
// settings never get the same text in decorationSignature(). The text is for comparing, not for
// showing: 0.1 becomes 0.10000000000000001.
QString numberText(double value)
{
    return QString::number(value, 'g', 17);
}

// White space at both ends, line breaks kept: what the naming field trims.
QString trimmedBlanks(const QString& text)
{
    // The half-open range [start, end) shrinks from both sides. For two spaces, "a b" and a tab,
    // start stops at 2 and end at 5, and mid(2, 3) gives "a b". Text made only of blanks moves
    // start up to end, the second loop never runs, and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QString SettingsModel::apiKeyAccount = QStringLiteral("Anthropic API Key");
// This name and the one below are the keys under which the secrets are written, read back and
// removed. With a changed text, a secret stored under the old name would no longer be found and
// the section would show as signed out.
const QString SettingsModel::youTubeSecretAccount = QStringLiteral("YouTube Client Secret");
const QString SettingsModel::youTubeTokenAccount = QStringLiteral("YouTube Refresh Token");
const QStringList SettingsModel::smartTagsModels{QStringLiteral("claude-haiku-4-5-20251001"),
                                                 QStringLiteral("claude-sonnet-5"), QStringLiteral("claude-opus-5")};

// Fills in fallbacks, takes a first copy of the state the views read, and then subscribes to the
// settings store, so that later writes from anywhere reach those copies. It does not look for a
// matching preset: the active one is set by refreshOnAppear(), by a decoration change, or by
// applying or saving a preset.
SettingsModel::SettingsModel(SettingsServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The settings store is a precondition, since the constructor itself already reads from it.
    // Most other services may be left empty, and the methods using them test for that first.
    Q_ASSERT(m_services.defaults);
    // The services given a fallback here can be called without a test later on; showSaveFolder(),
    // openShortcutsFolder() and chooseFile() depend on that. A service passed in by the caller is
    // kept as it is.
    if (!m_services.beep)
        m_services.beep = [] { QApplication::beep(); };
    if (!m_services.openFolder)
        m_services.openFolder = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_services.chooseFile)
        m_services.chooseFile = showFileChooser;

    // Without a service to ask, the toggle starts as off.
    m_launchAtLogin = m_services.isLaunchAtLoginEnabled && m_services.isLaunchAtLoginEnabled();
    m_presets = DecorationPreset::loadAll(defaults());
    // This is the baseline for the handler below. Taken before connecting, it keeps the first
    // unrelated settings write from looking like a decoration change.
    m_lastSignature = decorationSignature();
    m_blockedApps = defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs);
    m_customPatterns = CustomPattern::load(defaults());
    m_youTubeSignedIn = readYouTubeConnected();

    // The active preset follows the decoration settings, from a control
    // here, a preset applied or another writer of the settings.
    connect(&defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        // The handler sorts by key: the blocklist and the preset list each have their own copy to
        // reload, and neither is part of the decoration signature, so both return early.
        if (key == SettingsKey::blocklistBundleIDs) {
            reloadBlockedApps();
            return;
        }
        if (key == SettingsKey::backgroundPresets) {
            m_presets = DecorationPreset::loadAll(defaults());
            Q_EMIT changed();
            return;
        }
        // Any other key ends up here, and comparing signatures filters out those without a bearing
        // on decoration. Storing the selected tab, for instance, leaves the signature equal and
        // causes no search through the presets.
        const QString signature = decorationSignature();
        if (signature != m_lastSignature) {
            m_lastSignature = signature;
            updateActivePreset();
        }
    });
    // Update progress is passed on as the model's own changed(), so views need to listen to one
    // signal only.
    if (UpdateStatus* updates = m_services.updates)
        connect(updates, &UpdateStatus::changed, this, &SettingsModel::changed);
}

SettingsModel::~SettingsModel() = default;

// --- The window ------------------------------------------------------------

SettingsTab SettingsModel::selectedTab() const
{
    // Stored text that names no known tab, including no text at all, gives the default tab.
    return enumFromRaw<SettingsTab>(defaults().stringForKey(SettingsKey::settingsTab))
        .value_or(EnumCases<SettingsTab>::defaultCase);
}

void SettingsModel::setSelectedTab(SettingsTab tab)
{
    // The comparison is with the stored text, not with selectedTab(). Choosing the default tab
    // while nothing is stored therefore still writes it down.
    if (defaults().stringForKey(SettingsKey::settingsTab) == rawValue(tab))
        return;
    defaults().setString(SettingsKey::settingsTab, rawValue(tab));
    Q_EMIT changed();
}

// Brings up to date what may have changed while the window was closed: permissions, the matching
// preset and the script names. changed() goes out before the scripts are listed, so the window
// does not wait for them; loadShortcutNames() emits again once it has the names.
void SettingsModel::refreshOnAppear()
{
    if (PermissionsManager* manager = permissions())
        manager->refresh();
    m_activePreset.reset();
    if (const std::optional<DecorationPreset> match = DecorationPreset::findMatching(defaults()))
        m_activePreset = match->name;
    Q_EMIT changed();
    // The list stays empty until the scripts are read, and is not read again
    // while the window stays open (the Recording tab has a Refresh button).
    detach(loadShortcutNames(this), QStringLiteral("Listing the scripts for recordings"), log::App());
}

QString SettingsModel::versionText()
{
    return versionText(BuildInfo::shortVersion(), BuildInfo::buildNumber());
}

QString SettingsModel::versionText(const QString& shortVersion, const QString& build)
{
    // Either part may be missing from the build, and each gets its own question mark: an empty
    // version with build 12 reads "Version ? (12)".
    const QString version = shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion;
    const QString number = build.isEmpty() ? QStringLiteral("?") : build;
    return QStringLiteral("Version %1 (%2)").arg(version, number);
}

QString SettingsModel::aboutFooter()
{
    return QStringLiteral("Copyright \u00A9 the Stillwick developers. Free software under the GPL-3.0-or-later.");
}

// Joins the settings that make up a decoration into one text, so that a single comparison shows
// whether any of them changed. A decoration setting left out here could change without the active
// preset being looked up again.
QString SettingsModel::decorationSignature() const
{
    const UserDefaults& store = defaults();
    const QStringList parts{
        boolText(DecorationSettings::windowShadow(store)),
        rawValue(DecorationSettings::backdrop(store)),
        numberText(DecorationSettings::padding(store)),
        boolText(DecorationSettings::appliesToAreaCaptures(store)),
        rawValue(DecorationSettings::aspect(store)),
        boolText(DecorationSettings::autoBalance(store)),
        DecorationSettings::imagePath(store).value_or(QString()),
        numberText(DecorationSettings::borderWidth(store)),
        DecorationSettings::borderColor(store),
    };
    // The line break keeps neighbouring values apart. Without a separator, a 1 followed by 23
    // would read the same as a 12 followed by 3.
    return parts.join(QLatin1Char('\n'));
}

// --- General ---------------------------------------------------------------

void SettingsModel::setLaunchAtLogin(bool enabled)
{
    if (!m_services.setLaunchAtLogin)
        return;
    // Whatever message the service returns is kept for the view, also when it replaces an earlier
    // one.
    m_loginMessage = m_services.setLaunchAtLogin(enabled);
    // The toggle shows what the session will really do, also when that is
    // not what was asked for; this does not register the item again.
    m_launchAtLogin = m_services.isLaunchAtLoginEnabled ? m_services.isLaunchAtLoginEnabled() : enabled;
    Q_EMIT changed();
}

std::optional<QString> SettingsModel::commandLineToolLocation() const
{
    return CommandLineTool::location(m_services.commandLineFolders);
}

QString SettingsModel::commandLineCaption() const
{
    // The outcome of an install made in this session, good or bad, comes before looking for the
    // tool on disk. Otherwise an error would be hidden by an older copy that is still installed.
    if (m_commandLineMessage)
        return *m_commandLineMessage;
    if (const std::optional<QString> installed = commandLineToolLocation())
        return QStringLiteral("Installed at %1.").arg(*installed);
    return QStringLiteral("Adds a stillwick command for scripts: stillwick capture fullscreen --wait.");
}

QString SettingsModel::commandLineButtonTitle() const
{
    return commandLineToolLocation() ? QStringLiteral("Reinstall\u2026") : QStringLiteral("Install\u2026");
}

// Installs the tool and leaves the outcome in m_commandLineMessage, which commandLineCaption()
// then shows. A failure is reported there as well and does not reach the caller as an Error.
void SettingsModel::installCommandLineTool()
{
    QString path;
    try {
        path = CommandLineTool::install(versionText(), m_services.launcherPath, m_services.commandLineFolders);
    } catch (const Error& error) {
        m_commandLineMessage = QStringLiteral("Couldn't install it: ") + error.description();
        Q_EMIT changed();
        return;
    }
    // The advice depends on where the tool ended up. With /home/ana/bin/stillwick the folder
    // tested is /home/ana/bin: if PATH lists it, the bare command can be suggested, otherwise the
    // user is told to add the folder.
    const QString folder = QFileInfo(path).absolutePath();
    const QString searchPath = qEnvironmentVariable("PATH");
    if (CommandLineTool::isDirectoryOnPath(folder, searchPath))
        m_commandLineMessage = QStringLiteral("Installed at %1. Try: stillwick capture fullscreen --wait").arg(path);
    else
        m_commandLineMessage =
            QStringLiteral("Installed at %1. Add that folder to your PATH to use it by name.").arg(path);
    Q_EMIT changed();
}

void SettingsModel::showWelcomeWindow()
{
    if (m_services.showWelcomeWindow)
        m_services.showWelcomeWindow();
}

QString SettingsModel::saveFolder() const
{
    // An empty stored value counts as no choice, and the Stillwick folder inside the pictures
    // folder is used. The default is worked out on each call and not written to the settings.
    const QString stored = defaults().stringForKey(SettingsKey::saveDirectory);
    if (!stored.isEmpty())
        return stored;
    return Folders::pictures() + QStringLiteral("/Stillwick");
}

QString SettingsModel::saveFolderText() const
{
    QString text = saveFolder();
    // The path is cleaned first so that a trailing slash does not get in the way of the match.
    // With /home/ana as home, /home/ana/Pictures/Stillwick is shown as ~/Pictures/Stillwick, while
    // /home/anabel stays whole because neither a slash nor the end follows. A home of "/" is
    // skipped, as it would match separators.
    const QString home = QDir::cleanPath(Folders::home());
    // The home folder as a whole folder only: ".../homework" is its sibling.
    if (!home.isEmpty() && home != QLatin1String("/"))
        text.replace(QRegularExpression(QRegularExpression::escape(home) + QStringLiteral("(?=/|$)")),
                     QStringLiteral("~"));
    return text;
}

void SettingsModel::chooseSaveFolder()
{
    SettingsServices::FileRequest request;
    request.kind = SettingsServices::FileRequest::Kind::folder;
    request.prompt = QStringLiteral("Choose");
    request.startFolder = saveFolder();
    // The answer may arrive after the model is gone, so the callback holds a QPointer, which turns
    // null with the object, and not a bare this. A call without a path leaves the stored folder
    // alone.
    QPointer<SettingsModel> model(this);
    chooseFile(request, [model](std::optional<QString> path) {
        if (!model || !path)
            return;
        // The folder's path is what is kept: there are no bookmarks here.
        model->defaults().setString(SettingsKey::saveDirectory, *path);
        Q_EMIT model->changed();
    });
}

std::optional<QString> SettingsModel::cloudDriveFolder() const
{
    // No value means there is no cloud folder to offer, whether the service is absent or found
    // none.
    return m_services.cloudDriveFolder ? m_services.cloudDriveFolder() : std::nullopt;
}

void SettingsModel::useCloudDrive(const QString& folder)
{
    // A folder that cannot be made still becomes the save folder: saving
    // into it says what is wrong.
    Folders::ensure(folder);
    defaults().setString(SettingsKey::saveDirectory, folder);
    Q_EMIT changed();
}

void SettingsModel::showSaveFolder()
{
    // The folder is made with the first capture; shown before that, it is
    // made now so that there is something to show.
    const QString folder = saveFolder();
    Folders::ensure(folder);
    m_services.openFolder(folder);
}

void SettingsModel::applyHistoryRetention()
{
    if (!m_services.applyHistoryRetention)
        return;
    // The retention is read from the settings at the moment of the call, so the control has to
    // store its new value before calling this. Unknown or missing text counts as the default case.
    const HistoryRetention retention =
        enumFromRaw<HistoryRetention>(defaults().stringForKey(SettingsKey::historyRetention))
            .value_or(EnumCases<HistoryRetention>::defaultCase);
    m_services.applyHistoryRetention(retention);
}

void SettingsModel::promptForAccessibility()
{
    // The desktop has no prompt of its own for this permission: reading it
    // again shows one granted in the meantime.
    if (PermissionsManager* manager = permissions())
        manager->refresh();
}

// --- Capture ---------------------------------------------------------------

QString SettingsModel::shortcutText(const QString& shortcutRawValue) const
{
    // The caller passes the raw text of a shortcut, and a text that matches none gives an empty
    // label. The binding is looked up in the settings each time, so a changed one shows without
    // any copy to refresh here.
    const std::optional<GlobalShortcut> shortcut = enumFromRaw<GlobalShortcut>(shortcutRawValue);
    if (!shortcut)
        return {};
    return binding(*shortcut, defaults()).displayText();
}

// --- Backgrounds -----------------------------------------------------------

void SettingsModel::setPresetName(const QString& name)
{
    if (m_presetName == name)
        return;
    m_presetName = name;
    Q_EMIT changed();
}

void SettingsModel::setNamingPreset(bool naming)
{
    if (m_isNamingPreset == naming)
        return;
    m_isNamingPreset = naming;
    Q_EMIT changed();
}

QString SettingsModel::presetMenuLabel() const
{
    // Three cases: the name of the matching preset, "None saved" when the list is empty, and
    // "Custom" when presets exist but the current settings match none of them.
    if (m_activePreset)
        return *m_activePreset;
    return m_presets.empty() ? QStringLiteral("None saved") : QStringLiteral("Custom");
}

// Called when the decoration signature has changed. changed() goes out even if the preset name
// stays the same, because the decoration settings shown by the views have moved.
void SettingsModel::updateActivePreset()
{
    std::optional<QString> active;
    if (const std::optional<DecorationPreset> match = DecorationPreset::findMatching(defaults()))
        active = match->name;
    m_activePreset = active;
    Q_EMIT changed();
}

QString SettingsModel::presetToastDetail(const DecorationPreset& preset)
{
    // The missing background is tested first and wins over the area setting, since without a
    // background it makes no difference which captures it would apply to.
    if (preset.backdrop == QLatin1String("none"))
        return QStringLiteral("No background in this preset.");
    return preset.appliesToAreaCaptures ? QStringLiteral("Used for window, area and fullscreen captures.")
                                        : QStringLiteral("Used for window captures only.");
}

void SettingsModel::applyPreset(const DecorationPreset& preset)
{
    DecorationPreset::apply(preset, defaults());
    // Recording the new signature after the settings are written makes later notices about the
    // same values compare equal, so they start no new search. The name is then set directly: if
    // two presets hold equal settings, the menu shows the one that was picked, not the first
    // match.
    m_lastSignature = decorationSignature();
    m_activePreset = preset.name;
    Q_EMIT changed();
    if (ToastController* toasts = m_services.toasts)
        toasts->show(QStringLiteral("Preset %1 applied").arg(preset.name), presetToastDetail(preset),
                     QStringLiteral("paintpalette.fill"));
}

// Returns true only when the preset is stored. After a blank name or a failed save the naming
// field stays open with its text, so the user can correct it and try again.
bool SettingsModel::saveCurrentPreset()
{
    // The name is stored without blanks at its ends, and the same trimmed text becomes the active
    // name below, so that the two agree.
    const QString name = trimmedBlanks(m_presetName);
    if (name.isEmpty())
        return false;
    try {
        DecorationPreset::save(DecorationPreset::makeFromSettings(name, defaults()), defaults());
    } catch (const Error& error) {
        if (ToastController* toasts = m_services.toasts)
            toasts->show(QStringLiteral("Couldn't save the preset"), error.description(),
                         QStringLiteral("exclamationmark.triangle.fill"));
        return false;
    }
    // The list is read back from the store, not extended by hand, so it has the order and content
    // that the next start will see. The active name is set directly for the same reason as in
    // applyPreset().
    m_presets = DecorationPreset::loadAll(defaults());
    m_activePreset = name;
    m_isNamingPreset = false;
    Q_EMIT changed();
    return true;
}

void SettingsModel::startNamingPreset()
{
    // The previous name is still in the field's text after a save, so it is cleared before the
    // field opens again.
    m_presetName.clear();
    m_isNamingPreset = true;
    Q_EMIT changed();
}

void SettingsModel::deletePreset(const QString& name)
{
    try {
        DecorationPreset::delete_(name, defaults());
    } catch (const Error& error) {
        if (ToastController* toasts = m_services.toasts)
            toasts->show(QStringLiteral("Couldn't delete the preset"), error.description(),
                         QStringLiteral("exclamationmark.triangle.fill"));
    }
    // Reached after a failure too: the list then shows what the store really holds, with the
    // preset still in it if it was not removed.
    m_presets = DecorationPreset::loadAll(defaults());
    Q_EMIT changed();
}

void SettingsModel::selectBackdrop(Backdrop backdrop)
{
    // An image background needs a picture. With none stored yet, the file chooser opens first and
    // the backdrop setting is left alone, so cancelling keeps the former background.
    if (backdrop == Backdrop::image && defaults().stringForKey(SettingsKey::backdropImagePath).isEmpty()) {
        chooseBackgroundImage();
        return;
    }
    defaults().setString(SettingsKey::backdrop, rawValue(backdrop));
}

void SettingsModel::chooseBackgroundImage()
{
    SettingsServices::FileRequest request;
    request.kind = SettingsServices::FileRequest::Kind::image;
    request.prompt = QStringLiteral("Use as Background");
    QPointer<SettingsModel> model(this);
    chooseFile(request, [model](std::optional<QString> path) {
        if (!model || !path)
            return;
        // The path is stored before the backdrop is switched, so whoever reacts to the switch
        // already finds a picture. Views hear of both through the settings handler in the
        // constructor, which is why there is no changed() here.
        model->defaults().setString(SettingsKey::backdropImagePath, *path);
        model->defaults().setString(SettingsKey::backdrop, rawValue(Backdrop::image));
    });
}

QColor SettingsModel::borderColor() const
{
    // A missing or unreadable stored value falls back to a dark grey, so the colour control has a
    // valid colour to show.
    std::optional<SRGBColor> color = SRGBColor::fromHex(defaults().stringForKey(SettingsKey::captureBorderColor));
    if (!color)
        color = SRGBColor::fromHex(QStringLiteral("#1D1D1F"));
    return QColor::fromRgbF(float(color->red), float(color->green), float(color->blue));
}

QString SettingsModel::hexText(const QColor& color)
{
    const QColor srgb = color.toRgb();
    // Limits each component to the range 0 to 1 before it becomes hex: -0.2 gives 0 and 1.3 gives
    // 1. Colours in Qt's extended RGB format can lie outside that range.
    auto component = [](float c) -> double { return c <= 0 ? 0.0 : std::min(double(c), 1.0); };
    return SRGBColor{component(srgb.redF()), component(srgb.greenF()), component(srgb.blueF())}.hex();
}

void SettingsModel::setBorderColor(const QColor& color)
{
    // An invalid colour is what a cancelled QColorDialog returns; ignoring it keeps the stored
    // one.
    if (!color.isValid())
        return;
    defaults().setString(SettingsKey::captureBorderColor, hexText(color));
}

// --- Recording -------------------------------------------------------------

void SettingsModel::refreshShortcutNames()
{
    detach(loadShortcutNames(this), QStringLiteral("Listing the scripts for recordings"), log::App());
}

// Takes the model as a QPointer because the coroutine can outlive it. The pointer is kept in the
// coroutine's frame and must be tested again after every co_await before the model is touched.
QCoro::Task<void> SettingsModel::loadShortcutNames(QPointer<SettingsModel> model)
{
    if (!model || !model->m_services.focusShortcuts)
        co_return;
    const QStringList names = co_await model->m_services.focusShortcuts();
    if (!model)
        co_return;
    // The old names stay visible until the new list is there and are then replaced as a whole.
    model->m_shortcutNames = names;
    Q_EMIT model->changed();
}

void SettingsModel::openShortcutsFolder()
{
    const QString folder = m_services.focusShortcutsFolder;
    // An empty path means there is no scripts folder to open. Otherwise the folder is created
    // first, so that the file manager has something to show.
    if (folder.isEmpty())
        return;
    Folders::ensure(folder);
    m_services.openFolder(folder);
}

void SettingsModel::reloadBlockedApps()
{
    const QStringList listed = defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs);
    // Hiding or unhiding an app can lead here twice, once from the settings handler and once from
    // the direct call. The second time finds equal lists and returns, so views are told only once.
    if (listed == m_blockedApps)
        return;
    m_blockedApps = listed;
    Q_EMIT changed();
}

// Lists the running applications that can still be hidden: regular ones with an identifier,
// without this application itself, those already blocked and repeated entries. The list is empty
// when there is no service to ask or the model is gone before the answer comes.
QCoro::Task<std::vector<SettingsServices::RunningApplication>> SettingsModel::hideableRunningApps()
{
    std::vector<SettingsServices::RunningApplication> result;
    if (!m_services.runningApplications)
        co_return result;
    // The coroutine's this may be destroyed during the wait. From here on the members are reached
    // through the QPointer, and only after it has been tested.
    QPointer<SettingsModel> model(this);
    const std::vector<SettingsServices::RunningApplication> running = co_await m_services.runningApplications();
    if (!model)
        co_return result;
    const QString own = Folders::appId();
    std::set<QString> seen;
    for (const SettingsServices::RunningApplication& application : running) {
        if (!application.isRegular || application.bundleID.isEmpty() || application.bundleID == own)
            continue;
        // insert().second is false for an identifier already in the set, so an application with
        // several entries is listed once, with the data of its first entry.
        if (model->m_blockedApps.contains(application.bundleID) || !seen.insert(application.bundleID).second)
            continue;
        result.push_back(application);
    }
    // The comparison is case-sensitive, so "Zed" comes before "apps". Entries with the same name
    // keep the order in which they were reported.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return QString::compare(a.name, b.name) < 0; });
    co_return result;
}

void SettingsModel::hideApp(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return;
    CaptureBlocklist::add(bundleID, defaults());
    // The copy is refreshed directly after the write, so a caller sees the new list on return
    // without relying on the settings notice.
    reloadBlockedApps();
}

void SettingsModel::unhideApp(const QString& bundleID)
{
    CaptureBlocklist::remove(bundleID, defaults());
    reloadBlockedApps();
}

void SettingsModel::chooseAppToHide()
{
    SettingsServices::FileRequest request;
    request.kind = SettingsServices::FileRequest::Kind::desktopFile;
    request.prompt = QStringLiteral("Hide from Recordings");
    // The dialog starts in the first application folder that exists on disk. If none does,
    // startFolder stays unset and the choice is left to the chooser.
    for (const QString& folder : workspace::applicationFolders()) {
        if (QFileInfo(folder).isDir()) {
            request.startFolder = folder;
            break;
        }
    }
    QPointer<SettingsModel> model(this);
    chooseFile(request, [model](std::optional<QString> path) {
        if (!model || !path || !model->m_services.desktopFileApplication)
            return;
        // A file that describes no application changes nothing.
        if (const std::optional<workspace::DesktopApplication> application =
                model->m_services.desktopFileApplication(*path))
            model->hideApp(application->applicationId);
    });
}

std::optional<workspace::DesktopApplication> SettingsModel::installedApplication(const QString& bundleID) const
{
    if (!m_services.installedApplication)
        return std::nullopt;
    return m_services.installedApplication(bundleID);
}

// --- Privacy ---------------------------------------------------------------

void SettingsModel::setAPIKeyText(const QString& text)
{
    if (m_apiKey == text)
        return;
    m_apiKey = text;
    Q_EMIT changed();
}

void SettingsModel::saveAPIKey()
{
    // The typed text is copied out first, because the field is emptied before the keyring is
    // called and has to be empty even when that call throws.
    const QString typed = m_apiKey;
    // The field never keeps a secret, whatever the keyring answers.
    m_apiKey.clear();
    try {
        if (m_services.saveAPIKey)
            m_services.saveAPIKey(typed);
    } catch (const Error& error) {
        m_apiKeyMessage = QStringLiteral("Couldn't save the key: ") + error.description();
        Q_EMIT changed();
        return;
    }
    // The message follows what the keyring holds after the call, not what was typed. Saving an
    // empty field that leaves no key behind thus reads as a removal.
    const std::optional<QString> stored = m_services.apiKey ? m_services.apiKey() : std::nullopt;
    m_apiKeyMessage = stored && !stored->isEmpty() ? QStringLiteral("Key saved to your keyring.")
                                                   : QStringLiteral("The key was removed.");
    Q_EMIT changed();
}

void SettingsModel::setNewPattern(const QString& text)
{
    if (m_newPattern == text)
        return;
    m_newPattern = text;
    Q_EMIT changed();
}

void SettingsModel::setNewPatternIsRegex(bool isRegex)
{
    if (m_newPatternIsRegex == isRegex)
        return;
    m_newPatternIsRegex = isRegex;
    Q_EMIT changed();
}

// Returns the reason for turning a pattern down, or no value if it can be used. addPattern()
// applies the same test, so the view's hint and the actual check cannot drift apart.
std::optional<QString> SettingsModel::patternProblem(const QString& text, bool isRegularExpression)
{
    return CustomPattern::rejection(text, isRegularExpression);
}

void SettingsModel::addPattern()
{
    // Return in the field reaches this while Add is disabled.
    if (patternProblem(m_newPattern, m_newPatternIsRegex))
        return;
    // Each entry gets an identifier of its own, which is what removePattern() goes by. Two entries
    // with the same text can therefore be removed one at a time.
    m_customPatterns.push_back({QUuid::createUuid(), m_newPattern.trimmed(), m_newPatternIsRegex});
    CustomPattern::save(m_customPatterns, defaults());
    m_newPattern.clear();
    Q_EMIT changed();
}

void SettingsModel::removePattern(const QUuid& id)
{
    // An unknown identifier removes nothing; the unchanged list is then simply saved again.
    std::erase_if(m_customPatterns, [&id](const CustomPattern& pattern) { return pattern.id == id; });
    CustomPattern::save(m_customPatterns, defaults());
    Q_EMIT changed();
}

void SettingsModel::setYouTubeSecretText(const QString& text)
{
    if (m_youTubeSecret == text)
        return;
    m_youTubeSecret = text;
    Q_EMIT changed();
}

void SettingsModel::saveYouTubeSecret()
{
    // White space and line breaks picked up by pasting are cut off. What is left decides the
    // action: some text is stored as the secret, while an empty field removes the stored one.
    const QString secret = m_youTubeSecret.trimmed();
    m_youTubeSecret.clear();
    try {
        if (!secret.isEmpty() && m_services.saveSecret)
            m_services.saveSecret(secret, youTubeSecretAccount);
        else if (secret.isEmpty() && m_services.removeSecret)
            m_services.removeSecret(youTubeSecretAccount);
    } catch (const Error& error) {
        m_youTubeMessage = QStringLiteral("Couldn't save the secret: ") + error.description();
    }
    Q_EMIT changed();
}

// Signed in means that all three parts are there: client ID, client secret and refresh token. The
// client ID is tested first, so the keyring is not asked at all when it is missing.
bool SettingsModel::readYouTubeConnected() const
{
    if (defaults().stringForKey(SettingsKey::youtubeClientID).isEmpty() || !m_services.readSecret)
        return false;
    return m_services.readSecret(youTubeSecretAccount).has_value()
        && m_services.readSecret(youTubeTokenAccount).has_value();
}

bool SettingsModel::canConnectYouTube() const
{
    if (!m_services.connectYouTube || !m_services.readSecret)
        return false;
    // Asks for the client ID and the secret but not for the token, since the token is what signing
    // in is meant to provide.
    return !defaults().stringForKey(SettingsKey::youtubeClientID).isEmpty()
        && m_services.readSecret(youTubeSecretAccount).has_value();
}

void SettingsModel::connectYouTube()
{
    if (!m_services.connectYouTube)
        return;
    // Set before the coroutine is started: a QCoro task runs at once up to its first wait, so a
    // sign-in that fails immediately would otherwise have its error overwritten by this text.
    m_youTubeMessage = QStringLiteral("Finish signing in in your browser\u2026");
    Q_EMIT changed();
    detach(signInYouTube(this), QStringLiteral("Signing in to YouTube"), log::App());
}

QCoro::Task<void> SettingsModel::signInYouTube(QPointer<SettingsModel> model)
{
    if (!model)
        co_return;
    // The function is copied into the coroutine's frame. It and anything it captured then stay
    // alive during the wait, even if the model and its services are destroyed.
    std::function<QCoro::Task<void>()> connect = model->m_services.connectYouTube;
    std::optional<QString> failure;
    try {
        co_await connect();
    } catch (...) {
        // Every exception is turned into text here and does not leave the coroutine, so a failed
        // sign-in ends up as a message in the section.
        failure = errorText(std::current_exception());
    }
    if (!model)
        co_return;
    if (failure) {
        model->m_youTubeMessage = failure;
    } else {
        model->m_youTubeSignedIn = true;
        model->m_youTubeMessage = QStringLiteral("Signed in.");
    }
    Q_EMIT model->changed();
}

void SettingsModel::signOutYouTube()
{
    // With a sign-out service the work goes on in signOutOfYouTube(). Without one, signing out
    // means removing the refresh token from the keyring, and if that fails the section still shows
    // as signed in.
    if (m_services.signOutYouTube) {
        detach(signOutOfYouTube(this), QStringLiteral("Signing out of YouTube"), log::App());
        return;
    }
    try {
        if (m_services.removeSecret)
            m_services.removeSecret(youTubeTokenAccount);
    } catch (const Error& error) {
        m_youTubeMessage = QStringLiteral("Couldn't sign out: ") + error.description();
        Q_EMIT changed();
        return;
    }
    m_youTubeSignedIn = false;
    m_youTubeMessage.reset();
    Q_EMIT changed();
}

QCoro::Task<void> SettingsModel::signOutOfYouTube(QPointer<SettingsModel> model)
{
    std::function<QCoro::Task<void>()> signOut = model->m_services.signOutYouTube;
    // The token is out of the keyring before the sign-out first waits: the
    // section shows that at once, while Google revokes the token behind it.
    QCoro::Task<void> signingOut = signOut();
    model->m_youTubeSignedIn = model->readYouTubeConnected();
    model->m_youTubeMessage.reset();
    Q_EMIT model->changed();
    std::optional<QString> failure;
    try {
        co_await signingOut;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // After a success there is nothing left to do, as the views were updated before the wait. A
    // failure reads the keyring again, because the token may still be there, and adds the reason.
    if (!model || !failure)
        co_return;
    model->m_youTubeSignedIn = model->readYouTubeConnected();
    model->m_youTubeMessage = QStringLiteral("Couldn't sign out: ") + *failure;
    Q_EMIT model->changed();
}

void SettingsModel::askOpenBrowsers()
{
    detach(askBrowsers(this), QStringLiteral("Asking the open browsers"), log::App());
}

// Collects the supported browsers that are running, asks for access to each in turn, and shows one
// line of outcome per browser in m_browserAccessMessage.
QCoro::Task<void> SettingsModel::askBrowsers(QPointer<SettingsModel> model)
{
    std::vector<SettingsServices::RunningApplication> running;
    if (model->m_services.runningApplications)
        running = co_await model->m_services.runningApplications();
    if (!model)
        co_return;
    std::vector<std::pair<QString, QString>> browsers;
    std::set<QString> seen;
    for (const SettingsServices::RunningApplication& application : running) {
        // The set is consulted last, so only identifiers of supported browsers enter it. A browser
        // reported with several processes is asked once.
        if (application.bundleID.isEmpty() || !model->m_services.isSupportedBrowser
            || !model->m_services.isSupportedBrowser(application.bundleID) || !seen.insert(application.bundleID).second)
            continue;
        // The name of the installed application is preferred over the one reported for the running
        // process. If the chosen name is empty, the identifier stands in, so no line lacks a
        // label.
        QString name = application.name;
        if (const auto installed = model->installedApplication(application.bundleID))
            name = installed->name;
        browsers.emplace_back(application.bundleID, name.isEmpty() ? application.bundleID : name);
    }
    if (browsers.empty()) {
        model->m_browserAccessMessage = QStringLiteral("Open Firefox, Chrome, Edge or Brave first.");
        Q_EMIT model->changed();
        co_return;
    }
    model->m_browserAccessMessage = QStringLiteral("Waiting for your answer\u2026");
    Q_EMIT model->changed();
    QStringList lines;
    for (const auto& [bundleID, name] : browsers) {
        // Without a service to ask, the browser counts as not running and is listed as "not
        // available".
        const BrowserPageInfo::Authorization answer = model->m_services.browserAuthorization
            ? model->m_services.browserAuthorization(bundleID)
            : BrowserPageInfo::Authorization::notRunning;
        switch (answer) {
        case BrowserPageInfo::Authorization::allowed:
            lines << name + QStringLiteral(": allowed");
            break;
        case BrowserPageInfo::Authorization::denied:
            lines << name + QStringLiteral(": turned off in Settings \u25B8 Privacy \u25B8 Browser Pages");
            break;
        case BrowserPageInfo::Authorization::notAsked:
        case BrowserPageInfo::Authorization::notRunning:
            lines << name + QStringLiteral(": not available");
            break;
        }
    }
    model->m_browserAccessMessage = lines.join(QLatin1Char('\n'));
    Q_EMIT model->changed();
}

// --- About -----------------------------------------------------------------

UpdateStatus::State SettingsModel::updateState() const
{
    return m_services.updates ? m_services.updates->state() : UpdateStatus::State{};
}

QString SettingsModel::updateStatusText() const
{
    // Finished outcomes have a text of their own. Idle, checking and downloading leave the switch
    // and get the general text below about where updates come from or when the last check was.
    const UpdateStatus::State state = updateState();
    switch (state.kind) {
    case UpdateStatus::State::Kind::upToDate:
        return QStringLiteral("You have the newest version.");
    case UpdateStatus::State::Kind::failed:
        return QStringLiteral("The check didn't finish.");
    case UpdateStatus::State::Kind::found:
        return QStringLiteral("Version %1 is ready to install.")
            .arg(state.release ? state.release->version : QString());
    case UpdateStatus::State::Kind::idle:
    case UpdateStatus::State::Kind::checking:
    case UpdateStatus::State::Kind::downloading:
        break;
    }
    // Only used when there is no updater here: the text then says how updates arrive instead, and
    // comes before any date or host.
    if (!m_services.updates && !m_services.updatesElsewhere.isEmpty())
        return m_services.updatesElsewhere;
    std::optional<QDateTime> lastChecked;
    QString host;
    // The updater's own values are used when there is one. Otherwise the date stored in the
    // settings and the host of the built-in feed address take their place.
    if (UpdateStatus* updates = m_services.updates) {
        lastChecked = updates->lastChecked();
        host = updates->feedHost();
    } else {
        lastChecked = defaults().dateForKey(SettingsKey::updateLastChecked);
        host = QUrl(BuildInfo::updateFeedURL()).host();
    }
    if (!lastChecked)
        return QStringLiteral("Stillwick updates itself from %1.").arg(host);
    // The time is converted to the local zone and written in the short format of the system's
    // locale, not of the application's.
    return QStringLiteral("Last checked %1.")
        .arg(QLocale::system().toString(lastChecked->toLocalTime(), QLocale::ShortFormat));
}

void SettingsModel::checkForUpdates()
{
    if (UpdateStatus* updates = m_services.updates)
        updates->check();
}

void SettingsModel::installUpdate(const UpdateStatus::Release& release)
{
    if (UpdateStatus* updates = m_services.updates)
        updates->install(release);
}

void SettingsModel::openKeyboardSettings()
{
    if (m_services.openKeyboardSettings)
        m_services.openKeyboardSettings();
}

// The single way to the file chooser for folders, images and desktop files, so each dialog gets
// the same parent. The callback is handed over by move; callers must be ready for it to run later
// and without a path.
void SettingsModel::chooseFile(const SettingsServices::FileRequest& request,
                               std::function<void(std::optional<QString>)> done)
{
    m_services.chooseFile(request, m_dialogParent, std::move(done));
}

} // namespace stillwick
