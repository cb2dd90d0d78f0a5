// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/NumberLookAlikes.h"

#include <gtest/gtest.h>

namespace stillwick::vision {

namespace {

struct LookAlikeCase {
    const char* read;
    const char* meant;
};

class NumberLookAlikes : public testing::TestWithParam<LookAlikeCase> {};

TEST_P(NumberLookAlikes, AreDigitsInsideNumbersOnly)
{
    EXPECT_EQ(withNumberDigits(QString::fromUtf8(GetParam().read)), QString::fromUtf8(GetParam().meant));
}

INSTANTIATE_TEST_SUITE_P(
    Words, NumberLookAlikes,
    testing::Values(
        // Numbers with a slashed or dotted zero, a flagged one.
        LookAlikeCase{"15:1@", "15:10"}, LookAlikeCase{"2@22-@7-27", "2022-07-27"}, LookAlikeCase{"@.5@", "0.50"},
        LookAlikeCase{"1.2@", "1.20"}, LookAlikeCase{"2O24", "2024"}, LookAlikeCase{"1O5", "105"},
        LookAlikeCase{"4l11", "4111"}, LookAlikeCase{"@.5@)]))", "0.50)]))"}, LookAlikeCase{"(12@,", "(120,"},
        // Hex numbers behind a round glyph and an x.
        LookAlikeCase{"Ox7f", "0x7f"}, LookAlikeCase{"@x7f@@", "0x7f00"}, LookAlikeCase{"0x7f0@", "0x7f00"},
        LookAlikeCase{"Qxc857", "0xc857"},
        // Words stay words.
        LookAlikeCase{"/dev/sdal", "/dev/sdal"}, LookAlikeCase{"I/O", "I/O"}, LookAlikeCase{"Oxford", "Oxford"},
        LookAlikeCase{"64MB", "64MB"}, LookAlikeCase{"3.5GB", "3.5GB"}, LookAlikeCase{"ID3", "ID3"},
        LookAlikeCase{"v1.0", "v1.0"}, LookAlikeCase{"anna@example.com", "anna@example.com"},
        LookAlikeCase{"root@8.8.8.8", "root@8.8.8.8"}, LookAlikeCase{"kim12@34.example", "kim12@34.example"},
        LookAlikeCase{"@", "@"}, LookAlikeCase{"I", "I"}, LookAlikeCase{"Q1", "Q1"}, LookAlikeCase{"-l", "-l"}));

} // namespace

} // namespace stillwick::vision
