// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationTool.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace stillwick {

class UserDefaults;

// What one editor window shows and draws with, beside the document it
// edits: the current tool and the options the next annotation takes, the
// zoom, and whether the sensitive-info review's panel is open with its
// chosen style. None of it is part of the document: it is not undone, saved
// or compared for unsaved changes.
//
// The operations that are a tool's gesture rather than a plain edit live
// here too: they style what they add from the options, and leave the Select
// tool picked.
//
// Observation as in the document: a change signal per property, emitted only
// when an assigned value differs. Belongs to the GUI thread.
class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fillShapes READ fillShapes WRITE setFillShapes NOTIFY fillShapesChanged)
    Q_PROPERTY(bool curvedArrows READ curvedArrows WRITE setCurvedArrows NOTIFY curvedArrowsChanged)
    Q_PROPERTY(double fitScale READ fitScale WRITE setFitScale NOTIFY fitScaleChanged)
    Q_PROPERTY(double magnifierZoom READ magnifierZoom WRITE setMagnifierZoom NOTIFY magnifierZoomChanged)
    Q_PROPERTY(bool spotlightOval READ spotlightOval WRITE setSpotlightOval NOTIFY spotlightOvalChanged)
    Q_PROPERTY(bool isReviewingRedactions READ isReviewingRedactions WRITE setIsReviewingRedactions NOTIFY
                   isReviewingRedactionsChanged)

public:
    // The hide and review styles start from the redactionStyle setting in
    // `defaults`, where applying the review's suggestions stores its style.
    // The document and the defaults must outlive the model.
    EditorModel(AnnotationDocument& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~EditorModel() override;

    AnnotationDocument& document() const { return m_document; }

    // --- Tool and options ---------------------------------------------------

    AnnotationTool tool() const { return m_tool; }
    // Any tool but `select` clears the document's selection, also when it is
    // the current tool again; `select` keeps it.
    void setTool(AnnotationTool tool);
    AnnotationColor color() const { return m_color; }
    void setColor(const AnnotationColor& color);
    StrokeLevel strokeLevel() const { return m_strokeLevel; }
    void setStrokeLevel(StrokeLevel level);
    bool fillShapes() const { return m_fillShapes; }
    void setFillShapes(bool fill);
    bool curvedArrows() const { return m_curvedArrows; }
    void setCurvedArrows(bool curved);
    TextStyle textStyle() const { return m_textStyle; }
    void setTextStyle(TextStyle style);
    CropRatio cropRatio() const { return m_cropRatio; }
    void setCropRatio(CropRatio ratio);
    RedactionStyle hideStyle() const { return m_hideStyle; }
    void setHideStyle(RedactionStyle style);
    double magnifierZoom() const { return m_magnifierZoom; }
    void setMagnifierZoom(double zoom);
    bool spotlightOval() const { return m_spotlightOval; }
    void setSpotlightOval(bool oval);

    // Gives the annotation the current colour, stroke and, by shape, the
    // current curve, fill, text style or spotlight shape.
    void styled(Annotation& annotation) const;
    // Restyles the document's selected annotation (one undo step even when
    // nothing changes).
    void applyStyleToSelection();
    // Resizes the selected magnifier's enlarged circle to magnifierZoom.
    void applyMagnifierZoom();
    // Adds `image` as a selected image annotation in the current colour and
    // stroke (see AnnotationDocument::insertImage), and picks Select.
    void insertImage(const QImage& image, const std::optional<QPointF>& center, double sourceScale);
    // Covers the rectangles (see AnnotationDocument::addHideAnnotations) and,
    // when it added any, picks Select. Returns how many it added.
    int addHideAnnotations(const QList<QRectF>& rects, RedactionStyle style);

    // --- Zoom -----------------------------------------------------------------

    // The user's magnification (1 = actual size); none fits the window.
    std::optional<double> zoom() const { return m_zoom; }
    void setZoom(const std::optional<double>& zoom);
    // The magnification at which the image fits the window; the canvas
    // writes it whenever its layout changes.
    double fitScale() const { return m_fitScale; }
    void setFitScale(double scale);
    // 0.1, 0.15, 0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3, 4, 6, 8.
    static const QList<double>& zoomLadder();
    // The first step above z + 0.0001, else 8; the last below z − 0.0001, else 0.1.
    static double zoomLevelAbove(double z);
    static double zoomLevelBelow(double z);
    // Step the zoom from the current one (the fit scale when fitting).
    void zoomIn();
    void zoomOut();

    // --- The sensitive-info review ---------------------------------------------

    // Whether the review's panel is open.
    bool isReviewingRedactions() const { return m_isReviewingRedactions; }
    void setIsReviewingRedactions(bool reviewing);
    // The style the review covers in.
    RedactionStyle redactionStyle() const { return m_redactionStyle; }
    void setRedactionStyle(RedactionStyle style);
    // Opens the review and has the document scan its base image unless its
    // suggestions are known or a scan is running. While the review is open,
    // suggestions the document drops (a new base image, covers undone) are
    // looked for again with the same scan.
    void startRedactionReview(AnnotationDocument::RedactionScan scan);
    // Covers the accepted suggestions in the review's style as one undo step
    // (see AnnotationDocument::applySuggestions), picks Select when it added
    // any, remembers the style as the preferred one and closes the review.
    // Returns how many covers it added.
    int applySuggestions();

Q_SIGNALS:
    void toolChanged();
    void colorChanged();
    void strokeLevelChanged();
    void fillShapesChanged();
    void curvedArrowsChanged();
    void textStyleChanged();
    void cropRatioChanged();
    void hideStyleChanged();
    void zoomChanged();
    void fitScaleChanged();
    void magnifierZoomChanged();
    void spotlightOvalChanged();
    void isReviewingRedactionsChanged();
    void redactionStyleChanged();

private:
    // Scans again when the open review has lost its suggestions.
    void keepSuggestionsCurrent();

    AnnotationDocument& m_document;
    UserDefaults& m_defaults;
    AnnotationTool m_tool = AnnotationTool::arrow;
    AnnotationColor m_color = AnnotationColors::red;
    StrokeLevel m_strokeLevel = StrokeLevel::medium;
    bool m_fillShapes = false;
    bool m_curvedArrows = false;
    TextStyle m_textStyle = TextStyle::outlined;
    CropRatio m_cropRatio = CropRatio::free;
    RedactionStyle m_hideStyle;
    std::optional<double> m_zoom;
    double m_fitScale = 1;
    double m_magnifierZoom = 3;
    bool m_spotlightOval = false;
    bool m_isReviewingRedactions = false;
    RedactionStyle m_redactionStyle;
    AnnotationDocument::RedactionScan m_reviewScan;
};

} // namespace stillwick
