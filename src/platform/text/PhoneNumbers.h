// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace stillwick::text {

// A half-open range of UTF-16 positions in the searched text.
struct PhoneNumberRange {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const PhoneNumberRange&) const = default;
};

// The phone numbers written in `text`, in text order: numbers that are valid
// for `regionCode` (two letters, such as "US" or "DE") when written the
// national way, and numbers of any country written with "+" and the country
// code. An empty or unknown region finds only the latter. Any thread.
std::vector<PhoneNumberRange> findPhoneNumbers(const QString& text, const QString& regionCode);

} // namespace stillwick::text
