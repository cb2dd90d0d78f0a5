// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorModel.h"

#include "foundation/Geometry.h"
#include "foundation/preferences/StoredSettings.h"

#include <algorithm>
#include <cmath>

namespace stillwick {
namespace {

// Assigns when the value differs; true when it did.
template <typename T> bool change(T& field, const T& value)
{
    if (field == value)
        return false;
    // Set before the caller emits its signal, so listeners already read the new value.
    field = value;
    return true;
}

} // namespace

EditorModel::EditorModel(AnnotationDocument& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_document(document),
      m_defaults(defaults),
      m_hideStyle(StoredSettings::redactionStyle(defaults)),
      m_redactionStyle(StoredSettings::redactionStyle(defaults))
{
    // Both signals are needed: suggestions dropped during a scan cannot start another one, so the
    // end of that scan has to prompt a second look.
    connect(&m_document, &AnnotationDocument::redactionSuggestionsChanged, this, &EditorModel::keepSuggestionsCurrent);
    connect(&m_document, &AnnotationDocument::isDetectingRedactionsChanged, this, &EditorModel::keepSuggestionsCurrent);
}

EditorModel::~EditorModel() = default;

// --- Tool and options -------------------------------------------------------------

void EditorModel::setTool(AnnotationTool tool)
{
    if (change(m_tool, tool))
        Q_EMIT toolChanged();
    // Comes after toolChanged, so that signal's listeners still find the old selection.
    if (tool != AnnotationTool::select)
        m_document.setSelectedID(std::nullopt);
}

void EditorModel::setColor(const AnnotationColor& color)
{
    if (change(m_color, color))
        Q_EMIT colorChanged();
}

void EditorModel::setStrokeLevel(StrokeLevel level)
{
    if (change(m_strokeLevel, level))
        Q_EMIT strokeLevelChanged();
}

void EditorModel::setFillShapes(bool fill)
{
    if (change(m_fillShapes, fill))
        Q_EMIT fillShapesChanged();
}

void EditorModel::setCurvedArrows(bool curved)
{
    if (change(m_curvedArrows, curved))
        Q_EMIT curvedArrowsChanged();
}

void EditorModel::setTextStyle(TextStyle style)
{
    if (change(m_textStyle, style))
        Q_EMIT textStyleChanged();
}

void EditorModel::setCropRatio(CropRatio ratio)
{
    if (change(m_cropRatio, ratio))
        Q_EMIT cropRatioChanged();
}

void EditorModel::setHideStyle(RedactionStyle style)
{
    if (change(m_hideStyle, style))
        Q_EMIT hideStyleChanged();
}

void EditorModel::setMagnifierZoom(double zoom)
{
    if (change(m_magnifierZoom, zoom))
        Q_EMIT magnifierZoomChanged();
}

void EditorModel::setSpotlightOval(bool oval)
{
    if (change(m_spotlightOval, oval))
        Q_EMIT spotlightOvalChanged();
}

void EditorModel::styled(Annotation& annotation) const
{
    annotation.color = m_color;
    // Stroke widths are in points and are scaled to the document: a level 4 wide gives 8 at a
    // point scale of 2.
    annotation.lineWidth = width(m_strokeLevel) * m_document.pointScale();
    // Each option goes only to the shapes that have it; the others take just the colour and the
    // width.
    if (annotation.as<Annotation::Arrow>())
        annotation.curved = m_curvedArrows;
    else if (annotation.as<Annotation::Rectangle>() || annotation.as<Annotation::Ellipse>())
        annotation.filled = m_fillShapes;
    else if (annotation.as<Annotation::Text>())
        annotation.textStyle = m_textStyle;
    else if (auto* spotlight = annotation.as<Annotation::Spotlight>())
        spotlight->oval = m_spotlightOval;
}

void EditorModel::applyStyleToSelection()
{
    const std::optional<Annotation> selected = m_document.annotation(m_document.selectedID());
    if (!selected)
        return;
    // Has to come before the change, so that the undo step holds the old look.
    m_document.pushUndo();
    m_document.updateAnnotation(selected->id, [this](Annotation& annotation) { styled(annotation); });
}

void EditorModel::applyMagnifierZoom()
{
    const std::optional<Annotation> selected = m_document.selectedMagnifier();
    if (!selected)
        return;
    const auto* magnifier = selected->as<Annotation::Magnifier>();
    // The ratio of the two half widths: a target 120 wide over a source 40 wide gives 60 / 20 = 3.
    // The floor of 0.001 keeps an empty source from dividing by zero.
    const double current =
        (Geometry::width(magnifier->target) / 2) / std::max(Geometry::width(magnifier->source) / 2, 0.001);
    // Close enough to count as equal, so no undo step is spent on it.
    if (std::abs(current - m_magnifierZoom) <= 0.01)
        return;
    m_document.pushUndo();
    // Keeps the target's centre and changes its size. A source 40 wide at zoom 3 gives a half of
    // 60, so 120 across; one 4 wide at zoom 2 would give 4 and is raised to 8, so 16 across. The
    // magnifier pointer refers to the local copy in selected, so it stays valid while the document
    // changes.
    const double half = std::max(Geometry::width(magnifier->source) / 2 * m_magnifierZoom, 8.0);
    const QPointF center(Geometry::midX(magnifier->target), Geometry::midY(magnifier->target));
    m_document.updateAnnotation(selected->id, [&](Annotation& annotation) {
        annotation.as<Annotation::Magnifier>()->target =
            QRectF(center.x() - half, center.y() - half, 2 * half, 2 * half);
    });
}

void EditorModel::insertImage(const QImage& image, const std::optional<QPointF>& center, double sourceScale)
{
    const std::optional<QUuid> added =
        m_document.insertImage(image, center, sourceScale, m_color, width(m_strokeLevel) * m_document.pointScale());
    // When nothing was added, the tool and the selection stay as they were.
    if (!added)
        return;
    setTool(AnnotationTool::select);
    m_document.setSelectedID(*added);
}

int EditorModel::addHideAnnotations(const QList<QRectF>& rects, RedactionStyle style)
{
    const int added = m_document.addHideAnnotations(rects, style);
    if (added > 0)
        setTool(AnnotationTool::select);
    return added;
}

// --- Zoom -------------------------------------------------------------------------

void EditorModel::setZoom(const std::optional<double>& zoom)
{
    if (change(m_zoom, zoom))
        Q_EMIT zoomChanged();
}

void EditorModel::setFitScale(double scale)
{
    if (change(m_fitScale, scale))
        Q_EMIT fitScaleChanged();
}

const QList<double>& EditorModel::zoomLadder()
{
    // Must stay in ascending order: both searches below return the first match they meet.
    static const QList<double> ladder{0.1, 0.15, 0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3, 4, 6, 8};
    return ladder;
}

double EditorModel::zoomLevelAbove(double z)
{
    for (const double step : zoomLadder()) {
        // The margin keeps a zoom that sits on a step from finding that same step through
        // rounding: 1 goes to 1.5, and 0.9 to 1.
        if (step > z + 0.0001)
            return step;
    }
    // The top step also answers for larger values, so stepping in from 10 lands on 8.
    return 8;
}

double EditorModel::zoomLevelBelow(double z)
{
    const QList<double>& ladder = zoomLadder();
    for (auto it = ladder.rbegin(); it != ladder.rend(); ++it) {
        // Walks from the top down: 0.67 goes to 0.5, and 0.7 to 0.67.
        if (*it < z - 0.0001)
            return *it;
    }
    return 0.1;
}

void EditorModel::zoomIn()
{
    // Without a chosen zoom it starts from the fit: at a fit scale of 0.42 it sets 0.5, and the
    // view no longer follows the window's size.
    setZoom(zoomLevelAbove(m_zoom.value_or(m_fitScale)));
}

void EditorModel::zoomOut()
{
    setZoom(zoomLevelBelow(m_zoom.value_or(m_fitScale)));
}

// --- The sensitive-info review ------------------------------------------------------

void EditorModel::setIsReviewingRedactions(bool reviewing)
{
    if (change(m_isReviewingRedactions, reviewing))
        Q_EMIT isReviewingRedactionsChanged();
}

void EditorModel::setRedactionStyle(RedactionStyle style)
{
    if (change(m_redactionStyle, style))
        Q_EMIT redactionStyleChanged();
}

void EditorModel::startRedactionReview(AnnotationDocument::RedactionScan scan)
{
    // Stored before the flag is set and the search starts, because the document's signals may call
    // keepSuggestionsCurrent, which needs both.
    m_reviewScan = scan;
    setIsReviewingRedactions(true);
    m_document.findRedactionSuggestions(std::move(scan));
}

void EditorModel::keepSuggestionsCurrent()
{
    // A failed scan waits for the user to start the review again.
    if (!m_isReviewingRedactions || !m_reviewScan || m_document.redactionSuggestions()
        || m_document.isDetectingRedactions() || m_document.redactionDetectionFailed())
        return;
    // The scan stays stored, so this can happen as often as the suggestions are lost during the
    // review.
    m_document.findRedactionSuggestions(m_reviewScan);
}

int EditorModel::applySuggestions()
{
    const int added = m_document.applySuggestions(m_redactionStyle);
    if (added > 0)
        setTool(AnnotationTool::select);
    // Stored even when no cover was added. The hide tool's style in this model is left alone;
    // models created later start both styles from the setting.
    StoredSettings::writeEnum(m_defaults, SettingsKey::redactionStyle, m_redactionStyle);
    // Clearing the flag closes the panel and also stops keepSuggestionsCurrent from scanning
    // again, though the scan itself stays stored.
    setIsReviewingRedactions(false);
    return added;
}

} // namespace stillwick
