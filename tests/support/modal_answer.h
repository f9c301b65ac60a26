#pragma once

#include <QString>

#include <functional>

namespace orvanta::test {

// Answers the next modal box: clicks its button with this text (or presses
// Escape when the text is empty) as soon as the box is up. Returns at once;
// `seen` gets the box's window title and text.
void answerNextModal(const QString& buttonText, std::function<void(const QString&, const QString&)> seen = {});

}  // namespace orvanta::test
