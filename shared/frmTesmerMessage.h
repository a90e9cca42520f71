#pragma once

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>

#include <cstdint>

// The program's own message box: an optional system icon, a text that sizes
// the box (wrapped where the box would not fit its screen) and one to three
// buttons chosen by a style code (button set plus
// icon code times 16), answering with the result codes of the system's box
// (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No). One shared window,
// loaded on first use and only hidden after each answer.
class frmTesmerMessage : public forms::Form {
public:
    frmTesmerMessage();

    // Shows the box modally over objOwner and returns the button's result, or
    // 0 when the box was taken away (unloaded) before anyone answered.
    std::int16_t message(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                         const QString& strTitle);
    // The variant that chooses modal or modeless. bfModal true: the box is
    // shown modally, unloaded once answered, and the button's result is
    // returned. bfModal false: the box is shown modeless over objOwner and 0
    // is returned at once; it stays until a button, Enter or Esc hides it
    // (loaded). When a modeless box cannot be shown (another window is
    // modal), it is shown modally instead, unloaded, and 0 is returned.
    std::int16_t message(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                         const QString& strTitle, bool bfModal);

    void setupformlayout();
    void setCommandButtons(std::int16_t intNum);
    void btnCommands_Click(int Index);
    void Form_KeyPress(int& KeyAscii) override;

    forms::Ctl<QLabel> picIcon{this};
    forms::Ctl<QLabel> lblMessage{this};
    forms::ControlArray<QPushButton> btnCommands{this};

    std::int16_t result() const { return iResult_; }
    std::int16_t buttonSet() const { return iButtonSet_; }
    std::int16_t iconCode() const { return iIconCode_; }

    QString modalText() const override { return strMessage_; }
    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

    // Everything of message() before the box is shown: text, caption, icon,
    // sound, buttons, layout and place; the result is cleared.
    void prepareMessage(forms::Form* objOwner, const QString& strMessageText, std::int32_t intButtons,
                        const QString& strTitle);
    void SetIconAndButtons(std::int32_t intButtons);

    std::int16_t iResult_ = 0;
    std::int16_t iButtonSet_ = 0;
    std::int16_t iIconCode_ = 0;
    QString strMessage_;
    forms::Form* objOwner_ = nullptr;   // the window the box opens over

private:
    void showIcon(std::int16_t code);
    void showText(double frameWidth, double frameHeight, double textLeft);
};
