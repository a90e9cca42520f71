#pragma once

#include <QKeyCombination>
#include <QString>
#include <Qt>

#include <functional>

class QKeyEvent;
class QWidget;

namespace forms {

// Key codes as the forms see them in KeyDown (letters and digits are their
// capital ASCII codes, F1 is 112 ... F12 is 123) and the shift state bits.
namespace KeyCode {
constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32;
constexpr int PageUp = 33, PageDown = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40;
constexpr int Insert = 45, Delete = 46, F1 = 112;
}  // namespace KeyCode

namespace ShiftState {
constexpr int Shift = 1, Ctrl = 2, Alt = 4;
}

int keyCodeOf(int qtKey);
int qtKeyOf(int keyCode);
int shiftStateOf(Qt::KeyboardModifiers modifiers);
int keyAsciiOf(const QKeyEvent& event);     // 0 when the key gives no character

// Key handlers of one control, raised after the form's key preview. Setting the
// argument to 0 drops the key; another character replaces it.
void onKeyDown(QWidget* control, std::function<void(int& keyCode, int shift)> handler);
void onKeyPress(QWidget* control, std::function<void(int& keyAscii)> handler);

// Sends a key to a widget as the keyboard would (through preview and handlers).
void sendKey(QWidget* target, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});

}  // namespace forms
