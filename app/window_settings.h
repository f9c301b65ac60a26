#pragma once

#include <QString>
#include <QWidget>

#include <map>

class QButtonGroup;

#include "config/writable_settings.h"

namespace orvanta::app {

// The settings as the window's controls hold them, read and written by the
// controls' names at the moment of use.
class WindowSettings : public config::WritableSettings {
public:
    explicit WindowSettings(QWidget* window) : window_(window) {}

    std::string text(std::string_view name) const override;
    std::vector<std::string> lines(std::string_view name) const override;
    bool checked(std::string_view name) const override;
    int choice(std::string_view name) const override;

    void setText(std::string_view name, const std::string& value) override;
    void setLines(std::string_view name, const std::vector<std::string>& lines) override;
    void setChecked(std::string_view name, bool on) override;
    void setChoice(std::string_view name, int index) override;

private:
    template <class W>
    W* control(std::string_view name) const;
    QButtonGroup* buttons(std::string_view name) const;  // the option-button group of a choice

    QWidget* window_;
};

}  // namespace orvanta::app
