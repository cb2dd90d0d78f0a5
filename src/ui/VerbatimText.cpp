// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/VerbatimText.h"

namespace stillwick {

QString verbatimText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace stillwick
