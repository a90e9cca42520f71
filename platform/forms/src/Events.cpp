/*
 * Wires Qt control signals to program handlers as Click and Change events, and reads and sets
 * check box and combo values as numbers. Only command buttons go through CommandRun; the other
 * handlers run on every signal, including changes made from code.
 */
#include "forms/Events.h"

#include "CommandRun.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <memory>

namespace forms {

// A command button's handler, as a menu item's, is not run again while it
// runs (CommandRun.h): a second click while it waits in DoEvents is dropped.
void onClick(QAbstractButton* button, std::function<void()> handler)
{
    // One CommandRun per button, shared by every run of the lambda, so the running state persists
    // across that button's clicks.
    auto command = std::make_shared<CommandRun>();
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler, command] { CommandRun::run(command, handler); });
}

void onClick(QCheckBox* box, std::function<void()> handler)
{
    // stateChanged fires on any change, so setCheckValue from code raises Click as well.
    QObject::connect(box, &QCheckBox::stateChanged, box, [handler] { handler(); });
}

void onClick(QRadioButton* option, std::function<void()> handler)
{
    // toggled fires for the option turned off too; only the one turned on raises Click.
    QObject::connect(option, &QRadioButton::toggled, option, [handler](bool on) {
        if (on)
            handler();
    });
}

void onClick(QComboBox* combo, std::function<void()> handler)
{
    // Also fires when code calls setListIndex, and with -1 when the combo is cleared.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [handler] { handler(); });
}

void onClick(QListWidget* list, std::function<void()> handler)
{
    QObject::connect(list, &QListWidget::currentRowChanged, list, [handler] { handler(); });
}

void onChange(QComboBox* combo, std::function<void()> handler)
{
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [handler] { handler(); });
}

void onChange(QLineEdit* text, std::function<void()> handler)
{
    QObject::connect(text, &QLineEdit::textChanged, text, [handler] { handler(); });
}

void onChange(QTextEdit* text, std::function<void()> handler)
{
    QObject::connect(text, &QTextEdit::textChanged, text, [handler] { handler(); });
}

void onChange(QSlider* slider, std::function<void()> handler)
{
    QObject::connect(slider, &QSlider::valueChanged, slider, [handler] { handler(); });
}

namespace {

// Remembers the tab shown before each change, for the handler's argument.
template <class Tabs>
void connectTabClick(Tabs* tabs, std::function<void(int)> handler)
{
    // Shared by every call of the lambda and starting at the index current when connected.
    // Example: tab 0 is shown and the user picks tab 2; the handler gets 0 and previous becomes 2.
    auto previous = std::make_shared<int>(tabs->currentIndex());
    QObject::connect(tabs, &Tabs::currentChanged, tabs, [handler, previous](int now) {
        const int before = *previous;
        *previous = now;
        handler(before);
    });
}

}  // namespace

void onClick(QTabWidget* tabs, std::function<void(int)> handler)
{
    connectTabClick(tabs, std::move(handler));
}

void onClick(QTabBar* tabs, std::function<void(int)> handler)
{
    connectTabClick(tabs, std::move(handler));
}

int checkValue(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void setCheckValue(QCheckBox* box, int value)
{
    // Value 2 turns tristate on so the partial state can be held, and it stays on afterwards; any
    // value other than 1 or 2 unchecks the box.
    if (value == 2)
        box->setTristate(true);
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

int listIndex(const QComboBox* combo)
{
    return combo->currentIndex();
}

void setListIndex(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
}

}  // namespace forms
