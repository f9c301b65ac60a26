/*
 * Polls from the event loop, because a modal box blocks its caller in a loop of its own: call this
 * before the code that opens the box.
 */
#include "tests/support/modal_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace orvanta::test {

void answerNextModal(const QString& buttonText, std::function<void(const QString&, const QString&)> seen)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, buttonText, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so that no further tick answers a second box; deleteLater, as the timer
        // is still emitting.
        poll->stop();
        poll->deleteLater();
        if (seen)
            seen(box->windowTitle(), box->text());
        if (buttonText.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        // No button has this text: close the box anyway.
        box->reject();
    });
    poll->start();
}

}  // namespace orvanta::test
