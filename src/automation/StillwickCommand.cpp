// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/StillwickCommand.h"

#include <QUrl>
#include <QUrlQuery>

#include <charconv>
#include <map>

namespace stillwick {

namespace {

// A decimal whole number with an optional sign, nothing else: "5", "+5",
// "-5". Blanks, fractions, exponents and numbers past 64 bits are not.
std::optional<qint64> wholeNumber(const QString& text)
{
    QByteArray digits = text.toLatin1();
    // Characters outside Latin-1 may be dropped or turned into "?" by the conversion. This check
    // catches the first, the digit check below the second.
    if (text.size() != digits.size())
        return std::nullopt;
    bool negative = false;
    // from_chars takes a minus but no plus, so the sign is read by hand. Only one is removed:
    // "+-5" leaves "-5", which the digit check turns down.
    if (!digits.isEmpty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // The minus goes back before parsing, because the lowest 64-bit number has no positive
    // counterpart that fits.
    if (negative)
        digits.prepend('-');
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.constBegin(), digits.constEnd(), value);
    if (error != std::errc() || end != digits.constEnd())
        return std::nullopt;
    return value;
}

// The names a link may use, which are not the raw names of the enum: the table is "table" or
// "markdown". The comparison is case-sensitive, so fromURL lower-cases the text first.
std::optional<TextFormat> textFormatNamed(const QString& name)
{
    if (name == u"plain" || name == u"text")
        return TextFormat::plain;
    if (name == u"code")
        return TextFormat::code;
    if (name == u"table" || name == u"markdown")
        return TextFormat::markdownTable;
    if (name == u"csv")
        return TextFormat::csv;
    return std::nullopt;
}

} // namespace

// Each factory sets only the field of its own kind. The others keep their defaults, so that two
// equal commands also compare equal field by field.
StillwickCommand StillwickCommand::capture(CaptureMode mode)
{
    StillwickCommand command(Kind::capture);
    command.m_captureMode = mode;
    return command;
}

StillwickCommand StillwickCommand::timer(std::optional<qint64> seconds)
{
    StillwickCommand command(Kind::timer);
    command.m_seconds = seconds;
    return command;
}

StillwickCommand StillwickCommand::text(TextFormat format)
{
    StillwickCommand command(Kind::text);
    command.m_textFormat = format;
    return command;
}

std::optional<StillwickCommand> StillwickCommand::fromURL(const QUrl& url)
{
    if (url.scheme().isEmpty() || url.scheme().toLower() != u"stillwick")
        return std::nullopt;

    // stillwick://capture/window and stillwick:capture/window say the same.
    QStringList words;
    for (const QString& component : url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        words.append(component.toLower());
    // After two slashes the first word is read as the host and is missing from the path, so it is
    // put back in front.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (!host.isEmpty())
        words.prepend(host);
    if (words.isEmpty())
        return std::nullopt;
    // This refers into `words`, which must not change from here on. Words after the second are
    // ignored: "capture/window/extra" is capture(window).
    const QString& name = words.front();
    const std::optional<QString> argument = words.size() > 1 ? std::optional(words[1]) : std::nullopt;

    // Query names are case-blind; of a repeated name the first counts.
    std::map<QString, QString> query;
    for (const auto& [itemName, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        query.try_emplace(itemName.toLower(), value);
    auto item = [&](const char* itemName) -> std::optional<QString> {
        const auto found = query.find(QString::fromLatin1(itemName));
        return found == query.end() ? std::nullopt : std::optional(found->second);
    };

    // With neither a path argument nor a query item the mode is area. A mode that is given but
    // unknown makes the link unknown; it does not fall back to area.
    if (name == u"capture" || name == u"screenshot") {
        // A path argument wins over the query item, which is taken as given.
        const QString mode = argument.value_or(item("mode").value_or(QStringLiteral("area")));
        if (const auto captureMode = enumFromRaw<CaptureMode>(mode))
            return capture(*captureMode);
        return std::nullopt;
    }
    // A mode also works as a command by itself: the single word "window" is capture(window).
    if (const auto mode = enumFromRaw<CaptureMode>(name))
        return capture(*mode);
    if (name == u"repeat" || name == u"repeat-last-area")
        return repeatLastArea();
    if (name == u"timer") {
        // Here the query item wins over the path argument.
        const std::optional<QString> seconds = item("seconds") ? item("seconds") : argument;
        // Text that is no whole number does not make the link unknown: "timer/abc" is a timer
        // without seconds. "timer/5?seconds=10" gives 10.
        return timer(seconds ? wholeNumber(*seconds) : std::nullopt);
    }
    if (name == u"scrolling" || name == u"scroll")
        return scrolling();
    if (name == u"text" || name == u"ocr") {
        // Path words are already in lower case; the query value is not, so it is lowered here.
        const QString format = argument.value_or(item("format").value_or(QStringLiteral("plain")).toLower());
        if (const auto textFormat = textFormatNamed(format))
            return text(*textFormat);
        return std::nullopt;
    }
    if (name == u"color" || name == u"pick-color")
        return pickColor();
    if (name == u"measure" || name == u"ruler")
        return measure();
    if (name == u"record" || name == u"recording")
        return record();
    if (name == u"history")
        return history();
    return std::nullopt;
}

QString StillwickCommand::description() const
{
    const QString name = rawValue(m_kind);
    // A new kind that carries a value needs its own case, or the default leaves the value out of
    // the description.
    switch (m_kind) {
    case Kind::capture:
        return name + u'(' + rawValue(m_captureMode) + u')';
    case Kind::timer:
        return m_seconds ? name + u'(' + QString::number(*m_seconds) + u')' : name;
    case Kind::text:
        return name + u'(' + rawValue(m_textFormat) + u')';
    default:
        return name;
    }
}

} // namespace stillwick
