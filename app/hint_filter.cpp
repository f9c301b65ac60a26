#include "app/hint_filter.h"

#include <QEvent>
#include <QWidget>

namespace orvanta::app {

bool HintFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == window_) {
            // On leaving, the hint of whatever is under the mouse now (the parent) applies.
            const QWidget* under = event->type() == QEvent::Enter ? w : w->parentWidget();
            const QString hint = under ? under->toolTip() : QString();
            if (bar_->currentMessage() != hint)
                bar_->showMessage(hint);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace orvanta::app
