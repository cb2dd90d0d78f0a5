// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>
#include <QUrl>

namespace stillwick {

// The Open panel for project packages. A package is a folder named
// "*.stillwick", which a file dialog would step into: this one takes it as a
// file instead, whether it is double-clicked, typed or chosen with "Open".
class ProjectOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ProjectOpenDialog(QWidget* parent = nullptr);

    // The package chosen; empty until one is.
    QUrl chosenPackage() const { return m_chosen; }
    static bool isPackage(const QString& path);

Q_SIGNALS:
    void packageChosen(const QUrl& package);

public Q_SLOTS:
    void accept() override;

private:
    void choose(const QString& path);

    QUrl m_chosen;
};

} // namespace stillwick
