#include "FormWindowFilter.h"

#include "forms/Form.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QUrl>

namespace forms {

FormWindowFilter::FormWindowFilter(Form* form, QObject* window) : QObject(window), form_(form)
{
    window->installEventFilter(this);
}

bool FormWindowFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A window that is being destroyed later no longer speaks for its form.
    if (form_->windowIfLoaded() != watched)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        event->ignore();
        form_->closeRequested();
        return true;
    case QEvent::WindowActivate:
        // Every widget of a top-level window hears of its activation. A
        // child of a multiple-document frame is activated by the frame
        // alone, when it becomes the current child.
        if (!form_->mdiFrame())
            form_->windowActivated();
        break;
    case QEvent::Resize:
        form_->windowResized();
        break;
    case QEvent::DragEnter:
        return acceptFileDrag(static_cast<QDragEnterEvent*>(event));
    case QEvent::Drop:
        return dropFiles(static_cast<QDropEvent*>(event));
    case QEvent::Hide:
        if (!event->spontaneous())   // not a minimise by the window system
            form_->windowHidden();
        break;
    default:
        break;
    }
    return false;
}

namespace {

QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

}  // namespace

bool FormWindowFilter::acceptFileDrag(QDragEnterEvent* event)
{
    if (!form_->acceptFiles() || localFiles(event->mimeData()).isEmpty())
        return false;
    event->acceptProposedAction();
    return true;
}

bool FormWindowFilter::dropFiles(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (!form_->acceptFiles() || files.isEmpty())
        return false;
    event->acceptProposedAction();
    form_->OLEDragDrop(files);
    return true;
}

}  // namespace forms
