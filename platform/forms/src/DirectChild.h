#pragma once

#include <QObject>

namespace forms {

// The first direct child of a given C++ class. The runtime's helper objects
// carry no meta-object of their own, so QObject::findChild cannot tell them apart.
template <class T>
T* directChild(const QObject* parent)
{
    for (QObject* child : parent->children())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

}  // namespace forms
