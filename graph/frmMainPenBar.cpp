// The pen bar: the Lock, UnlockAll, View and ViewAll buttons and the ten pen
// labels that choose the current pen and its colour.
#include "frmMain.h"

#include "MainModuleGlobals.h"
#include "ClickLabel.h"
#include "DialogRegistry.h"
#include "document/frmDocument.h"
#include "frmPreferences.h"

#include "MainModule.h"
#include "chart/ChartTypes.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Twips.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolBar>

namespace {

std::string penNumberText(int pen)
{
    return r41::signedNumberText(pen + 1);
}

// A padlock, open or shut.
QIcon lockPicture(bool locked, bool all = false)
{
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // Qt arc angles are in sixteenths of a degree, so a shut padlock's shackle spans 180 degrees
    // and an open one 160. The open shackle's right leg also rises above the body instead of
    // reaching down into it.
    painter.drawArc(QRectF(5, 2, 10, 10), 0, locked ? 180 * 16 : 160 * 16);
    if (!locked)
        painter.drawLine(QPointF(15, 7), QPointF(15, 5));
    else
        painter.drawLine(QPointF(15, 7), QPointF(15, 9));
    painter.drawLine(QPointF(5, 7), QPointF(5, 9));
    // The body is green for the all-pens button and amber for the single-pen one, so the two can
    // be told apart on the bar.
    painter.fillRect(QRectF(3, 9, 14, 9), all ? QColor(0, 128, 0) : QColor(200, 160, 0));
    return QIcon(picture);
}

// An eye, open or struck through.
QIcon viewPicture(bool hidden, bool all = false)
{
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    // Two quadratic curves from (2,10) to (18,10), one bulging up and one down, make the outline
    // of the eye.
    QPainterPath eye;
    eye.moveTo(2, 10);
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    painter.drawPath(eye);
    // The pupil is green for the all-pens button and blue for the single-pen one, as with the
    // padlock bodies.
    painter.setBrush(all ? QColor(0, 128, 0) : QColor(0, 0, 160));
    painter.drawEllipse(QPointF(10, 10), 3, 3);
    if (hidden) {
        // A hidden pen's eye gets a red diagonal from bottom left to top right.
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(QPointF(3, 17), QPointF(17, 3));
    }
    return QIcon(picture);
}

}  // namespace

void frmMain::CreatePenBar(QWidget* window)
{
    auto* bar = new forms::ToolBar(window, QStringLiteral("tbPenBar"), Qt::Vertical);
    tbPenBar = bar;
    // The bar is 420 twips wide, converted to pixels.
    bar->widget()->setFixedWidth(forms::twipsToPixels(420));
    // Lock and View are check buttons and start with the unlocked and shown pictures. UnlockAll
    // and ViewAll are plain buttons with the green all-pens pictures.
    bar->addButton(QStringLiteral("Lock"), QStringLiteral("Lock Pen"), forms::ButtonStyle::Check,
                   PenBarPicture(PictureUnlocked));
    bar->addButton(QStringLiteral("UnlockAll"), QStringLiteral("Unlock all pens"), forms::ButtonStyle::Default,
                   lockPicture(false, true));
    bar->addButton(QStringLiteral("View"), QStringLiteral("Display/hide pen"), forms::ButtonStyle::Check,
                   PenBarPicture(PictureShown));
    bar->addButton(QStringLiteral("ViewAll"), QStringLiteral("Display all pens"), forms::ButtonStyle::Default,
                   viewPicture(false, true));
    // All four buttons share one handler, which tells them apart by key.
    bar->ButtonClick = [this](forms::ToolBarButton& button) { tbPenBar_ButtonClick(button); };
    for (int i = 0; i < 10; ++i) {
        auto* label = new ClickLabel(QString::number(i + 1), bar->widget());
        label->setAlignment(Qt::AlignCenter);
        label->setToolTip(QStringLiteral("Select pen ") + QString::number(i + 1));
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPointSizeF(9.75);
        label->setFont(font);
        // The label's colour is kept in its "penColour" property. StylePenLabel and PenLabelColour
        // read it back from there, so it must be set before the first styling.
        label->setProperty("penColour", MainModule::DefaultPenColours[static_cast<size_t>(i)]);
        bar->widget()->addWidget(label);
        // i is captured by value, so each label reports its own index, 0 to 9, rather than the
        // loop's final value.
        label->MouseDown = [this, i](Qt::MouseButton button) { lblPen_MouseDown(i, button); };
        // The label is stored at index i so later code can reach it as lblPen[i].
        lblPen.setElement(i, label);
    }
}

QIcon frmMain::PenBarPicture(int index)
{
    // PictureUnlocked, like any index not listed, falls to the default and gets the open padlock.
    switch (index) {
    case PictureLocked:
        return lockPicture(true);
    case PictureHidden:
        return viewPicture(true);
    case PictureShown:
        return viewPicture(false);
    default:
        return lockPicture(false);
    }
}

void frmMain::StylePenLabel(int pen)
{
    ClickLabel* label = lblPen[pen];
    const std::int32_t colour = label->property("penColour").toInt();
    // The text colour comes from ContrastTextColour of the background, so the digit stays readable
    // on any pen colour.
    const std::int32_t text = MainModule::ContrastTextColour(colour);
    QString style = QStringLiteral("background-color: %1; color: %2;")
                        .arg(chart::toQColor(colour).name(), chart::toQColor(text).name());
    // Only the pen recorded in markedPen_ gets a black border. Every other label is restyled with
    // none, which clears a border left from an earlier mark.
    style += markedPen_ == pen ? QStringLiteral(" border: 1px solid black;") : QStringLiteral(" border: none;");
    label->setStyleSheet(style);
}

void frmMain::SetPenLabel(int pen, std::int32_t colour, const QString& caption)
{
    ClickLabel* label = lblPen[pen];
    // The property is set before StylePenLabel runs, because the style is built from this property
    // and not from the argument.
    label->setProperty("penColour", colour);
    label->setText(caption);
    StylePenLabel(pen);
}

std::int32_t frmMain::PenLabelColour(int pen)
{
    return lblPen[pen]->property("penColour").toInt();
}

void frmMain::penInitialise()
{
    // Each of the ten pens starts from the colour its label already holds. A value under "Pens"
    // replaces that colour only if it parses as an integer from 0 to 0xFFFFFF.
    const r41::SettingsStore settings(MainModule::gsAppName.toStdString());
    for (int i = 0; i < 10; ++i) {
        const std::int32_t present = PenLabelColour(i);
        std::int32_t colour = present;
        if (const auto stored = settings.read("Pens", MainModule::PenSettingKey(i))) {
            // A stored value that is not a colour keeps the label's colour.
            if (const auto value = r41::textToInt32(*stored); value && *value >= 0 && *value <= 0xFFFFFF)
                colour = *value;
        }
        MainModule::glPenColour[static_cast<size_t>(i)] = colour;
        // Each label is fixed at 325 by 335 twips.
        lblPen[i]->setFixedSize(forms::twipsToPixels(325), forms::twipsToPixels(335));
        SetPenLabel(i, colour, lblPen[i]->text());
    }
    // Pen 0 becomes current, but only if a document is active, because penSetActive returns early
    // otherwise.
    penSetActive(0);
}

void frmMain::penSetActive(std::int16_t iPenNumber)
{
    frmDocument* document = ActiveDocument();
    // With no active document there is no current pen to set, so nothing changes.
    if (!document)
        return;
    document->gCurrentPen = iPenNumber;
    document->UpdateToolBars();
}

// While a script downloads the instrument takes every byte after "loadscript"
// as the script's, so nothing else may be written then (the download window is
// up only for the download).
bool frmMain::ScriptDownloading()
{
    // Find gives null when no window of that name is registered, and a registered window counts
    // only while it is loaded.
    const forms::Form* download = DialogRegistry::Find(QStringLiteral("frmSendScript"));
    return download && download->isLoaded();
}

void frmMain::penShowCurrent(std::int16_t iPenNumber)
{
    const int previous = markedPen_;
    markedPen_ = iPenNumber;
    // The old mark is restyled to drop its border, and the new one to gain it. Values outside 0–9,
    // such as -1, skip styling but are still recorded.
    if (previous >= 0 && previous < 10 && previous != iPenNumber)
        StylePenLabel(previous);
    if (iPenNumber >= 0 && iPenNumber < 10)
        StylePenLabel(iPenNumber);
    // Status bar panel 2 shows the pen numbered from 1.
    sbStatusBar->setText(2, QString::fromStdString(penNumberText(iPenNumber)));

    frmDocument* document = ActiveDocument();
    // The pen number goes to the instrument only when a document is active, the device is open,
    // and no script is running or downloading.
    if (!document || !Device().IsOpen() || MainModule::gbfScriptRunning || ScriptDownloading())
        return;
    // The command is the prefix followed by the pen number counted from 0. For example, pen 3 in
    // an amplitude document sends "setpin 23\r", and in any other test type "setpin 13\r".
    const char* kind = document->pgiTestType == TestType::Amplitude ? "setpin 2" : "setpin 1";
    Device().WriteString(std::string(kind) + std::to_string(iPenNumber) + "\r");
}

void frmMain::lblPen_MouseDown(int Index, Qt::MouseButton Button)
{
    // A left click makes the pen current. A right click edits its colour, and other buttons are
    // ignored.
    if (Button == Qt::LeftButton) {
        penSetActive(static_cast<std::int16_t>(Index));
        return;
    }
    if (Button != Qt::RightButton)
        return;
    std::int32_t colour = PenLabelColour(Index);
    if (!ChooseColour(colour))
        return;
    // With a document open, the colour changes only that document's pen. With none open, it
    // becomes the saved default.
    if (frmDocument* document = ActiveDocument()) {
        document->SetPenColour(static_cast<std::int16_t>(Index), colour);
        return;
    }
    SetDefaultPenColour(Index, colour);
    // An open preferences dialog shows the new default.
    if (frmPreferences& preferences = forms::the<frmPreferences>(); preferences.isLoaded())
        preferences.LoadPreferences();
}

bool frmMain::ChooseColour(std::int32_t& colour)
{
    // With CancelError set, ShowColor returns false on cancel. The caller's colour is then left
    // untouched.
    dlgCommonDialog.CancelError = true;
    dlgCommonDialog.Flags = 1;
    // The dialog opens on the pen's current colour.
    dlgCommonDialog.Color = static_cast<std::uint32_t>(colour);
    if (!dlgCommonDialog.ShowColor())
        return false;
    colour = static_cast<std::int32_t>(dlgCommonDialog.Color);
    return true;
}

void frmMain::SetDefaultPenColour(int pen, std::int32_t colour)
{
    SetPenLabel(pen, colour, lblPen[pen]->text());
    MainModule::glPenColour[static_cast<size_t>(pen)] = colour;
    // The colour is saved as decimal text under the same "Pens" key that penInitialise reads back
    // at start-up.
    MainModule::AppSettings().set("Pens", MainModule::PenSettingKey(pen), std::to_string(colour));
}

void frmMain::tbPenBar_ButtonClick(forms::ToolBarButton& Button)
{
    const QString key = Button.key();
    // Keys are matched case-insensitively, and an unknown key does nothing. A std::exception from
    // any handler is caught and dropped here.
    try {
        if (key.compare(QLatin1String("Lock"), Qt::CaseInsensitive) == 0)
            penLock_Click();
        else if (key.compare(QLatin1String("UnlockAll"), Qt::CaseInsensitive) == 0)
            penUnlockAll_Click();
        else if (key.compare(QLatin1String("View"), Qt::CaseInsensitive) == 0)
            penView_Click();
        else if (key.compare(QLatin1String("ViewAll"), Qt::CaseInsensitive) == 0)
            penViewAll_Click();
    } catch (const std::exception&) {
    }
}

void frmMain::penLock_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document) {
        // With no document the Lock check is cleared, so it never shows a pen as locked.
        tbPenBar->button(frmMain::PenBarLock).setValue(0);
        return;
    }
    document->TogglePenLock(document->gCurrentPen);
    // A refused toggle leaves the button showing the pen's lock.
    tbPenBar->button(frmMain::PenBarLock).setValue(document->GetPenLock(document->gCurrentPen));
}

void frmMain::penUnlockAll_Click()
{
    if (frmDocument* document = ActiveDocument()) {
        // UnlockAll then refreshes the toolbars of that document. Without an active document
        // nothing happens.
        document->UnlockAllPens();
        document->UpdateToolBars();
    }
}

void frmMain::penView_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document) {
        // Without a document the View check is cleared. Otherwise the current pen's display is
        // toggled.
        tbPenBar->button(frmMain::PenBarView).setValue(0);
        return;
    }
    document->TogglePenDisplay(document->gCurrentPen);
}

void frmMain::penViewAll_Click()
{
    if (frmDocument* document = ActiveDocument()) {
        // ViewAll then refreshes the toolbars of that document. Without an active document nothing
        // happens.
        document->DisplayAllPens();
        document->UpdateToolBars();
    }
}
