// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QButtonGroup;
class QVBoxLayout;

namespace stillwick {

class EditorModel;

// The small panel of the editor's sensitive-info review: one ticked row per
// suggestion grouped by kind, the style picker, Cancel and Redact. It keeps
// no state of its own: it shows the document's suggestions and the editor's
// review fields, and rebuilds itself whenever one of them changes.
class RedactionReviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 340;

    explicit RedactionReviewView(EditorModel* model, QWidget* parent = nullptr);

    // "Redact 1 Item", else "Redact N Items" (zero included).
    static QString redactTitle(int accepted);
    // The section title and symbol of a kind by its raw name; empty for an
    // unknown kind.
    static QString sectionTitle(const QString& kind);
    static QString sectionSymbol(const QString& kind);
    // A row's text: the matched text, else "Face n" / "Item n" (n from 1).
    static QString rowTitle(const QString& kind, const QString& text, int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void cancel();
    void redact();

    QPointer<EditorModel> m_model;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_body = nullptr;
    QPushButton* m_redactButton = nullptr;
    bool m_rebuildQueued = false;
};

} // namespace stillwick
