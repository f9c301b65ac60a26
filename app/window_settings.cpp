/*
 * Reads and writes settings straight from the window's widgets, keeping no copy, so each call sees
 * what the screen shows at that moment. Every access looks up a widget by object name and type and
 * throws std::invalid_argument if there is none. The window must outlive this object.
 */
#include "app/window_settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <stdexcept>

namespace orvanta::app {

template <class W>
W* WindowSettings::control(std::string_view name) const
{
    // Searches all levels below the window. The length is passed because a string_view need not
    // end in a zero byte.
    W* w = window_->findChild<W*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (!w)
        throw std::invalid_argument("no setting control named " + std::string(name));
    return w;
}

std::string WindowSettings::text(std::string_view name) const
{
    return control<QLineEdit>(name)->text().toStdString();
}

std::vector<std::string> WindowSettings::lines(std::string_view name) const
{
    std::vector<std::string> out;
    const QString all = control<QPlainTextEdit>(name)->toPlainText();
    // Splitting an empty text would give one empty line. Otherwise empty lines are kept: "a\n"
    // gives "a" and "".
    if (all.isEmpty())
        return out;
    for (const QString& line : all.split(QLatin1Char('\n')))
        out.push_back(line.toStdString());
    return out;
}

bool WindowSettings::checked(std::string_view name) const
{
    return control<QCheckBox>(name)->isChecked();
}

int WindowSettings::choice(std::string_view name) const
{
    return buttons(name)->checkedId();  // -1 when none is checked
}

void WindowSettings::setText(std::string_view name, const std::string& value)
{
    control<QLineEdit>(name)->setText(QString::fromStdString(value));
}

void WindowSettings::setLines(std::string_view name, const std::vector<std::string>& lines)
{
    QStringList all;
    for (const std::string& line : lines)
        all << QString::fromStdString(line);
    control<QPlainTextEdit>(name)->setPlainText(all.join(QLatin1Char('\n')));
}

void WindowSettings::setChecked(std::string_view name, bool on)
{
    control<QCheckBox>(name)->setChecked(on);
}

void WindowSettings::setChoice(std::string_view name, int index)
{
    // An index without a button, such as -1, clears the choice, so a value from choice() can be
    // written back unchanged.
    QButtonGroup* group = buttons(name);
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
        return;
    }
    // None checked: an exclusive group will not let its last button go.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    // Restored so that later clicks again leave one button checked.
    group->setExclusive(true);
}

QButtonGroup* WindowSettings::buttons(std::string_view name) const
{
    // The option buttons' ids are the choice's indexes, whatever their order on screen.
    auto* group = control<QGroupBox>(name)->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (!group)
        throw std::invalid_argument("no option buttons in " + std::string(name));
    return group;
}

}  // namespace orvanta::app
