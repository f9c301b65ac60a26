#include "app/window_settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <stdexcept>

namespace orvanta::app {

template <class W>
W* WindowSettings::control(std::string_view name) const
{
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
    const auto buttons = control<QGroupBox>(name)->findChildren<QRadioButton*>();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    return -1;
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
    const auto buttons = control<QGroupBox>(name)->findChildren<QRadioButton*>();
    // With none selected the group may not stay exclusive for a moment.
    if (!buttons.isEmpty() && buttons[0]->group())
        buttons[0]->group()->setExclusive(false);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(i == index);
    if (!buttons.isEmpty() && buttons[0]->group())
        buttons[0]->group()->setExclusive(true);
}

}  // namespace orvanta::app
