#pragma once

#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

// Counts the clicks of every button below `form`, by object name.
class ClickLog {
public:
    explicit ClickLog(const QWidget& form) {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            m_spies.emplace_back(button->objectName(),
                                 std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    }
    // The names of the buttons clicked, a name once per click, button by button.
    QStringList clicked() const {
        QStringList names;
        for (const auto& [name, spy] : m_spies)
            for (qsizetype i = 0; i < spy->size(); ++i)
                names << name;
        return names;
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

} // namespace testsupport
