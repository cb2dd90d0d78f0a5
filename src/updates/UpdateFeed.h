// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Error.h"
#include "updates/Release.h"

#include <QByteArray>

#include <vector>

namespace stillwick::UpdateFeed {

// Why a feed gave no releases.
class Failure : public Error {
public:
    enum class Kind { unreadable, empty };

    explicit Failure(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    Kind m_kind;
};

// The releases of an appcast document, newest build first (equal builds in
// the feed's order). Element and attribute names are matched with their
// prefixes exactly as written ("sparkle:version"), wherever they stand.
// Throws Failure: unreadable when the bytes are not well-formed XML, empty
// when no item names both an archive and a build.
std::vector<Release> parse(const QByteArray& bytes);

} // namespace stillwick::UpdateFeed
