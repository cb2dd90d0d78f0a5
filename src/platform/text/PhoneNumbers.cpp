// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/PhoneNumbers.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <limits>
#include <string>

namespace stillwick::text {

namespace {

// No number in the world's plan has more than fifteen digits with its
// country code; some national plans still accept longer ones, which are then
// order numbers or card-like groups rather than anything one can dial.
constexpr std::size_t kMostDigitsOfANumber = 15;

bool dialable(const i18n::phonenumbers::PhoneNumber& number)
{
    std::string national;
    i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetNationalSignificantNumber(number, &national);
    return std::to_string(number.country_code()).size() + national.size() <= kMostDigitsOfANumber;
}

} // namespace

std::vector<PhoneNumberRange> findPhoneNumbers(const QString& text, const QString& regionCode)
{
    using i18n::phonenumbers::PhoneNumberMatch;
    using i18n::phonenumbers::PhoneNumberMatcher;
    using i18n::phonenumbers::PhoneNumberUtil;

    std::vector<PhoneNumberRange> ranges;
    if (text.isEmpty())
        return ranges;
    const QByteArray utf8 = text.toUtf8();
    const std::string region = regionCode.isEmpty() ? std::string("ZZ") : regionCode.toUpper().toStdString();
    // Valid numbers only: merely possible ones take in dates, times, IP
    // addresses and order numbers.
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8.toStdString(), region, PhoneNumberMatcher::VALID,
                               std::numeric_limits<int>::max());

    // The matcher counts UTF-8 bytes; map them back to UTF-16 positions in
    // one walk over the text.
    qsizetype byte = 0;
    qsizetype position = 0;
    const auto positionOf = [&](qsizetype targetByte) {
        while (byte < targetByte && position < text.size()) {
            const char32_t c = text.at(position).isHighSurrogate() && position + 1 < text.size()
                ? QChar::surrogateToUcs4(text.at(position), text.at(position + 1))
                : text.at(position).unicode();
            const qsizetype units = c > 0xFFFF ? 2 : 1;
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            position += units;
        }
        return position;
    };
    while (matcher.HasNext()) {
        PhoneNumberMatch match;
        if (!matcher.Next(&match))
            break;
        if (!dialable(match.number()))
            continue;
        const qsizetype start = positionOf(qsizetype(match.start()));
        const qsizetype end = positionOf(qsizetype(match.end()));
        if (end > start)
            ranges.push_back({start, end});
    }
    return ranges;
}

} // namespace stillwick::text
