// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

// The pictures of the scrolling fixture: a tall page under a fixed header,
// above a fixed footer, with a button floating in its right margin and a box
// inside the page that scrolls on its own. The fixture program
// (stillwick-scroll-fixture) shows them; tests rebuild the page from the
// same pictures to compare a capture with. Every row of the page differs
// from every other, so that any scroll offset can be told.
namespace stillwick::test::scrollfixture {

inline constexpr int width = 1000;
inline constexpr int contentHeight = 8000;
inline constexpr int viewHeight = 700;
inline constexpr int headerHeight = 60;
inline constexpr int footerHeight = 40;
inline constexpr int windowHeight = headerHeight + viewHeight + footerHeight;
// Columns from here to the right edge are the page's plain margin.
inline constexpr int marginStart = 859;
// The button, in the window (it floats over the view).
inline constexpr QRect button(900, headerHeight + 100, 80, 60);
// The box that scrolls by itself, in the page's content.
inline constexpr QRect innerBox(300, 1700, 400, 180);
inline constexpr int innerContentHeight = 1200;
// Pixels one wheel click scrolls the page.
inline constexpr int wheelStep = 60;

QImage header();
QImage footer();
QImage buttonImage();
// The page's content, with the inner box showing its first rows.
QImage content();
QImage innerContent();
// What a capture of the whole window should give: the header, all of the
// content, the footer, and the button once, where it floated at first.
QImage page();
// The window as it shows with the view scrolled to `scrollTop`.
QImage window(int scrollTop);
// A picture of the page with the inner box blacked out: the box shows
// whatever it was scrolled to when its rows were captured, so comparisons
// that must hold to the pixel leave it out.
QImage withoutInnerBox(QImage pageImage);

} // namespace stillwick::test::scrollfixture
