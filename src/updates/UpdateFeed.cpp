// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/UpdateFeed.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace stillwick::UpdateFeed {

// Turns an appcast into a sorted list of releases in one forward pass. parse() hands the XML
// tokens to an AppcastReader, whose fields gather the values of one item until its end tag makes a
// Release of them. A document that breaks off or yields no release ends in a Failure, whose kind
// picks the text.
QString Failure::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        return QStringLiteral("The update feed couldn't be read.");
    case Kind::empty:
        return QStringLiteral("The update feed lists no releases.");
    }
    return {};
}

namespace {

std::optional<QUrl> urlFrom(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// What one document gathers while it is read; a new one for every parse.
struct AppcastReader {
    std::vector<Release> releases;
    std::optional<QString> version;
    std::optional<qint64> build;
    std::optional<QUrl> downloadURL;
    std::optional<qint64> size;
    std::optional<QUrl> notesURL;
    std::optional<QString> minimumSystemVersion;
    std::optional<QString> signature;
    QString currentText;

    void startElement(QStringView name, const QXmlStreamAttributes& attributes)
    {
        // Cleared at every start and end tag, so an end tag sees only the text since the tag
        // before it.
        currentText.clear();
        if (name == u"item") {
            // Without this an item would inherit what the last one left, and the first would take
            // the channel's own title as its version.
            version.reset();
            build.reset();
            downloadURL.reset();
            size.reset();
            notesURL.reset();
            minimumSystemVersion.reset();
            signature.reset();
        } else if (name == u"enclosure") {
            downloadURL = attributes.hasAttribute(QStringLiteral("url"))
                ? urlFrom(attributes.value(QStringLiteral("url")))
                : std::nullopt;
            build = wholeNumber(attributes.value(QStringLiteral("sparkle:version")).toString());
            if (attributes.hasAttribute(QStringLiteral("sparkle:shortVersionString")))
                version = attributes.value(QStringLiteral("sparkle:shortVersionString")).toString();
            // A missing length reads as empty text, which wholeNumber() refuses, so the size stays
            // unknown.
            size = wholeNumber(attributes.value(QStringLiteral("length")).toString());
            if (attributes.hasAttribute(QStringLiteral("sparkle:edSignature")))
                signature = attributes.value(QStringLiteral("sparkle:edSignature")).toString().trimmed();
            else
                signature.reset();
        }
    }

    void endElement(QStringView name)
    {
        const QString text = currentText.trimmed();
        if (name == u"sparkle:releaseNotesLink") {
            notesURL = urlFrom(text);
        } else if (name == u"sparkle:minimumSystemVersion") {
            minimumSystemVersion = text;
        } else if (name == u"sparkle:version") {
            if (!build)
                build = wholeNumber(text);
        } else if (name == u"sparkle:shortVersionString") {
            if (!version)
                version = text;
        } else if (name == u"title") {
            // A version already set stays; otherwise "Version 2.4.1" gives 2.4.1.
            if (!version)
                version = QString(text).remove(QStringLiteral("Version "));
        } else if (name == u"item") {
            // An item lacking either is dropped without an error, and the rest of the feed still
            // counts. One without a version shows its build number instead.
            if (downloadURL && build) {
                releases.push_back(Release{version.value_or(QString::number(*build)), *build, *downloadURL, size,
                                           notesURL, minimumSystemVersion, signature});
            }
        }
        currentText.clear();
    }
};

} // namespace

std::vector<Release> parse(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    // Keeps names as written, prefix included, which the comparisons in AppcastReader rely on; a
    // prefix that the document never declares is then no error.
    xml.setNamespaceProcessing(false);
    AppcastReader reader;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            reader.startElement(xml.qualifiedName(), xml.attributes());
            break;
        case QXmlStreamReader::EndElement:
            reader.endElement(xml.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
            // Text in CDATA sections is left out, as the feed's readers
            // have always done.
            if (!xml.isCDATA())
                reader.currentText += xml.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends at a syntax error, so this tells the two apart. Releases read before the
    // error are discarded.
    if (xml.hasError())
        throw Failure(Failure::Kind::unreadable);
    if (reader.releases.empty())
        throw Failure(Failure::Kind::empty);
    // UpdateController::choose() takes the first release that fits, so it relies on this order to
    // find the newest.
    std::stable_sort(reader.releases.begin(), reader.releases.end(),
                     [](const Release& a, const Release& b) { return a.build > b.build; });
    // A member is not moved implicitly on return; without the move the list would be copied.
    return std::move(reader.releases);
}

} // namespace stillwick::UpdateFeed
