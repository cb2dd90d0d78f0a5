// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/preferences/SettingsKeys.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Builds the settings page with the application's name and version, the update controls and a way
// to the desktop's keyboard settings. makeAboutTab creates the page and three helpers append their
// sections in display order. The header and keyboard sections are filled once, while the update
// section creates all its widgets up front and hands follow a callback that shows, hides and fills
// them from the model's update state. Buttons pass their work to the model, which is captured by
// reference and so must outlive the page's use of it.
void addHeaderSection(Form::Page* page)
{
    Form::Section* section = page->addSection(QString(), SettingsModel::aboutFooter());
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(14);
    auto* icon = new QLabel(content);
    icon->setFixedSize(64, 64);
    // The window icon may not be set, in which case the bundled tray icon stands in.
    QIcon application = QApplication::windowIcon();
    if (application.isNull())
        application = QIcon(QStringLiteral(":/stillwick/icons/stillwick-tray.svg"));
    // Passing the device pixel ratio keeps the icon sharp: at ratio 2 the 64 point icon is
    // requested with 128 pixels a side.
    icon->setPixmap(application.pixmap(QSize(64, 64), icon->devicePixelRatioF()));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new QLabel(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Stillwick")
                                                                             : QApplication::applicationDisplayName(),
                            content);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    QLabel* version = Form::secondaryLabel(SettingsModel::versionText(), false, content);
    version->setObjectName(QStringLiteral("versionText"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Equal stretches above and below centre the two lines against the icon.
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addStretch(1);
    layout->addLayout(texts);
    layout->addStretch(1);
    section->add(new Form::Row(content));
}

void addUpdatesSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("Updates"));
    auto* row = section->add(new Form::Row(QStringLiteral("Updates")));
    row->setObjectName(QStringLiteral("updatesRow"));
    // Starts without text or action, because both depend on a release that is known only once a
    // check has found one. The click is connected further down.
    QPushButton* install = button(
        QString(), [] {}, row);
    install->setDefault(true);
    auto* progress = new QProgressBar(row);
    // A thousand steps let the bar move by a tenth of a percent.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedWidth(90);
    progress->setFixedHeight(8);
    auto* busy = new QProgressBar(row);
    // An equal minimum and maximum of 0 makes Qt show a moving busy indicator instead of a
    // percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(36, 8);
    QLabel* busyText = Form::secondaryLabel(QString(), false, row);
    QPushButton* check = button(
        QStringLiteral("Check for Updates\u2026"), [&model] { model.checkForUpdates(); }, row);
    // The casts give the list one element type, and its order is the order in which the controls
    // join the row. They share that row and are shown according to the state.
    for (QWidget* control :
         {static_cast<QWidget*>(install), static_cast<QWidget*>(progress), static_cast<QWidget*>(busy),
          static_cast<QWidget*>(busyText), static_cast<QWidget*>(check)})
        row->addControl(control);
    auto* automatic = section->add(new Form::Row(QStringLiteral("Check for updates automatically")));
    // Like the check itself, a copy without an update controller has none.
    addSwitch(automatic, model, SettingsKey::updatesAutomatically, true)->setEnabled(model.canCheckForUpdates());
    QLabel* failure = Form::problemLabel(QString());
    failure->setFont(QApplication::font());
    auto* failureRow = section->add(new Form::Row(failure));
    auto* notes = new QLabel;
    // With this off, the label emits linkActivated instead of opening the link itself, so the
    // connection below can send it through the model's services.
    notes->setOpenExternalLinks(false);
    notes->setTextFormat(Qt::RichText);
    notes->setFont(Form::captionFont(notes->font()));
    auto* notesRow = section->add(new Form::Row(notes));
    QObject::connect(notes, &QLabel::linkActivated, &model,
                     [&model](const QString& link) { model.services().openURL(QUrl(link)); });

    // Shared by the click handler and the follow callback, since both outlive this function. The
    // callback stores the latest found release here, and the click installs that one.
    auto release = std::make_shared<UpdateStatus::Release>();
    QObject::connect(install, &QPushButton::clicked, &model, [&model, release] { model.installUpdate(*release); });
    follow(model, row,
           [&model, row, install, progress, busy, busyText, check, failure, failureRow, notes, notesRow, release] {
               const UpdateStatus::State state = model.updateState();
               using Kind = UpdateStatus::State::Kind;
               row->setCaption(model.updateStatusText());
               // Both conditions are needed: the code below reads state.release wherever found is
               // true, so the kind alone is not enough.
               const bool found = state.kind == Kind::found && state.release;
               if (found)
                   *release = *state.release;
               install->setVisible(found);
               // The conditional also guards the access to the release, which may be empty in
               // other states.
               install->setText(found ? QStringLiteral("Update to ") + state.release->version : QString());
               progress->setVisible(state.kind == Kind::downloading);
               // The fraction is clamped before scaling, so the value stays within the bar's
               // range: 0.4567 becomes 457, and 1.2 becomes 1000.
               progress->setValue(int(std::lround(std::clamp(state.fraction, 0.0, 1.0) * 1000)));
               busy->setVisible(state.kind == Kind::checking);
               busyText->setVisible(state.kind == Kind::checking || state.kind == Kind::downloading);
               // Only two texts are needed, because the label is hidden in the states that are
               // neither checking nor downloading.
               busyText->setText(state.kind == Kind::checking ? QStringLiteral("Checking\u2026")
                                                              : QStringLiteral("Downloading\u2026"));
               // The states in which a new check can be started, a failed one included so that it
               // can be retried. While checking, downloading or offering a release, the button
               // gives way to the other controls.
               const bool idle = state.kind == Kind::idle || state.kind == Kind::upToDate || state.kind == Kind::failed;
               check->setVisible(idle);
               check->setEnabled(model.canCheckForUpdates());
               failure->setText(state.failure);
               failureRow->setVisible(state.kind == Kind::failed);
               // Testing found first keeps the access to the release valid. A release without
               // notes hides the row.
               const bool hasNotes = found && state.release->notesURL;
               notesRow->setVisible(hasNotes);
               // The label shows rich text, so address and version are escaped for HTML. Both go
               // into a single arg call, because with chained calls an encoded sequence such as
               // %2F in the address could be taken for the %2 placeholder.
               if (hasNotes)
                   notes->setText(QStringLiteral("<a href=\"%1\">What's new in %2</a>")
                                      .arg(state.release->notesURL->toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                           state.release->version.toHtmlEscaped()));
           });
}

void addKeyboardSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("Keyboard"));
    // The explanation gets a row of its own above the one with the button.
    QLabel* text = Form::secondaryLabel(
        QStringLiteral("Your desktop has its own screenshot shortcuts (Print, Shift+Print, Alt+Print). Stillwick's "
                       "shortcuts use Ctrl+Alt+Shift, so they don't clash, but you can turn the built-in ones off to "
                       "keep one way of capturing."));
    section->add(new Form::Row(text));
    auto* row = section->add(new Form::Row(QStringLiteral("The desktop's screenshot shortcuts"),
                                           QStringLiteral("Settings \u25B8 Keyboard \u25B8 Keyboard Shortcuts \u25B8 "
                                                          "Screenshots")));
    QPushButton* open = button(
        QStringLiteral("Open Keyboard Settings\u2026"), [&model] { model.openKeyboardSettings(); }, row);
    // Read once while the page is built. If the settings can't be opened from here, the button is
    // disabled and the path in the row still tells the user where to go.
    open->setEnabled(model.canOpenKeyboardSettings());
    row->addControl(open);
}

} // namespace

Form::Page* makeAboutTab(SettingsModel& model, QWidget* parent)
{
    // The parent, if given, owns the page under Qt's rules; without one the caller does.
    auto* page = new Form::Page(parent);
    addHeaderSection(page);
    addUpdatesSection(page, model);
    addKeyboardSection(page, model);
    return page;
}

} // namespace stillwick
