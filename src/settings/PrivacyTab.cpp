// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/preferences/StoredSettings.h"
#include "settings/SettingsTabs.h"
#include "settings/TabSupport.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace stillwick {

namespace {

bool blank(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

// A text field whose text lives in the model: typing writes it there, and
// the model clearing it clears the field.
QLineEdit* modelField(SettingsModel& model, std::function<QString()> read, std::function<void(const QString&)> write,
                      bool secret, QWidget* parent)
{
    using namespace TabSupport;
    auto* field = new QLineEdit(parent);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    QObject::connect(field, &QLineEdit::textEdited, &model, [write](const QString& text) { write(text); });
    follow(model, field, [field, read] {
        if (field->text() != read())
            field->setText(read());
    });
    return field;
}

QLabel* messageLabel(QWidget* parent)
{
    auto* label = Form::secondaryLabel(QString(), true, parent);
    label->setFont(Form::captionFont(label->font()));
    return label;
}

void addSmartTagsSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(
        QStringLiteral("Smart Tags"),
        QStringLiteral("The key is kept in your keyring. Captures are sent only when this is on, never for recordings, "
                       "and always after the thumbnail appears. Anthropic's charges apply."));
    Form::Row* toggle = switchRow(
        section, model, QStringLiteral("Describe captures with Claude"),
        QStringLiteral("Everything else in Stillwick happens on your computer. Turning this on sends each new "
                       "screenshot to Anthropic's API, using your own key, and adds the sentence and tags it returns."),
        SettingsKey::smartTagsEnabled, false);

    auto* keyRow = section->add(new Form::Row(QStringLiteral("API key")));
    QLineEdit* key = modelField(
        model, [&model] { return model.apiKeyText(); }, [&model](const QString& text) { model.setAPIKeyText(text); },
        true, keyRow);
    key->setObjectName(QStringLiteral("apiKeyField"));
    key->setAccessibleName(QStringLiteral("API key"));
    key->setPlaceholderText(QStringLiteral("sk-ant-\u2026"));
    key->setFixedWidth(220);
    QObject::connect(key, &QLineEdit::returnPressed, &model, [&model] { model.saveAPIKey(); });
    QPushButton* save = button(
        QStringLiteral("Save"), [&model] { model.saveAPIKey(); }, keyRow);
    keyRow->addControl(key);
    keyRow->addControl(save);
    QLabel* keyMessage = messageLabel(nullptr);
    auto* keyMessageRow = section->add(new Form::Row(keyMessage));
    std::vector<Form::PickerItem> models;
    for (const QString& name : SettingsModel::smartTagsModels)
        models.push_back({name, name});
    Form::Row* modelRow = pickerRow(
        section, QStringLiteral("Model"), QString(),
        Form::stringPicker(defaults, SettingsKey::smartTagsModel, models, StoredSettings::Default::smartTagsModel));
    Form::Row* redact = switchRow(
        section, model, QStringLiteral("Hide sensitive info before sending"),
        QStringLiteral("Emails, keys, card numbers and faces are covered in the copy that's sent, exactly as the Hide "
                       "tool would."),
        SettingsKey::smartTagsRedactFirst, true);

    auto update = [&model, &defaults, save, keyRow, keyMessage, keyMessageRow, modelRow, redact] {
        const bool on = defaults.boolForKey(SettingsKey::smartTagsEnabled);
        keyRow->setVisible(on);
        modelRow->setVisible(on);
        redact->setVisible(on);
        keyMessage->setText(model.apiKeyMessage().value_or(QString()));
        keyMessageRow->setVisible(on && model.apiKeyMessage().has_value());
        save->setEnabled(!blank(model.apiKeyText()));
    };
    follow(model, toggle, update);
    followKeys(model, toggle, {SettingsKey::smartTagsEnabled}, update);
}

void addPatternsSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(
        QStringLiteral("Your Own Patterns"),
        QStringLiteral("Hidden alongside emails, keys and card numbers: customer names, internal hostnames, anything "
                       "you don't want to share by accident. Words match whole and without case."));

    auto* addContent = new QWidget;
    auto* addLayout = new QHBoxLayout(addContent);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->setSpacing(8);
    QLineEdit* field = modelField(
        model, [&model] { return model.newPattern(); }, [&model](const QString& text) { model.setNewPattern(text); },
        false, addContent);
    field->setObjectName(QStringLiteral("newPatternField"));
    field->setPlaceholderText(QStringLiteral("Word, name or expression"));
    field->setAccessibleName(QStringLiteral("Word, name or expression"));
    QObject::connect(field, &QLineEdit::returnPressed, &model, [&model] { model.addPattern(); });
    auto* regex = new QCheckBox(QStringLiteral("Regex"), addContent);
    QObject::connect(regex, &QCheckBox::toggled, &model, [&model](bool on) { model.setNewPatternIsRegex(on); });
    QPushButton* add = button(
        QStringLiteral("Add"), [&model] { model.addPattern(); }, addContent);
    addLayout->addWidget(field, 1);
    addLayout->addWidget(regex);
    addLayout->addWidget(add);
    auto* addRow = section->add(new Form::Row(addContent));
    addRow->setObjectName(QStringLiteral("addPatternRow"));
    QLabel* problem = Form::problemLabel(QString());
    problem->setObjectName(QStringLiteral("patternProblem"));
    auto* problemRow = section->add(new Form::Row(problem));

    auto rows = std::make_shared<std::vector<QPointer<QWidget>>>();
    auto shown = std::make_shared<std::vector<CustomPattern>>();
    auto update = [&model, section, addRow, regex, add, problem, problemRow, rows, shown] {
        const std::optional<QString> reason =
            SettingsModel::patternProblem(model.newPattern(), model.newPatternIsRegex());
        add->setEnabled(!reason);
        problem->setText(reason.value_or(QString()));
        problemRow->setVisible(!model.newPattern().isEmpty() && reason.has_value());
        if (regex->isChecked() != model.newPatternIsRegex())
            regex->setChecked(model.newPatternIsRegex());
        if (*shown == model.customPatterns())
            return;
        *shown = model.customPatterns();
        for (const QPointer<QWidget>& row : *rows) {
            if (row) {
                row->hide();
                row->deleteLater();
            }
        }
        rows->clear();
        for (const CustomPattern& pattern : *shown) {
            auto* content = new QWidget;
            auto* layout = new QHBoxLayout(content);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            auto* text = new QLabel(content);
            text->setTextFormat(Qt::PlainText);
            if (pattern.isRegularExpression) {
                QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                mono.setPointSizeF(text->font().pointSizeF());
                text->setFont(mono);
            }
            setElidedText(text, pattern.pattern, 380);
            layout->addWidget(text);
            if (pattern.isRegularExpression) {
                QLabel* tag = Form::secondaryLabel(QStringLiteral("regex"), false, content);
                tag->setFont(Form::captionFont(tag->font()));
                layout->addWidget(tag);
            }
            layout->addStretch(1);
            const QUuid id = pattern.id;
            layout->addWidget(symbolButton(
                QStringLiteral("minus.circle"), QStringLiteral("Remove ") + pattern.pattern,
                [&model, id] { model.removePattern(id); }, content));
            auto* row = new Form::Row(content);
            row->setObjectName(QStringLiteral("patternRow"));
            section->insertRow(row, addRow);
            rows->push_back(row);
        }
    };
    follow(model, section, update);
}

void addYouTubeSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(
        QStringLiteral("YouTube"),
        QStringLiteral("Uploads go to your own channel with your own Google client: make one in the Google Cloud "
                       "console (YouTube Data API v3, OAuth client of type Desktop app). The secret and your sign-in "
                       "are kept in your keyring, and Stillwick uploads only the recording you choose."));
    auto* signedIn = section->add(new Form::Row(
        QStringLiteral("YouTube"), QStringLiteral("Signed in. Recordings can be uploaded from the video window.")));
    QPushButton* signOut = button(
        QStringLiteral("Sign Out"), [&model] { model.signOutYouTube(); }, signedIn);
    signedIn->addControl(signOut);

    auto* clientRow = section->add(new Form::Row(QStringLiteral("Client id")));
    auto* client = new QLineEdit(clientRow);
    client->setObjectName(QStringLiteral("youTubeClientIDField"));
    client->setAccessibleName(QStringLiteral("Client id"));
    client->setPlaceholderText(QStringLiteral("\u2026.apps.googleusercontent.com"));
    client->setFixedWidth(240);
    clientRow->addControl(client);
    QObject::connect(client, &QLineEdit::textEdited, &defaults,
                     [&defaults](const QString& text) { defaults.setString(SettingsKey::youtubeClientID, text); });

    auto* secretRow = section->add(new Form::Row(QStringLiteral("Client secret")));
    QLineEdit* secret = modelField(
        model, [&model] { return model.youTubeSecretText(); },
        [&model](const QString& text) { model.setYouTubeSecretText(text); }, true, secretRow);
    secret->setObjectName(QStringLiteral("youTubeSecretField"));
    secret->setAccessibleName(QStringLiteral("Client secret"));
    secret->setPlaceholderText(QStringLiteral("GOCSPX-\u2026"));
    secret->setFixedWidth(180);
    QPushButton* saveSecret = button(
        QStringLiteral("Save"), [&model] { model.saveYouTubeSecret(); }, secretRow);
    secretRow->addControl(secret);
    secretRow->addControl(saveSecret);

    auto* connectRow = section->add(new Form::Row(QStringLiteral("Sign in")));
    QPushButton* connect = button(
        QStringLiteral("Connect YouTube\u2026"), [&model] { model.connectYouTube(); }, connectRow);
    connectRow->addControl(connect);
    QLabel* message = messageLabel(nullptr);
    auto* messageRow = section->add(new Form::Row(message));

    auto update = [&model, &defaults, signedIn, clientRow, client, secretRow, saveSecret, connectRow, connect, message,
                   messageRow] {
        const bool in = model.youTubeSignedIn();
        signedIn->setVisible(in);
        clientRow->setVisible(!in);
        secretRow->setVisible(!in);
        connectRow->setVisible(!in);
        const QString stored = defaults.stringForKey(SettingsKey::youtubeClientID);
        if (client->text() != stored)
            client->setText(stored);
        saveSecret->setEnabled(!blank(model.youTubeSecretText()));
        connect->setEnabled(model.canConnectYouTube());
        message->setText(model.youTubeMessage().value_or(QString()));
        messageRow->setVisible(model.youTubeMessage().has_value());
    };
    follow(model, section, update);
    followKeys(model, section, {SettingsKey::youtubeClientID}, update);
}

void addSharingSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    Form::Section* section = page->addSection(QStringLiteral("Sharing and Redaction"));
    Form::Row* check = switchRow(section, model, QStringLiteral("Check before sharing"), QString(),
                                 SettingsKey::checkBeforeSharing, true);
    // Names only the buttons there are: Save to iCloud Drive is offered
    // only while the cloud drive's folder exists.
    follow(model, check, [&model, check] {
        check->setCaption(model.cloudDriveFolder()
                              ? QStringLiteral("Share, Save to iCloud Drive and the Copy buttons pause to let you "
                                               "review emails, keys, card numbers and faces first.")
                              : QStringLiteral("Share and the Copy buttons pause to let you review emails, keys, card "
                                               "numbers and faces first."));
    });
    switchRow(
        section, model, QStringLiteral("Check screenshots for sensitive info"),
        QStringLiteral("After each capture, Stillwick looks for emails, phone numbers, card numbers, API keys, IP "
                       "addresses and faces, on this computer, and shows a badge on the thumbnail if it finds any."),
        SettingsKey::checkCapturesForSensitiveInfo, true);
    pickerRow(section, QStringLiteral("Redaction style"),
              QStringLiteral("Used by Redact (Ctrl+Shift+R) in the editor."),
              Form::enumPicker<RedactionStyle>(model.defaults(), SettingsKey::redactionStyle,
                                               {{RedactionStyle::blur, QStringLiteral("Blur")},
                                                {RedactionStyle::pixelate, QStringLiteral("Pixelate")},
                                                {RedactionStyle::blackBox, QStringLiteral("Black box")}}));
}

void addBrowserSection(Form::Page* page, SettingsModel& model)
{
    using namespace TabSupport;
    UserDefaults& defaults = model.defaults();
    Form::Section* section = page->addSection(QStringLiteral("Browser Pages"));
    Form::Row* toggle = switchRow(
        section, model, QStringLiteral("Save the page address with browser captures"),
        QStringLiteral("History shows the site, opens the page and finds captures by address. Kept on this computer. "
                       "Works with Firefox, Chrome, Edge and Brave once they have the Stillwick extension."),
        SettingsKey::saveBrowserAddress, true);
    auto* access = section->add(new Form::Row(QStringLiteral("Browser access")));
    access->addControl(button(
        QStringLiteral("Ask Open Browsers\u2026"), [&model] { model.askOpenBrowsers(); }, access));
    auto update = [&model, &defaults, access] {
        access->setVisible(defaults.boolValue(SettingsKey::saveBrowserAddress).value_or(true));
        access->setCaption(model.browserAccessMessage().value_or(QString()));
    };
    follow(model, access, update);
    followKeys(model, toggle, {SettingsKey::saveBrowserAddress}, update);
}

} // namespace

Form::Page* makePrivacyTab(SettingsModel& model, QWidget* parent)
{
    auto* page = new Form::Page(parent);
    addSmartTagsSection(page, model);
    addPatternsSection(page, model);
    addYouTubeSection(page, model);
    addSharingSection(page, model);
    addBrowserSection(page, model);
    return page;
}

} // namespace stillwick
