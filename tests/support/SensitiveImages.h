// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/UserDefaults.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace stillwick::test {

// The public-domain portrait of tests/fixtures (180 × 180).
QImage portrait();

// A printed line of the sensitive-content screenshot and where its
// interesting part was drawn.
struct PrintedLine {
    QString text; // the whole line
    QString part; // the part a detector should find (may be empty)
    QRect partRect; // where `part` was drawn, image pixels
};

// A light screenshot-like page with an e-mail address, a card number, an IP
// address, a card-shaped number that fails the check digit, a harmless line,
// and the portrait. `lines` receives what was printed where.
QImage renderSensitiveScreenshot(std::vector<PrintedLine>* lines = nullptr, QRect* portraitRect = nullptr);

// Settings of their own (no user patterns) for a scan of the
// sensitive-content screenshot, and English number formats while it runs;
// the formats are put back after.
class SensitiveScanSettings {
public:
    SensitiveScanSettings();
    ~SensitiveScanSettings();
    SensitiveScanSettings(const SensitiveScanSettings&) = delete;
    SensitiveScanSettings& operator=(const SensitiveScanSettings&) = delete;

    const UserDefaults& defaults() const { return *m_defaults; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace stillwick::test
