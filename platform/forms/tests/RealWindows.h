#pragma once

#include "forms/ModalHook.h"
#include "forms/testing/ModalScript.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// While it lives, modals show their real windows (no scripted answers): for
// the tests that put input into Qt's own dialogs on an X server.
class RealModals {
public:
    RealModals() { forms::setModalInterceptor({}); }
    ~RealModals() { forms::testing::installStrictModals(); }
    RealModals(const RealModals&) = delete;
    RealModals& operator=(const RealModals&) = delete;
};

// Runs `operate` on the next modal window once it has the focus (from
// inside that window's own loop), then closes the window if `operate` left
// it open. False when no modal window came with the focus.
class ModalOperator {
public:
    explicit ModalOperator(std::function<void(QWidget*)> operate) : operate_(std::move(operate))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    bool operated() const { return operated_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isActiveWindow() || !QApplication::focusWidget() ||
            QApplication::focusWidget()->window() != modal)
            return;
        timer_.stop();
        operated_ = true;
        operate_(modal);
        if (modal->isVisible())
            modal->close();
    }

    std::function<void(QWidget*)> operate_;
    QTimer timer_;
    bool operated_ = false;
};
