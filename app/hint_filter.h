#pragma once

#include <QObject>
#include <QStatusBar>

namespace orvanta::app {

// The hint hook: whenever the mouse comes over a widget, the status bar shows
// that widget's hint (its tooltip text), or nothing when it has none.
class HintFilter : public QObject {
public:
    HintFilter(QWidget* window, QStatusBar* bar) : QObject(window), window_(window), bar_(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QStatusBar* bar_;
};

}  // namespace orvanta::app
