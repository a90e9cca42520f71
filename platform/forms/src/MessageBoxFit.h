#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QMessageBox;

namespace forms {

// Keeps a message box that Qt lays out itself wholly on its screen, its
// buttons too, as the programs' own message box keeps itself. Qt makes the box
// as high as its text needs, however high that is: each time the box is shown,
// a text that would make it higher than the screen is wrapped wider (at three
// quarters of the screen's width, then at its whole width, as far as Qt lets a
// message box grow), and when even that is too high only its first lines are
// shown, as many as the screen holds. A text that fits is left as Qt lays it out.
class MessageBoxFit : public QObject {
public:
    explicit MessageBoxFit(QMessageBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    bool fits() const;
    void showLines(const QStringList& lines, int width);
    QSize frameExtra() const;

    QMessageBox* box_;
    QLabel* label_ = nullptr;
    QString text_;
};

}  // namespace forms
