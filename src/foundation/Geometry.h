// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>

// Rectangle arithmetic with the rules the capture, selection and editor code
// is written against, on Qt's value types. Where QRectF answers differently,
// these functions are the ones to call:
//
// - Rectangles are measured standardized: a negative width or height counts
//   from the other corner (QRectF::width() keeps the sign).
// - There is a null rectangle, distinct from the zero rectangle: it is what
//   the intersection of two disjoint rectangles gives, a union ignores it,
//   and it contains nothing. (QRectF::isNull() means "zero size" instead.)
// - Rectangles that only touch along an edge or at a corner intersect, in a
//   rectangle of zero width or height; QRectF::intersects() says they don't.
// - A rectangle contains a point on its minimum edges but not on its maximum
//   edges; QRectF::contains() counts both.
// - A union takes in empty rectangles that are not null (QRectF::united()
//   drops every zero-size rectangle).
namespace stillwick::Geometry {

// The rectangle that stands for "no rectangle": origin at +infinity, size 0.
QRectF nullRect();
// The rectangle that stands for the whole plane.
QRectF infiniteRect();

bool isNull(const QRectF& rect);
// Null, or without area (zero width or height).
bool isEmpty(const QRectF& rect);
bool isInfinite(const QRectF& rect);

// Origin at the smaller corner, width and height not negative. Null stays null.
QRectF standardized(const QRectF& rect);

// Edges and size of the standardized rectangle.
double minX(const QRectF& rect);
double midX(const QRectF& rect);
double maxX(const QRectF& rect);
double minY(const QRectF& rect);
double midY(const QRectF& rect);
double maxY(const QRectF& rect);
double width(const QRectF& rect);
double height(const QRectF& rect);

// Same standardized rectangle, compared exactly (QRectF's == is fuzzy).
bool equal(const QRectF& a, const QRectF& b);

// The common part, or the null rectangle when the two do not meet. Touching
// rectangles meet in a rectangle of zero width or height.
QRectF intersection(const QRectF& a, const QRectF& b);
// True when the intersection is not null (touching counts).
bool intersects(const QRectF& a, const QRectF& b);
// The smallest rectangle holding both; a null rectangle is left out.
QRectF united(const QRectF& a, const QRectF& b);

// minX <= x < maxX and minY <= y < maxY; an empty rectangle contains nothing.
bool contains(const QRectF& rect, const QPointF& point);
// Every edge of `inner` lies within `outer` (equal counts as contained);
// a null rectangle neither contains nor is contained.
bool contains(const QRectF& outer, const QRectF& inner);

// The smallest rectangle with whole-number edges that holds the standardized
// rectangle: minimum edges rounded down, maximum edges rounded up.
QRectF integral(const QRectF& rect);

// The standardized rectangle moved in by dx on the left and right and dy on
// the top and bottom (negative values grow it); null when nothing is left.
QRectF insetBy(const QRectF& rect, double dx, double dy);

// The pointer test of a y-up screen space: with `flipped` false the bottom
// (minimum y) edge is outside and the top edge inside; with `flipped` true it
// is contains(). A point tested this way in a y-up space gives the same answer
// as contains() for the same point and rectangle flipped into y-down.
bool mouseInRect(const QPointF& point, const QRectF& rect, bool flipped);

// Between a y-up space and a y-down one that share their x axis and whose y
// origins lie `spaceHeight` apart (the height of the main display for global
// screen coordinates). Each conversion is its own inverse.
QPointF flippedY(const QPointF& point, double spaceHeight);
QRectF flippedY(const QRectF& rect, double spaceHeight);

} // namespace stillwick::Geometry
