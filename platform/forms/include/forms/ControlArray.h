#pragma once

#include "forms/Form.h"

#include <QAbstractButton>
#include <QLabel>

#include <functional>
#include <map>
#include <stdexcept>

namespace forms {

// Copies what a new element of a control array takes from its model: place,
// size, font, tooltip, enabled state and caption.
void copyControlLook(const QWidget* model, QWidget* copy);

// A control array: controls of one name told apart by an index. Elements made
// at design time are set with setElement(); load(i) makes a copy of the element
// with the lowest index, hidden, as a new element; unload(i) removes one
// (destroyed later, so it may be unloaded inside its own handler). Reading an
// element of an unloaded form loads the form.
template <class T>
class ControlArray : public ControlSlot {
public:
    explicit ControlArray(Form* form) : ControlSlot(form) {}

    // Connects the events of an element; runs for design and loaded elements.
    void setOnCreate(std::function<void(T*, int index)> onCreate) { onCreate_ = std::move(onCreate); }

    void setElement(int index, T* control)
    {
        elements_[index] = control;
        if (onCreate_)
            onCreate_(control, index);
    }

    T* operator[](int index)
    {
        touch();
        auto found = elements_.find(index);
        if (found == elements_.end())
            throw std::out_of_range("control array element not loaded");
        return found->second;
    }

    bool exists(int index)
    {
        touch();
        return elements_.count(index) != 0;
    }

    T* load(int index)
    {
        touch();
        if (elements_.count(index))
            throw std::invalid_argument("control array element already loaded");
        if (elements_.empty())
            throw std::logic_error("control array has no element to copy");
        T* model = elements_.begin()->second;
        auto* copy = new T(model->parentWidget());
        copyControlLook(model, copy);
        copy->hide();
        setElement(index, copy);
        return copy;
    }

    void unload(int index)
    {
        touch();
        auto found = elements_.find(index);
        if (found == elements_.end())
            return;
        found->second->hide();
        found->second->deleteLater();
        elements_.erase(found);
    }

    int count()
    {
        touch();
        return static_cast<int>(elements_.size());
    }
    int lBound()
    {
        touch();
        return elements_.empty() ? 0 : elements_.begin()->first;
    }
    int uBound()
    {
        touch();
        return elements_.empty() ? -1 : elements_.rbegin()->first;
    }

    void forget() override { elements_.clear(); }

private:
    std::map<int, T*> elements_;
    std::function<void(T*, int)> onCreate_;
};

}  // namespace forms
